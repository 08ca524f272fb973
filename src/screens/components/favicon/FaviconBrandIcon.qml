import QtQuick
import Quorvelin

// A video site's favicon: its mark on its own colours (a lighter pair in the dark theme).
Rectangle {
    id: circle

    // "youtube" or "tiktok".
    property string brand: "youtube"
    property real size: 32

    readonly property bool youtube: brand === "youtube"

    objectName: "faviconBrandIcon"
    width: size
    height: size
    radius: size / 2
    color: youtube ? (Theme.dark ? "#3b1010" : "#ffe4e4") : (Theme.dark ? "#f1f1f1" : "#111111")

    Accessible.role: Accessible.Graphic
    Accessible.name: youtube ? "YouTube" : "TikTok"

    BrandMark {
        anchors.centerIn: parent
        kind: circle.brand
        size: 0.56 * circle.size
        color: circle.youtube ? (Theme.dark ? "#ff4e45" : "#ff0000") : (Theme.dark ? "#111111" : "#ffffff")
        withOffsets: !circle.youtube
    }
}
