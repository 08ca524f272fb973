import QtQuick
import Quorvelin

// The category and the tags of a detailed card, wrapped over at most three lines, each tag with
// the number of its links; "+N" counts the tags that did not fit. An entry may carry thousands of
// tags: labels are made for as many as the lines could ever hold, badges for those that show.
Flow {
    id: flow

    property string categoryName: ""
    // The link row's tags ({name, linkCount}).
    property var tags: []
    // Every tag of the entry (`tags` may hold the first ones only).
    property int tagCount: tags.length
    readonly property int lines: 3

    readonly property var labels: {
        const out = []
        const count = Math.min(tags.length, CardRules.tagLinesCapacity(width, lines))
        for (let i = 0; i < count; ++i)
            out.push(CardRules.tagLabel(tags[i].name, tags[i].linkCount || 0, true))
        return out
    }
    readonly property bool hasCategory: categoryName.length > 0
    readonly property var fit: CardRules.fitTagLines(width, lines, categoryName, labels, Math.max(tagCount, tags.length))
    // How many of the tags show.
    readonly property int shownTags: Math.max(0, fit.taken - (hasCategory ? 1 : 0))

    objectName: "linkCardTagFlow"
    spacing: 4

    CategoryBadge {
        visible: flow.hasCategory && flow.fit.taken > 0
        name: flow.categoryName
    }
    HighlightedTagBadge {
        visible: flow.shownTags > 0
        // The fit and the labels follow a new entry one after the other: read only what is there.
        label: flow.labels.length > 0 ? flow.labels[0] : ""
    }
    // Badges made for the longest tag list so far are kept and the spare ones hidden (see
    // LinkCardTagRow).
    Repeater {
        id: further
        readonly property int shown: Math.max(0, flow.shownTags - 1)
        property int slots: 0
        onShownChanged: if (shown > slots) slots = shown
        Component.onCompleted: slots = shown
        model: slots
        // The linter of Qt 6.4 cannot see this file's ids inside a delegate; it is made in this
        // file's context, where they resolve.
        // qmllint disable unqualified
        delegate: NormalTagBadge {
            required property int index
            visible: index < further.shown
            label: index < further.shown && index + 1 < flow.labels.length ? flow.labels[index + 1] : ""
        }
        // qmllint enable unqualified
    }
    TagOverflowBadge {
        visible: flow.fit.overflow > 0
        count: flow.fit.overflow
    }
}
