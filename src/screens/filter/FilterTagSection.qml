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
                 || (section.body === "list" && cloud.chips.chipCount === 0)
        wrapMode: Text.Wrap
        color: section.body === "error" ? Theme.colors.error : Theme.appColors.mutedText
        text: section.body === "error" ? L10n.localizations.filterCouldNotLoadTags
            : section.body === "none" ? L10n.localizations.filterNoTagsYet
            : L10n.localizations.filterNoTagsMatch
    }
    // A box of its own that scrolls (the screen around it scrolls too).
    TagCloudView {
        id: cloud
        objectName: "filterTagCloud"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(Math.max(0, count * (lineHeight + spacing) - spacing), 360)
        visible: section.body === "list" && chips.chipCount > 0
        sidePadding: 16
        chipPrefix: "filterTagChip_"
        // One Tab stop on a page: Tab goes on to the next control, the arrows walk the chips.
        tabWalksChips: false
        tags: section.tags
        selectedIds: section.filter ? section.filter.tagIds : []
        search: section.search
        onPicked: (tagId, selected) => section.filter.setTagFilter(selected ? [] : [tagId])
    }
}
