import QtQuick
import QtQuick.Templates as T
import Quorvelin

// The bottom sheet: rises from the bottom edge; surface, no tint, top corners 20, a drag handle
// in on-surface variant at alpha 102.
T.Drawer {
    id: control

    property color backgroundColor: Theme.colors.surface

    parent: T.Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? Math.min(parent.width, 640) : 640
    x: parent ? (parent.width - width) / 2 : 0
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    topPadding: 28
    leftPadding: 0
    rightPadding: 0
    bottomPadding: 16
    modal: true

    background: Item {
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -20 // round only the top corners
            radius: 20
            color: control.backgroundColor
        }
        Rectangle {
            objectName: "bottomSheetHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            width: 32
            height: 4
            radius: 2
            color: Qt.rgba(Theme.colors.onSurfaceVariant.r, Theme.colors.onSurfaceVariant.g,
                           Theme.colors.onSurfaceVariant.b, 102 / 255)
        }
    }

    T.Overlay.modal: Rectangle {
        color: Color.transparent(Theme.colors.scrim, 0.32)
    }
}
