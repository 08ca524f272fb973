import QtQuick
import QtQuick.Templates as T
import Quorvelin

// The tool bar: the surface colour, and a hairline at its lower edge once content scrolls under it
// (`Look.scrolledUnder`).
T.ToolBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    background: Rectangle {
        implicitHeight: 64
        color: Theme.colors.surface
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Theme.colors.outlineVariant
            visible: control.Look.scrolledUnder
        }
    }
}
