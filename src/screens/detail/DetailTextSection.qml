import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A captioned text: plain, or Markdown read by Qt and shown selectable, its links opened through
// `linkActivated`. Sizes follow the text scale. A long text shows a part at a time, each further
// part at "Show more": content from the server can be megabytes.
ColumnLayout {
    id: section

    property string label
    property string text
    property real lineHeight: 1.4
    property bool markdown: true
    property string bodyName

    readonly property real textScale: AppState.fontSize ? AppState.fontSize.fontSizeScale : 1

    signal linkActivated(string link)

    spacing: 8

    DetailSectionLabel {
        Layout.fillWidth: true
        text: section.label.toUpperCase()
    }
    // The text items are given their width, never asked for theirs: a text item asked for its
    // implicit width lays its whole text out once more, unwrapped.
    Item {
        Layout.fillWidth: true
        implicitHeight: section.markdown ? markdownText.height : plainText.height

        DetailBodyText {
            id: plainText
            objectName: section.markdown ? "" : section.bodyName
            width: parent.width
            visible: !section.markdown
            textScale: section.textScale
            // Filled by the body below, like the Markdown one.
            textFormat: TextEdit.PlainText
            onLinkActivated: link => section.linkActivated(link)

            MarkdownBody {
                id: plainBody
                target: plainText
                plain: true
                lineHeight: section.lineHeight
                text: section.markdown ? "" : section.text
            }
        }
        DetailBodyText {
            id: markdownText
            objectName: section.markdown ? section.bodyName : ""
            width: parent.width
            visible: section.markdown
            textScale: section.textScale
            // Filled by the body below; the item is given no text of its own.
            textFormat: TextEdit.MarkdownText
            onLinkActivated: link => section.linkActivated(link)

            MarkdownBody {
                id: markdownBody
                objectName: "markdownBody"
                target: markdownText
                text: section.markdown ? section.text : ""
                scale: section.textScale
                linkColor: Theme.colors.primary
                boxTint: Theme.colors.surfaceContainerHighest
                lineHeight: section.lineHeight
                tableBorder: Theme.colors.outlineVariant
                ruleWidth: Math.max(2, Math.round(3 * section.textScale))
            }
            // The rule along the left edge of each code block and quote (the text item draws the
            // boxes' tint but no borders), in a colour that stands out from the tint in both
            // themes (the outline colour is the tint itself in the dark one).
            Repeater {
                model: markdownBody.rules
                delegate: Rectangle {
                    required property rect modelData
                    objectName: "markdownRule"
                    x: modelData.x
                    y: modelData.y
                    width: modelData.width
                    height: modelData.height
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
    }
    Button {
        id: showMore
        readonly property MarkdownBody shownBody: section.markdown ? markdownBody : plainBody
        objectName: section.bodyName + "ShowMore"
        visible: showMore.shownBody.hasMore
        flat: true
        text: L10n.localizations.detailShowMoreContent
        onClicked: showMore.shownBody.showMore()
    }
}
