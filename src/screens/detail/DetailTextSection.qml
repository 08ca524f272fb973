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

        HoverHandler {
            enabled: parent.hoveredLink.length > 0
            cursorShape: Qt.PointingHandCursor
        }
    }
}
