import QtQuick
import QtQuick.Shapes
import Quorvelin

// A simplified YouTube or TikTok mark in one colour, drawn as vector paths (the same under every
// renderer). The TikTok mark can carry its two coloured offsets.
Item {
    id: mark

    // "youtube" or "tiktok".
    property string kind: "youtube"
    property real size: 24
    property color color: Theme.colors.onSurface
    property bool withOffsets: false

    readonly property real w: size
    readonly property real h: size

    function p(x, y) { return (x * w).toFixed(3) + " " + (y * h).toFixed(3) }

    // A rounded rectangle with the play triangle as a second sub-path: even-odd filling cuts it out.
    readonly property string youtubePath: {
        const x = 0.06 * w, y = 0.22 * h, rw = 0.88 * w, rh = 0.56 * h, r = 0.16 * w
        const f = v => v.toFixed(3)
        return "M " + f(x + r) + " " + f(y)
             + " L " + f(x + rw - r) + " " + f(y)
             + " A " + f(r) + " " + f(r) + " 0 0 1 " + f(x + rw) + " " + f(y + r)
             + " L " + f(x + rw) + " " + f(y + rh - r)
             + " A " + f(r) + " " + f(r) + " 0 0 1 " + f(x + rw - r) + " " + f(y + rh)
             + " L " + f(x + r) + " " + f(y + rh)
             + " A " + f(r) + " " + f(r) + " 0 0 1 " + f(x) + " " + f(y + rh - r)
             + " L " + f(x) + " " + f(y + r)
             + " A " + f(r) + " " + f(r) + " 0 0 1 " + f(x + r) + " " + f(y) + " Z"
             + " M " + p(0.40, 0.34) + " L " + p(0.40, 0.66) + " L " + p(0.68, 0.50) + " Z"
    }
    function tiktokPath(dx, dy) {
        const q = (x, y) => ((x + dx) * w).toFixed(3) + " " + ((y + dy) * h).toFixed(3)
        return "M " + q(0.42, 0.12) + " L " + q(0.42, 0.62)
             + " C " + q(0.42, 0.82) + " " + q(0.22, 0.90) + " " + q(0.20, 0.70)
             + " C " + q(0.18, 0.52) + " " + q(0.38, 0.48) + " " + q(0.42, 0.62)
             + " M " + q(0.42, 0.12)
             + " C " + q(0.58, 0.12) + " " + q(0.78, 0.28) + " " + q(0.72, 0.42)
    }

    objectName: "brandMark"
    implicitWidth: size
    implicitHeight: size

    Shape {
        objectName: "youtubeShape"
        anchors.fill: parent
        visible: mark.kind === "youtube"
        ShapePath {
            strokeWidth: -1
            fillColor: mark.color
            fillRule: ShapePath.OddEvenFill
            PathSvg { path: mark.youtubePath }
        }
    }

    Shape {
        objectName: "tiktokShape"
        anchors.fill: parent
        visible: mark.kind === "tiktok"
        ShapePath {
            objectName: "tiktokCyan"
            strokeWidth: 0.14 * mark.w
            strokeColor: mark.withOffsets ? "#25f4ee" : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: mark.tiktokPath(0.07, 0) }
        }
        ShapePath {
            objectName: "tiktokPink"
            strokeWidth: 0.14 * mark.w
            strokeColor: mark.withOffsets ? "#fe2c55" : "transparent"
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: mark.tiktokPath(-0.07, 0.04) }
        }
        ShapePath {
            strokeWidth: 0.14 * mark.w
            strokeColor: mark.color
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: mark.tiktokPath(0, 0) }
        }
    }
}
