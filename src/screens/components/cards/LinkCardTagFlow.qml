import QtQuick
import Quorvelin

// The category and every tag of a detailed card, wrapped over as many lines as they need, each
// tag with the number of its links.
Flow {
    id: flow

    property string categoryName: ""
    // The link row's tags ({name, linkCount}).
    property var tags: []

    readonly property var labels: {
        const out = []
        for (let i = 0; i < tags.length; ++i)
            out.push(CardRules.tagLabel(tags[i].name, tags[i].linkCount || 0, true))
        return out
    }

    objectName: "linkCardTagFlow"
    spacing: 4

    CategoryBadge {
        visible: flow.categoryName.length > 0
        name: flow.categoryName
    }
    HighlightedTagBadge {
        visible: flow.labels.length > 0
        label: flow.labels.length > 0 ? flow.labels[0] : ""
    }
    // Badges made for the longest tag list so far are kept and the spare ones hidden (see
    // LinkCardTagRow).
    Repeater {
        id: further
        readonly property int shown: Math.max(0, flow.labels.length - 1)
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
            label: index + 1 < flow.labels.length ? flow.labels[index + 1] : ""
        }
        // qmllint enable unqualified
    }
}
