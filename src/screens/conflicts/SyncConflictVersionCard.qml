import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// One side of a conflict: where the version lives (icon and label in the side's accent) and its
// title, at most three lines.
Rectangle {
    id: card

    property color accent: Theme.colors.primary
    property string iconName
    property string label
    property string title
    // The version's address: a title made from it is shown as the address, its host's end kept.
    property string url

    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Theme.colors.surfaceContainerLow
    border.width: 1
    border.color: card.accent

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        RowLayout {
            spacing: 6

            AppIcon {
                iconName: card.iconName
                size: 16
                color: card.accent
            }
            Label {
                Layout.fillWidth: true
                Look.typography: Theme.textTheme.labelMedium
                color: card.accent
                elide: Text.ElideRight
                text: card.label
            }
        }
        Label {
            objectName: "versionTitle"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: CardRules.fitTitle(card.title, card.url, font, width, maximumLineCount)
        }
        Item {
            Layout.fillHeight: true
        }
    }
}
