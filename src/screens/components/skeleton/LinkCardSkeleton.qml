import QtQuick
import QtQuick.Layouts
import Quorvelin

// A grey card shaped like a link card of the view mode, with the shimmer over it. Not announced.
Rectangle {
    id: card

    // 0 compact, 1 normal, 2 detailed.
    property int viewMode: 1

    objectName: "linkCardSkeleton"
    implicitWidth: 360
    implicitHeight: layout.implicitHeight + 24
    radius: 12
    color: Theme.colors.surfaceContainerLow
    Accessible.ignored: true

    ShimmerLoading {
        id: shimmer
        x: 12
        y: 12
        width: parent.width - 24
        height: parent.height - 24

        Loader {
            id: layout
            width: shimmer.width
            sourceComponent: card.viewMode === 0 ? compact : card.viewMode === 2 ? detailed : normal
        }
    }

    Component {
        id: compact
        RowLayout {
            objectName: "compactSkeleton"
            spacing: 24
            SkeletonBox { Layout.fillWidth: true; Layout.leftMargin: 4; boxHeight: 14 }
            SkeletonBox { Layout.rightMargin: 4; boxWidth: 40; boxHeight: 12 }
        }
    }
    Component {
        id: normal
        ColumnLayout {
            objectName: "normalSkeleton"
            spacing: 8
            SkeletonBox { Layout.leftMargin: 4; boxWidth: 200; boxHeight: 16 }
            RowLayout {
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                spacing: 12
                SkeletonBox { Layout.fillWidth: true; boxHeight: 12 }
                SkeletonBox { boxWidth: 60; boxHeight: 24; boxRadius: 12 }
            }
        }
    }
    Component {
        id: detailed
        RowLayout {
            objectName: "detailedSkeleton"
            spacing: 12
            SkeletonBox { Layout.alignment: Qt.AlignTop; boxWidth: 72; boxHeight: 72; boxRadius: 8 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                SkeletonBox { boxWidth: 180; boxHeight: 16 }
                SkeletonBox { Layout.fillWidth: true; boxHeight: 12 }
                Row {
                    spacing: 6
                    SkeletonBox { width: 48; height: 20; boxRadius: 10 }
                    SkeletonBox { width: 48; height: 20; boxRadius: 10 }
                }
                SkeletonBox { boxWidth: 50; boxHeight: 10 }
            }
        }
    }
}
