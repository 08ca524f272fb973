import QtQuick
import QtQuick.Controls
import Quorvelin

// A round button over the hero band: white at 80 %, green while active; a spinner while busy,
// else a short text label or the icon.
AbstractButton {
    id: control

    property string iconName
    property string label
    property int iconSize: 18
    property color tint: "#1E293B"
    property bool busy: false
    property bool active: false
    property bool actionable: true

    readonly property color fillColor: active ? Theme.appColors.success : "#CCFFFFFF"
    readonly property color inkColor: active ? ((0.299 * fillColor.r + 0.587 * fillColor.g + 0.114 * fillColor.b) < 0.6 ? "white" : "#1E293B") : tint

    implicitWidth: 36
    implicitHeight: 36
    enabled: actionable && !busy
    focusPolicy: actionable ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: ToolTip.text
    Accessible.role: actionable ? Accessible.Button : Accessible.StaticText
    ToolTip.visible: hovered && ToolTip.text.length > 0
    ToolTip.delay: 600

    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 18
        color: control.fillColor
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
    }

    contentItem: Item {
        BusyIndicator {
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: control.busy
            running: visible
        }
        Label {
            anchors.centerIn: parent
            visible: !control.busy && control.label.length > 0
            text: control.label
            color: control.inkColor
            font.pixelSize: 11
            font.bold: true
        }
        AppIcon {
            anchors.centerIn: parent
            visible: !control.busy && control.label.length === 0
            iconName: control.iconName
            size: control.iconSize
            color: control.inkColor
        }
    }
}
