import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The bottom sheet: rises from the bottom edge; surface, no tint, top corners 20, a drag handle
// in on-surface variant at alpha 102. On a wide window the sheet keeps to 640 in the middle (the
// drawer itself spans the window, so the dimmer does too).
T.Drawer {
    id: control

    property color backgroundColor: Theme.colors.surface
    readonly property real sheetWidth: Math.min(width, 640)

    parent: T.Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 640
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    topPadding: 28
    leftPadding: (width - sheetWidth) / 2
    rightPadding: (width - sheetWidth) / 2
    bottomPadding: 16
    modal: true

    enter: Transition { SmoothedAnimation { velocity: 5 } }
    exit: Transition { SmoothedAnimation { velocity: 5 } }

    background: Item {
        Rectangle {
            width: control.sheetWidth
            height: parent.height + 20 // round only the top corners
            anchors.horizontalCenter: parent.horizontalCenter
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
