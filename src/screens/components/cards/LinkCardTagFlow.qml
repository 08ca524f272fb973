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
    Repeater {
        model: flow.labels.slice(1)
        NormalTagBadge {
            required property string modelData
            label: modelData
        }
    }
}
