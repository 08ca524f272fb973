import QtQuick
import Quorvelin

// The fallback favicon: a circle with the first letter of the domain or title, in the accent
// colours for a link with a category, else in the colour its domain or title hashes to.
Rectangle {
    id: circle

    property var link: ({})
    property real size: 32

    readonly property string url: link.url || ""
    readonly property string title: link.storedTitle !== undefined ? (link.storedTitle || "") : (link.title || "")
    readonly property bool hasCategory: typeof link.categoryId === "string" && link.categoryId.length > 0
    readonly property string label: CardRules.domainOrTitle(url, title)

    objectName: "faviconLetterCircle"
    width: size
    height: size
    radius: size / 2
    color: hasCategory ? Theme.appColors.accentBackground : CardRules.hashColor(label)

    Accessible.role: Accessible.Graphic
    Accessible.name: label

    Text {
        objectName: "faviconLetter"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: CardRules.initial(circle.url, circle.title)
        font.family: Theme.fontFamily
        font.pixelSize: Math.max(1, 0.41 * circle.size)
        font.weight: Font.DemiBold
        lineHeight: 1.0
        color: circle.hasCategory ? Theme.appColors.accentForeground
                                  : CardRules.luminance(circle.color) > 0.5 ? Theme.colors.onSurface
                                                                            : Theme.colors.surface
        Accessible.ignored: true
    }
}
