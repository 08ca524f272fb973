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
        Canvas {
            id: dots
            objectName: "syncMovingDots"
            property real t: 0
            property color color: Theme.colors.primary

            onTChanged: requestPaint()
            onColorChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.clearRect(0, 0, width, height)
                ctx.fillStyle = color
                for (let i = 0; i < 18; ++i) {
                    const phase = (i / 18 + t) % 1
                    ctx.beginPath()
                    ctx.arc(i * width / 18 + width / 36, height / 2, 0.6 + 1.4 * phase, 0, 2 * Math.PI)
                    ctx.fill()
                }
            }

            NumberAnimation {
                target: dots
                property: "t"
                from: 0
                to: 1
                duration: 900
                loops: Animation.Infinite
                running: true
            }
        }
    }
}
