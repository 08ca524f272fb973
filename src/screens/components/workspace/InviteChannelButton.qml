import QtQuick
import Quorvelin

// One way to pass on an invite: an outlined tile 88 high with the channel's icon above its label.
// It takes an equal share of the row it stands in (Layout.fillWidth, or a width the row gives).
Rectangle {
    id: tile

    property string iconName
    property string label

    signal activated()

    objectName: "inviteChannelButton"
    implicitWidth: 100
    implicitHeight: 88
    radius: 12
    color: Theme.colors.surface
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.colors.primary : Theme.colors.outline
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: tile.activated()
    Keys.onSpacePressed: tile.activated()
    Keys.onReturnPressed: tile.activated()

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.colors.onSurface
        opacity: mouse.pressed ? 0.12 : mouse.containsMouse ? 0.06 : 0
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 8
        LucideIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            lucideName: tile.iconName
            size: 22
            color: Theme.colors.primary
        }
        Text {
            objectName: "inviteChannelLabel"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.label
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: Theme.textTheme.labelLarge.font
            color: Theme.colors.onSurface
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tile.activated()
    }
}
