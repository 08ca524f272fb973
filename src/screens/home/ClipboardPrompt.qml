import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The offer of what was copied: slides up at the bottom of the home screen, says what it found,
// previews it, and offers Add and close. Untouched, it slides away after 8 s. The offer is cleared
// only once the card has slid out, and only while the prompt still exists.
Item {
    id: prompt

    // Set once by the home screen; the slide and the time-out start then.
    property HomeScreenController controller: null
    property string offerType: "url"
    property string offerUrl: ""
    property string offerText: ""
    // 1: one card height below its place; 0: in place.
    property real offset: 1
    property bool leaving: false

    signal accepted()
    signal dismissed()

    objectName: "clipboardPrompt"
    implicitHeight: card.height + 16
    clip: true

    function dismissPrompt() {
        if (leaving)
            return
        leaving = true
        if (controller)
            controller.stopPromptTimer()
        slideIn.stop()
        slideOut.from = offset
        slideOut.start()
    }

    NumberAnimation {
        id: slideIn
        target: prompt
        property: "offset"
        from: 1
        to: 0
        duration: 300
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: slideOut
        target: prompt
        property: "offset"
        to: 1
        duration: 300
        easing.type: Easing.OutCubic
        onFinished: prompt.dismissed()
    }
    Connections {
        target: prompt.controller
        function onPromptTimedOut() { prompt.dismissPrompt() }
    }
    onControllerChanged: {
        if (controller) {
            slideIn.start()
            controller.startPromptTimer()
        }
    }
    Component.onDestruction: if (controller) controller.stopPromptTimer()

    Rectangle {
        id: card
        x: 12
        y: 8 + prompt.offset * (height + 8)
        width: prompt.width - 24
        height: row.implicitHeight + 20
        radius: 12
        color: Qt.tint(Theme.colors.surfaceContainerHigh, Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g,
                                                                   Theme.colors.primary.b, 0.10))
        border.width: 1
        border.color: Theme.colors.outlineVariant

        RowLayout {
            id: row
            x: 12
            y: 10
            width: parent.width - 20
            spacing: 12

            AppIcon {
                iconName: prompt.offerType === "image" ? "image" : prompt.offerType === "document" ? "file-text" : "link"
                size: 22
                color: Theme.colors.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "clipboardPromptTitle"
                    Layout.fillWidth: true
                    text: prompt.offerType === "image" ? L10n.localizations.clipboardPromptImage
                        : prompt.offerType === "document" ? L10n.localizations.clipboardPromptDocument
                        : L10n.localizations.clipboardPromptUrl
                    Look.typography: Theme.textTheme.labelLarge
                    color: Theme.colors.onSurface
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "clipboardPromptPreview"
                    Layout.fillWidth: true
                    // A copied address is cut to fit in its path or user info, never in its host;
                    // a host too wide for the line wraps whole, and one too long for the lines
                    // loses its leading labels, never its end.
                    text: !prompt.controller ? ""
                        : prompt.offerUrl.length > 0
                        ? CardRules.fitAddress(prompt.controller.clipboardPreview(prompt.offerUrl, prompt.offerText), font, width, 6)
                        : prompt.controller.clipboardPreview(prompt.offerUrl, prompt.offerText)
                    Look.typography: Theme.textTheme.bodySmall
                    color: Theme.colors.onSurfaceVariant
                    elide: Text.ElideRight
                    wrapMode: prompt.offerUrl.length > 0 ? Text.WrapAnywhere : Text.NoWrap
                    maximumLineCount: prompt.offerUrl.length > 0 ? 6 : 1
                }
            }
            Button {
                objectName: "clipboardPromptAdd"
                text: L10n.localizations.clipboardPromptAdd
                Look.accent: Theme.colors.secondaryContainer
                Look.foreground: Theme.colors.onSecondaryContainer
                onClicked: {
                    if (prompt.controller)
                        prompt.controller.stopPromptTimer()
                    prompt.accepted()
                }
            }
            ToolButton {
                objectName: "clipboardPromptDismiss"
                icon.source: Theme.iconSource("x")
                text: L10n.localizations.clipboardPromptDismissTooltip
                display: AbstractButton.IconOnly
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: text
                onClicked: prompt.dismissPrompt()
            }
        }
    }
}
