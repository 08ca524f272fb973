import QtQuick
import Quorvelin

// One grey placeholder block. Inside a ShimmerLoading it takes the band's gradient: the highest
// surface container, the low surface container at the band's middle, the highest again.
Rectangle {
    id: box

    property real boxWidth: -1
    property real boxHeight: 12
    property real boxRadius: 4

    readonly property ShimmerLoading shimmer: {
        for (let p = parent; p; p = p.parent) {
            const found = p as ShimmerLoading
            if (found)
                return found
        }
        return null
    }
    readonly property color edge: Theme.colors.surfaceContainerHighest
    readonly property color middle: Theme.colors.surfaceContainerLow
    // Where the box starts in the shimmer, read again on every frame of the sweep.
    readonly property real offset: {
        if (!shimmer || width <= 0)
            return 0
        shimmer.value
        return mapToItem(shimmer, 0, 0).x
    }
    // The band in the box's own fractions: it spans the shimmer's width from value·W to (value+1)·W.
    readonly property real bandStart: shimmer ? (shimmer.value * shimmer.width - offset) / Math.max(1, width) : 2
    readonly property real bandSpan: shimmer ? shimmer.width / Math.max(1, width) : 1

    function colorAt(t) {
        const u = (t - bandStart) / bandSpan
        if (u <= 0 || u >= 1)
            return edge
        const k = u < 0.5 ? u / 0.5 : (1 - u) / 0.5
        return Qt.rgba(edge.r + (middle.r - edge.r) * k, edge.g + (middle.g - edge.g) * k,
                       edge.b + (middle.b - edge.b) * k, 1)
    }
    function clamp01(t) { return Math.max(0, Math.min(1, t)) }

    objectName: "skeletonBox"
    implicitWidth: boxWidth >= 0 ? boxWidth : 0
    implicitHeight: boxHeight
    radius: boxRadius
    color: edge
    gradient: shimmer ? band : null

    Gradient {
        id: band
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: box.colorAt(0) }
        GradientStop { position: box.clamp01(box.bandStart); color: box.colorAt(box.clamp01(box.bandStart)) }
        GradientStop {
            position: box.clamp01(box.bandStart + box.bandSpan / 2)
            color: box.colorAt(box.clamp01(box.bandStart + box.bandSpan / 2))
        }
        GradientStop {
            position: box.clamp01(box.bandStart + box.bandSpan)
            color: box.colorAt(box.clamp01(box.bandStart + box.bandSpan))
        }
        GradientStop { position: 1; color: box.colorAt(1) }
    }
}
