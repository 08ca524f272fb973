import QtQuick

// A light band that sweeps across the grey blocks inside it, left to right once every 1.5 s.
// The blocks (SkeletonBox) paint the band themselves from `value`, so no shader is needed.
Item {
    id: shimmer

    // 0 … 1, repeating while the view lives (the animation below drives it from 0).
    property real value
    default property alias content: holder.data

    objectName: "shimmerLoading"
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    NumberAnimation on value {
        objectName: "shimmerAnimation"
        from: 0
        to: 1
        duration: 1500
        loops: Animation.Infinite
        running: shimmer.visible
    }

    Item {
        id: holder
        anchors.fill: parent
    }
}
