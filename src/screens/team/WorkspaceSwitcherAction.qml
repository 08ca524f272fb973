import QtQuick
import Quorvelin

// A follow-up action of the switcher: icon above a label of at most two lines; disabled at 38 %.
Rectangle {
    id: action

    property string iconName
    property string label

    signal activated()

    implicitHeight: Math.max(72, column.implicitHeight + 20)
    radius: 12
    color: mouse.containsMouse && enabled ? Qt.rgba(Theme.colors.onSurface.r, Theme.colors.onSurface.g,
                                                    Theme.colors.onSurface.b, 0.05) : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.colors.primary
    opacity: enabled ? 1 : 0.38
    activeFocusOnTab: enabled

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (action.enabled) action.activated()
    Keys.onSpacePressed: if (action.enabled) action.activated()
    Keys.onReturnPressed: if (action.enabled) action.activated()

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 8
        spacing: 6
        LucideIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            lucideName: action.iconName
            size: 22
            color: Theme.colors.primary
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: action.label
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.labelLarge.font.pixelSize
            color: Theme.colors.onSurface
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (action.enabled) action.activated()
    }
}
