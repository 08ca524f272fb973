import QtQuick
import Quorvelin

// Under the filter bar: a hairline, or a strip of moving dots while a sync runs (any sync, or the
// home screen's pull to refresh).
Item {
    id: line

    property bool refreshing: false
    readonly property bool moving: refreshing || (AppState.syncStatus !== null && AppState.syncStatus.hasValue
                                                  && !AppState.syncStatus.hasError && AppState.syncStatus.syncing)

    objectName: "syncProgressLine"
    implicitHeight: 4

    Rectangle {
        objectName: "syncDivider"
        visible: !line.moving
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 1
        color: Theme.colors.outlineVariant
    }

    Loader {
        anchors.fill: parent
        active: line.moving
        sourceComponent: dotsComponent
    }

    Component {
        id: dotsComponent
        // 18 dots whose radii rise from 0.6 to just under 2 px along the strip; the point where
        // they fall back travels across once per 900 ms.
        Item {
            id: dots
            objectName: "syncMovingDots"
            property real t: 0

            NumberAnimation on t {
                from: 0
                to: 1
                duration: 900
                loops: Animation.Infinite
                running: true
            }

            Repeater {
                model: 18
                Rectangle {
                    required property int index
                    readonly property real phase: (index / 18 + dots.t) % 1
                    readonly property real r: 0.6 + 1.4 * phase
                    x: index * dots.width / 18 + dots.width / 36 - r
                    y: dots.height / 2 - r
                    width: 2 * r
                    height: 2 * r
                    radius: r
                    color: Theme.colors.primary
                }
            }
        }
    }
}
