import QtQuick
import QtQuick.Shapes
import Quorvelin

// A circular progress indicator: with a known share of the work (`indeterminate` false) the arc
// covers that share of the ring over a faint track; without one a turning arc says only that
// something runs.
Item {
    id: ring

    property real value: 0
    property bool indeterminate: true
    property int thickness: 4

    readonly property real clampedValue: Math.max(0, Math.min(1, value))
    readonly property real radius: Math.max(0, Math.min(width, height) / 2 - thickness / 2)

    implicitWidth: 48
    implicitHeight: 48
    Accessible.role: Accessible.ProgressBar

    Shape {
        id: track
        anchors.fill: parent
        visible: !ring.indeterminate
        ShapePath {
            strokeWidth: ring.thickness
            strokeColor: Theme.colors.surfaceContainerHighest
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: 0; sweepAngle: 360
            }
        }
    }
    Shape {
        id: arc
        anchors.fill: parent
        ShapePath {
            strokeWidth: ring.thickness
            strokeColor: Theme.colors.primary
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2; centerY: ring.height / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: -90
                sweepAngle: ring.indeterminate ? 270 : 360 * ring.clampedValue
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: ring.indeterminate && ring.visible
            onStopped: arc.rotation = 0
        }
    }
}
