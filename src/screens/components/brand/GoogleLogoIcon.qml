import QtQuick
import QtQuick.Shapes

// The four-colour "G" of the Google sign-in buttons: four arcs and the blue bar, stroked with
// round caps at 0.17 of the size.
Shape {
    id: logo

    property real size: 18

    readonly property real s: 0.17 * size
    readonly property real r: (size - s) / 2
    readonly property real c: size / 2
    function deg(radians) { return radians * 180 / Math.PI }

    objectName: "googleLogoIcon"
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Google"

    // The linter of Qt 6.4 cannot see this file's ids inside an inline component; it is made in this
    // file's context, where they resolve.
    // qmllint disable unqualified
    component Arc: ShapePath {
        property real start
        property real sweep
        strokeWidth: logo.s
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: logo.c
            centerY: logo.c
            radiusX: logo.r
            radiusY: logo.r
            startAngle: logo.deg(start)
            sweepAngle: logo.deg(sweep)
        }
    }
    // qmllint enable unqualified

    Arc { strokeColor: "#4285f4"; start: -1.27; sweep: 1.57 }
    Arc { strokeColor: "#ea4335"; start: -2.84; sweep: 1.57 }
    Arc { strokeColor: "#fbbc05"; start: 1.87; sweep: 1.0 }
    Arc { strokeColor: "#34a853"; start: 0.3; sweep: 1.57 }
    ShapePath {
        strokeWidth: logo.s
        strokeColor: "#4285f4"
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        startX: logo.c
        startY: logo.c
        PathLine { x: logo.size - logo.s / 2; y: logo.c }
    }
}
