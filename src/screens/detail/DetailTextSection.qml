import QtQuick
import QtQuick.Layouts
import Quorvelin

// A captioned text: plain, or Markdown read by Qt and shown selectable, its links opened through
// `linkActivated`. Sizes follow the text scale.
ColumnLayout {
    id: section

    property string label
    property string text
    property real lineHeight: 1.4
    property bool markdown: true
    property string bodyName
    required property LinkDetailView view

    readonly property real textScale: AppState.fontSize ? AppState.fontSize.fontSizeScale : 1

    signal linkActivated(string link)

    spacing: 8

    DetailSectionLabel {
        Layout.fillWidth: true
        text: section.label.toUpperCase()
    }
    TextEdit {
        id: body
        objectName: section.bodyName
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        activeFocusOnPress: false
        wrapMode: TextEdit.Wrap
        textFormat: section.markdown ? TextEdit.RichText : TextEdit.PlainText
        text: section.markdown
              ? section.view.markdownHtml(section.text, section.textScale, Theme.colors.primary,
                                            Theme.colors.surfaceContainerHighest, Theme.colors.outline)
              : section.text
        color: Theme.contentBodyForeground
        selectionColor: Theme.colors.primaryContainer
        selectedTextColor: Theme.colors.onPrimaryContainer
        font.family: "Inter"
        font.pixelSize: Math.round(13 * section.textScale)
        font.weight: Font.Medium
        onLinkActivated: link => section.linkActivated(link)

        // The rule along the left edge of each code block and quote (the text item draws the
        // boxes' tint but no borders).
        Repeater {
            model: section.markdown
                   ? section.view.markdownRules(body.textDocument, Math.max(2, Math.round(3 * section.textScale)),
                                                body.contentWidth, body.contentHeight)
                   : []
            delegate: Rectangle {
                required property rect modelData
                x: modelData.x
                y: modelData.y
                width: modelData.width
                height: modelData.height
                color: Theme.colors.outline
            }
        }

        HoverHandler {
            enabled: parent.hoveredLink.length > 0
            cursorShape: Qt.PointingHandCursor
        }
    }
}
