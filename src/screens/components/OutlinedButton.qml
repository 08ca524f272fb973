import QtQuick
import QtQuick.Controls
import Quorvelin

// A button of lesser weight: no fill, a thin outline, the label in the primary colour.
Button {
    id: control

    // The corners; a few buttons of their own shape round them less.
    property real radius: 12

    flat: true

    background: Rectangle {
        implicitWidth: 48
        implicitHeight: 40
        radius: control.radius
        color: "transparent"
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.colors.primary : Theme.colors.outline

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.primary
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
