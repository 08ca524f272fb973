import QtQuick
import Quorvelin

// The category and tags of a normal card on one line: as many badges as fit the width by their
// estimated widths, then "+N" for the rest (the category counts as one of them).
Item {
    id: row

    property string categoryName: ""
    // The link row's tags ({name, linkCount}).
    property var tags: []
    // Every tag of the entry (`tags` may hold the first ones only): the rest count in "+N" too.
    property int tagCount: tags.length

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
            // The fit and the labels follow a new entry one after the other: read only what is there.
            label: row.labels.length > 0 ? row.labels[0] : ""
        }
        // A list that reuses its cards hands the row one label list after another: the badges
        // made for the longest list so far are kept and the spare ones hidden, so a rebound card
        // relabels badges instead of making new ones.
        Repeater {
            id: further
            // How many further tags show; the badges made so far (grows only).
            readonly property int shown: Math.max(0, row.shownTags - 1)
            property int slots: 0
            onShownChanged: if (shown > slots) slots = shown
            Component.onCompleted: slots = shown
            model: slots
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; it is made in
            // this file's context, where they resolve.
            // qmllint disable unqualified
            delegate: NormalTagBadge {
                required property int index
                visible: index < further.shown
                label: index < further.shown && index + 1 < row.labels.length ? row.labels[index + 1] : ""
            }
            // qmllint enable unqualified
        }
        TagOverflowBadge {
            readonly property int hidden: row.fit.overflow + Math.max(0, row.tagCount - row.tags.length)
            visible: hidden > 0
            count: hidden
        }
    }
}
