import QtQuick
import QtQuick.Controls
import Quorvelin

// The quick filters above the home list, in one row that scrolls sideways (dragged, or by the
// wheel): everything, favourites, private entries, file entries, each category with entries, and
// the tags (a sheet to pick one). The chosen chip is scrolled into view. It reads and changes the
// list state itself; the list follows at once.
Item {
    id: bar

    readonly property LinkFilterNotifier filter: AppState.linkFilter
    // Held untyped: the linter of Qt 6.4 does not see the members these list and switch classes inherit.
    readonly property var privateOnly: AppState.privateLinksFilter
    readonly property var filesOnly: AppState.fileLinksFilter
    readonly property var categories: AppState.categoryList
    readonly property var tags: AppState.tagList

    readonly property bool ready: filter !== null && privateOnly !== null && filesOnly !== null
    readonly property bool allSelected: ready && !filter.hasActiveFilters && !privateOnly.enabled && !filesOnly.enabled
    // Every new list of a model comes with its state signal (read through `count`): the chips are
    // worked out again.
    readonly property var categoryChips: {
        if (!categories)
            return []
        void categories.count
        return FilterRules.barCategories(categories, ready ? filter.categoryId : "")
    }
    readonly property string selectedTagName: {
        if (!tags || !ready)
            return ""
        void tags.count
        return FilterRules.selectedTag(tags, filter.tagIds)
    }

    // What is chosen: a change scrolls the chosen chip into view (once the row has laid it out).
    readonly property string chosenKey: {
        if (!ready)
            return ""
        return [allSelected, filter.categoryId, filter.favoritesOnly, privateOnly.enabled, filesOnly.enabled,
                selectedTagName, categoryChips.length].join("|")
    }
    onChosenKeyChanged: revealLater.restart()
    onWidthChanged: revealLater.restart()
    Component.onCompleted: revealLater.restart()
    // Once the chips of a new choice are laid out.
    Timer {
        id: revealLater
        interval: 0
        onTriggered: bar.revealChosen()
    }

    objectName: "filterBar"
    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 16

    // A chip reached with Tab scrolls into view.
    function reveal(chip: Item) {
        const left = chip.mapToItem(strip.contentItem, 0, 0).x - 16
        const right = left + chip.width + 32
        if (left < strip.contentX)
            strip.contentX = Math.max(0, left)
        else if (right > strip.contentX + strip.width)
            strip.contentX = Math.max(0, Math.min(strip.contentWidth - strip.width, right - strip.width))
    }

    // The first chosen chip (the row's order) comes into view; the row is laid out first, since
    // its chips may have just been made.
    function revealChosen() {
        row.forceLayout()
        for (let i = 0; i < row.children.length; ++i) {
            const chip = row.children[i] as FilterChip
            if (chip && chip.visible && chip.selected) {
                bar.reveal(chip)
                return
            }
        }
    }

    Flickable {
        id: strip
        objectName: "filterBarStrip"
        anchors.fill: parent
        contentWidth: row.implicitWidth + 32
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The strip can be dragged with a pointer too when it is wider than the window.
        ScrollBar.horizontal: ScrollBar { objectName: "filterBarScroll" }
        ListScroller {
            objectName: "filterBarScroller"
            target: strip
            horizontal: true
        }

        Row {
            id: row
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            FilterChip {
                objectName: "filterChipAll"
                text: L10n.localizations.filterAll
                selected: bar.allSelected
                enabled: bar.ready
                onActivated: FilterRules.showAll(bar.filter, bar.privateOnly, bar.filesOnly)
                onActiveFocusChanged: if (activeFocus) bar.reveal(this)
            }
            FilterChip {
                objectName: "filterChipFavorites"
                iconName: "star"
                text: L10n.localizations.filterSectionFavorites
                selected: bar.ready && bar.filter.favoritesOnly
                enabled: bar.ready
                onActivated: bar.filter.toggleFavorites()
                onActiveFocusChanged: if (activeFocus) bar.reveal(this)
            }
            FilterChip {
                objectName: "filterChipPrivate"
                iconName: "key"
                text: L10n.localizations.filterPrivateLinks
                selected: bar.ready && bar.privateOnly.enabled
                enabled: bar.ready
                onActivated: bar.privateOnly.toggle()
                onActiveFocusChanged: if (activeFocus) bar.reveal(this)
            }
            FilterChip {
                objectName: "filterChipFiles"
                iconName: "file"
                text: L10n.localizations.filterFileCaptures
                selected: bar.ready && bar.filesOnly.enabled
                enabled: bar.ready
                onActivated: bar.filesOnly.toggle()
                onActiveFocusChanged: if (activeFocus) bar.reveal(this)
            }
            Repeater {
                model: bar.categoryChips
                // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate
                // is made in this file's context, where they resolve.
                // qmllint disable unqualified
                delegate: FilterChip {
                    required property var modelData

                    objectName: "filterChipCategory_" + modelData.id
                    text: modelData.label
                    selected: modelData.selected
                    onActivated: bar.filter.setCategoryId(modelData.selected ? "" : modelData.id)
                    onActiveFocusChanged: if (activeFocus) bar.reveal(this)
                }
                // qmllint enable unqualified
            }
            FilterChip {
                objectName: "filterChipTags"
                iconName: "tag"
                text: bar.selectedTagName.length > 0 ? bar.selectedTagName : L10n.localizations.filterSectionTags
                selected: bar.selectedTagName.length > 0
                enabled: bar.ready
                onActivated: tagSheet.open()
                onActiveFocusChanged: if (activeFocus) bar.reveal(this)
            }
        }
    }

    TagCloudSheet {
        id: tagSheet
    }
}
