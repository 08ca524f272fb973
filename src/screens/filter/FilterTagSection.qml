import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The tag section of the filter screen: a search field over the names and the matching tags as a
// cloud, sized by their entries; one tag at a time, chosen again to drop it.
ColumnLayout {
    id: section

    required property LinkFilterNotifier filter
    // Untyped: the linter of Qt 6.4 does not see the members the list classes inherit.
    required property var tags
    property string search: ""

    readonly property string body: !tags ? "loading"
                                  : tags.hasError ? "error"
                                  : !tags.hasValue ? "loading"
                                  : tags.count === 0 ? "none" : "list"
    readonly property var chips: {
        if (body !== "list" || !filter)
            return []
        void tags.count
        return FilterRules.searchTags(tags, filter.tagIds, search)
    }

    objectName: "filterTagSection"
    spacing: 8

    BusyIndicator {
        objectName: "filterTagsLoading"
        Layout.leftMargin: 16
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        visible: section.body === "loading"
        running: visible
    }
    FilterSearchField {
        objectName: "filterTagSearch"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.body === "list"
        placeholderText: L10n.localizations.filterTagSearchHint
        onTextChanged: section.search = text
    }
    Label {
        objectName: "filterTagsMessage"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.body === "error" || section.body === "none"
                 || (section.body === "list" && section.chips.length === 0)
        wrapMode: Text.Wrap
        color: section.body === "error" ? Theme.colors.error : Theme.appColors.mutedText
        text: section.body === "error" ? L10n.localizations.filterCouldNotLoadTags
            : section.body === "none" ? L10n.localizations.filterNoTagsYet
            : L10n.localizations.filterNoTagsMatch
    }
    Flow {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.body === "list" && section.chips.length > 0
        spacing: 8

        Repeater {
            model: section.chips
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate
            // is made in this file's context, where they resolve.
            // qmllint disable unqualified
            delegate: TagSizedChip {
                required property var modelData

                objectName: "filterTagChip_" + modelData.id
                name: modelData.name
                linkCount: modelData.linkCount
                fontSize: modelData.fontSize
                selected: modelData.selected
                onActivated: section.filter.setTagFilter(modelData.selected ? [] : [modelData.id])
            }
            // qmllint enable unqualified
        }
    }
}
