import QtQuick
import Quorvelin

// The category and tags of a normal card on one line: as many badges as fit the width by their
// estimated widths, then "+N" for the rest (the category counts as one of them).
Item {
    id: row

    property string categoryName: ""
    // The link row's tags ({name, linkCount}).
    property var tags: []

    readonly property var labels: {
        const out = []
        for (let i = 0; i < tags.length; ++i)
            out.push(CardRules.tagLabel(tags[i].name, tags[i].linkCount || 0, false))
        return out
    }
    readonly property bool hasCategory: categoryName.length > 0
    readonly property var fit: CardRules.fitTagRow(width, categoryName, labels)
    // How many of the tags show.
    readonly property int shownTags: Math.max(0, fit.taken - (hasCategory ? 1 : 0))

    objectName: "linkCardTagRow"
    implicitHeight: 20
    clip: true

    Row {
        spacing: 4

        CategoryBadge {
            visible: row.hasCategory && row.fit.taken > 0
            name: row.categoryName
        }
        HighlightedTagBadge {
            visible: row.shownTags > 0
            label: row.labels.length > 0 ? row.labels[0] : ""
        }
        Repeater {
            model: row.labels.slice(1, Math.max(1, row.shownTags))
            NormalTagBadge {
                required property string modelData
                label: modelData
            }
        }
        TagOverflowBadge {
            visible: row.fit.overflow > 0
            count: row.fit.overflow
        }
    }
}
