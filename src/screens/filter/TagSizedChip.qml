import QtQuick
import QtQuick.Templates as T
import Quorvelin

// A tag chip of a cloud: the name drawn larger the more entries the tag has (the size comes with
// the chip), semi-bold and highlighted when chosen, optionally followed by the count in a smaller,
// muted style. Activated by a click, Space or Enter.
T.AbstractButton {
    id: chip

    property string name
    property int linkCount: 0
    property real fontSize: 12
    property bool selected: false
    property bool showCount: false

    signal activated()

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(32, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: showCount && linkCount > 0 ? name + " (" + linkCount + ")" : name
    Accessible.checkable: true
    Accessible.checked: selected

    onClicked: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()

    contentItem: Row {
        spacing: 4

        Text {
            objectName: "tagChipName"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: chip.name
            font.family: Theme.fontFamily
            font.pixelSize: chip.fontSize
            font.weight: chip.selected ? Font.DemiBold : Font.Medium
            color: chip.selected ? Theme.colors.onPrimaryContainer : Theme.appColors.tagForeground
        }
        Text {
            objectName: "tagChipCount"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.showCount && chip.linkCount > 0
            text: chip.linkCount
            font.family: Theme.fontFamily
            font.pixelSize: 11
            color: chip.selected ? Theme.colors.onPrimaryContainer : Theme.appColors.mutedText
        }
    }

    background: Rectangle {
        radius: 8
        color: chip.selected ? Theme.colors.primaryContainer : Theme.appColors.tagBackground
        border.width: chip.visualFocus ? 2 : 1
        border.color: chip.visualFocus ? Theme.colors.primary
                    : chip.selected ? Theme.colors.primary : Theme.colors.outlineVariant

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: chip.down ? 0.12 : chip.hovered ? 0.08 : 0
        }
    }
}
