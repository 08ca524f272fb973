import QtQuick
import Quorvelin

// The round picture at the start of a card: a document icon, a local picture, a brand mark, the
// site's favicon, or a coloured letter, whichever applies first.
Item {
    id: favicon

    // The link row ({sourceType, url, title, storedTitle, localMediaPath, categoryId}).
    property var link: ({})
    property real size: 32

    readonly property string sourceType: link.sourceType || ""
    readonly property string url: link.url || ""
    readonly property string title: link.storedTitle !== undefined ? (link.storedTitle || "") : (link.title || "")
    readonly property string localMediaPath: link.localMediaPath || ""
    readonly property string kind: CardRules.faviconKind(sourceType, localMediaPath, url)

    objectName: "faviconWidget"
    implicitWidth: size
    implicitHeight: size

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (favicon.kind) {
            case "document": return documentIcon
            case "imageThumbnail": return imageThumbnail
            case "brand": return brandIcon
            case "siteIcon": return siteIcon
            default: return letter
            }
        }
    }

    // The linter of Qt 6.4 cannot see this file's ids inside a component; it is made in this
    // file's context, where they resolve.
    // qmllint disable unqualified
    Component {
        id: documentIcon
        FaviconDocumentIcon { sourceType: favicon.sourceType; size: favicon.size }
    }
    Component {
        id: imageThumbnail
        FaviconImageThumbnail { storedPath: favicon.localMediaPath; size: favicon.size }
    }
    Component {
        id: brandIcon
        FaviconBrandIcon { brand: CardRules.brand(favicon.url); size: favicon.size }
    }
    Component {
        id: siteIcon
        CachedFaviconImage {
            domain: CardRules.domain(favicon.url)
            size: favicon.size
            fallback: letter
        }
    }
    Component {
        id: letter
        FaviconLetterCircle { link: favicon.link; size: favicon.size }
    }
    // qmllint enable unqualified
}
