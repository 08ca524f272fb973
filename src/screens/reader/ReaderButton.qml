import QtQuick
import Quorvelin

// One of the reader bar's four buttons: an icon above a centred label of at most two lines. A
// button without an action is dimmed and does not react.
Item {
    id: button

    property string iconName
    property string label
    property bool actionEnabled: true

    signal activated()

    readonly property color tint: actionEnabled ? Theme.colors.onSurface
                                                : Qt.rgba(Theme.colors.onSurface.r, Theme.colors.onSurface.g,
                                                          Theme.colors.onSurface.b, 0.38)

    implicitWidth: 72
    implicitHeight: column.implicitHeight + 8
    // A button pressed from the keyboard that has no action left keeps its focus until the user
    // moves on (the item refuses to leave the Tab chain as the focused item).
    activeFocusOnTab: actionEnabled || activeFocus
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: if (actionEnabled) button.activated()
    Keys.onSpacePressed: if (actionEnabled) button.activated()
    Keys.onReturnPressed: if (actionEnabled) button.activated()

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.colors.onSurface
        opacity: button.actionEnabled && (mouse.containsMouse || button.activeFocus) ? 0.08 : 0
        border.width: button.activeFocus ? 2 : 0
        border.color: Theme.colors.primary
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width - 4
        spacing: 2

        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: button.iconName
            size: 22
            color: button.tint
        }
        Text {
            objectName: "readerButtonLabel"
            textFormat: Text.PlainText
            width: parent.width
            text: button.label
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font: Theme.textTheme.labelSmall.font
            color: button.tint
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.actionEnabled
        onClicked: button.activated()
    }
}
