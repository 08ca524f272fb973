import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The entry's kind as a dark pill: glyph (a brand mark for the video sites) and a fixed label.
Rectangle {
    id: badge

    property var info: ({})

    objectName: "detailTypeBadge"
    implicitHeight: 26
    implicitWidth: row.implicitWidth + 20
    radius: 6
    color: info.color || "#66000000"

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6

        BrandMark {
            visible: (badge.info.brand || "").length > 0
            kind: badge.info.brand || "youtube"
            size: 12
            color: "white"
        }
        AppIcon {
            visible: (badge.info.brand || "").length === 0
            iconName: badge.info.icon || "link"
            size: 12
            color: "white"
        }
        Label {
            objectName: "detailTypeBadgeLabel"
            text: badge.info.label || ""
            color: "white"
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
}
