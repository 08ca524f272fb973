import QtQuick
import QtQuick.Window
import Quorvelin

// A site's favicon from the favicon service through the disk cache, clipped to a circle; the
// fallback shows while it loads and whenever the icon cannot be had.
Item {
    id: view

    property string domain
    property real size: 32
    property Component fallback

    readonly property int pixelSize: CardRules.faviconPixelSize(size, Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1)
    readonly property bool showsIcon: String(fetcher.source).length > 0 && !fetcher.hasError
                                      && icon.status !== Image.Error

    objectName: "cachedFaviconImage"
    width: size
    height: size

    FaviconFetcher {
        id: fetcher
        domain: view.domain
        pixelSize: view.pixelSize
        // Started once the view stands in a window (its pixel ratio is known then).
        active: view.Window.window !== null
    }

    Image {
        id: icon
        objectName: "faviconImage"
        anchors.fill: parent
        visible: view.showsIcon
        asynchronous: true
        source: String(fetcher.source).length > 0 ? CardRules.circleImage(fetcher.source) : ""
        sourceSize.width: Math.ceil(view.size)
        sourceSize.height: Math.ceil(view.size)
    }

    Loader {
        anchors.fill: parent
        active: !view.showsIcon
        sourceComponent: view.fallback
    }
}
