import QtQuick
import QtQuick.Controls
import Quorvelin

// An action of the danger zone: an outlined tile with its icon and label in the error colour;
// disabled, both in the text colour at 38 % and the reason (if any) as a tool tip on hover.
Rectangle {
    id: tile

    property string iconName
    property string label
    property string disabledReason: ""

    signal activated()

    implicitWidth: 320
    implicitHeight: Math.max(48, labelText.implicitHeight + 24)
    radius: 12
    color: "transparent"
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.colors.error : Theme.colors.outlineVariant
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.description: enabled ? "" : disabledReason
    Accessible.onPressAction: if (tile.enabled) tile.activated()
    Keys.onSpacePressed: if (tile.enabled) tile.activated()
    Keys.onReturnPressed: if (tile.enabled) tile.activated()

    readonly property color ink: enabled ? Theme.colors.error : Theme.colors.onSurface

    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.colors.error
        opacity: mouse.pressed ? 0.12 : (mouse.containsMouse && tile.enabled) ? 0.06 : 0
    }
    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
        opacity: tile.enabled ? 1 : 0.38
        LucideIcon {
            anchors.verticalCenter: parent.verticalCenter
            lucideName: tile.iconName
            size: 20
            color: tile.ink
        }
        Text {
            id: labelText
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            text: tile.label
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.bodyLarge.font.pixelSize
            font.weight: Font.Medium
            color: tile.ink
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (tile.enabled) tile.activated()
    }
    ToolTip.visible: !tile.enabled && tile.disabledReason.length > 0 && hover.hovered
    ToolTip.text: tile.disabledReason
    HoverHandler {
        id: hover
    }
}
