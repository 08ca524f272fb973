import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The category section of the filter screen: "All" and one chip per category, a search field over
// the names once there are categories. The search text lives while the screen is open.
ColumnLayout {
    id: section

    required property LinkFilterNotifier filter
    // Untyped: the linter of Qt 6.4 does not see the members the list classes inherit.
    required property var categories
    property string search: ""

    readonly property string body: !categories ? "loading"
                                  : categories.hasError ? "error"
                                  : !categories.hasValue ? "loading"
                                  : categories.count === 0 ? "none" : "list"
    readonly property var chips: {
        if (body !== "list" || !filter)
            return []
        void categories.count
        return FilterRules.searchCategories(categories, filter.categoryId, search)
    }
    readonly property bool searching: search.length > 0

    objectName: "filterCategorySection"
    spacing: 8

    BusyIndicator {
        objectName: "filterCategoriesLoading"
        Layout.leftMargin: 16
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        visible: section.body === "loading"
        running: visible
    }
    Label {
        objectName: "filterCategoriesError"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.body === "error"
        wrapMode: Text.Wrap
        color: Theme.colors.error
        text: L10n.localizations.filterCouldNotLoadCategories
    }
    FilterSearchField {
        objectName: "filterCategorySearch"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.body === "list"
        placeholderText: L10n.localizations.filterCategorySearchHint
        onTextChanged: section.search = text
    }
    Label {
        objectName: "filterNoCategoriesMatch"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.body === "list" && section.searching && section.chips.length === 0
        wrapMode: Text.Wrap
        color: Theme.appColors.mutedText
        text: L10n.localizations.filterNoCategoriesMatch
    }
    Flow {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.body === "none" || (section.body === "list" && !(section.searching && section.chips.length === 0))
        spacing: 8

        FilterChip {
            objectName: "filterCategoryAll"
            visible: !section.searching
            text: L10n.localizations.filterAll
            selected: section.filter !== null && section.filter.categoryId.length === 0
            onActivated: section.filter.setCategoryId("")
        }
        Repeater {
            model: section.chips
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate
            // is made in this file's context, where they resolve.
            // qmllint disable unqualified
            delegate: FilterChip {
                required property var modelData

                objectName: "filterCategoryChip_" + modelData.id
                text: modelData.label
                selected: modelData.selected
                onActivated: section.filter.setCategoryId(modelData.selected ? "" : modelData.id)
            }
            // qmllint enable unqualified
        }
    }
}
