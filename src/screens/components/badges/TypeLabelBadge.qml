import QtQuick
import Quorvelin

// What kind of entry a card shows: a glyph and a short label on the high surface container.
// YouTube shows in pure red, glyph and label.
Rectangle {
    id: badge

    property string sourceType: ""
    property var url: null
    property string localMediaPath: ""

    readonly property string kind: CardRules.contentKind(sourceType, url, localMediaPath)
    readonly property string label: {
        const l = L10n.localizations
        switch (kind) {
        case "youtube": return l.typeLabelYoutube
        case "tiktok": return l.typeLabelTiktok
        case "video": return l.typeLabelVideo
        case "image": return l.typeLabelPicture
        case "text": return l.typeLabelText
        case "pdf": return l.typeLabelPdf
        case "docText": return l.typeLabelDocText
        case "markdown": return l.typeLabelMarkdown
        default: return l.typeLabelLink
        }
    }
    readonly property string iconName: {
        switch (kind) {
        case "video": return "video"
        case "image": return "image"
        case "text":
        case "docText": return "text"
        case "pdf": return "file-text"
        case "markdown": return "file-code"
        default: return "link"
        }
    }
    readonly property color glyphColor: kind === "youtube" ? "#ff0000" : Theme.colors.onSurface
    readonly property color labelColor: kind === "youtube" ? "#ff0000" : Theme.appColors.mutedText

    objectName: "typeLabelBadge"
    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 4
    radius: 4
    color: Theme.colors.surfaceContainerHigh

    Accessible.role: Accessible.StaticText
    Accessible.name: label

    Row {
        id: row
        x: 6
        y: 2
        spacing: 4
        Accessible.ignored: true

        // The video sites' marks are shapes, made only for the entries that show one.
        Loader {
            active: badge.kind === "youtube" || badge.kind === "tiktok"
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: brandMark
            onLoaded: {
                const mark = item as BrandMark
                mark.kind = Qt.binding(() => badge.kind === "tiktok" ? "tiktok" : "youtube")
                mark.color = Qt.binding(() => badge.glyphColor)
            }
        }
        AppIcon {
            objectName: "typeIcon"
            visible: !(badge.kind === "youtube" || badge.kind === "tiktok")
            anchors.verticalCenter: parent.verticalCenter
            iconName: badge.iconName
            size: 11
            color: badge.glyphColor
        }
        Text {
            objectName: "typeLabelText"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: badge.label
            font.family: Theme.fontFamily
            font.pixelSize: 10
            font.weight: Font.DemiBold
            lineHeight: 1.0
            color: badge.labelColor
        }
    }

    Component {
        id: brandMark
        BrandMark {
            objectName: "typeBrandMark"
            size: 11
            withOffsets: false
        }
    }
}
