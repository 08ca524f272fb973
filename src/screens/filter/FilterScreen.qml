import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The full filter editor of the home list: favourites, private entries, content type, a category
// and a tag, each searchable. Every control changes the list state at once, so the list behind is
// already filtered when the screen closes; Apply only closes it. Reached through "/filter".
Page {
    id: screen

    property routeMatch route

    readonly property LinkFilterNotifier filter: AppState.linkFilter
    // Held untyped: the linter of Qt 6.4 does not see the members these list and switch classes inherit.
    readonly property var privateOnly: AppState.privateLinksFilter
    readonly property var categories: AppState.categoryList
    readonly property var tags: AppState.tagList
    readonly property bool ready: filter !== null && privateOnly !== null
    readonly property int activeCount: ready ? filter.activeFilterCount : 0

    objectName: "filterScreen"


    function close() {
        if (Navigation.router && Navigation.router.canPop)
            Navigation.router.pop()
    }

    header: AppBar {
        title: L10n.localizations.filterTitle
        scrolledUnder: !body.atYBeginning

        Button {
            objectName: "filterResetAll"
            flat: true
            enabled: screen.ready
            text: L10n.localizations.filterResetAll
            Look.accent: Theme.colors.error
            onClicked: FilterRules.resetAll(screen.filter, screen.privateOnly, AppState.linkSort)
        }
    }

    Flickable {
        id: body
        objectName: "filterBody"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: Math.max(0, (body.width - width) / 2)
            y: 8
            width: Math.min(body.width, 720)
            spacing: 0

            SettingsSwitchTile {
                objectName: "filterFavoritesSwitch"
                Layout.fillWidth: true
                title: L10n.localizations.filterFavoritesOnly
                value: screen.ready && screen.filter.favoritesOnly
                changeable: screen.ready
                onChangeRequested: screen.filter.toggleFavorites()
            }
            SettingsSwitchTile {
                objectName: "filterPrivateSwitch"
                Layout.fillWidth: true
                title: L10n.localizations.filterPrivateLinksOnly
                value: screen.ready && screen.privateOnly.enabled
                changeable: screen.ready
                onChangeRequested: screen.privateOnly.toggle()
            }
            Divider { Layout.fillWidth: true; Layout.topMargin: 8 }

            FilterSectionTitle { text: L10n.localizations.filterSectionContentType }
            Flow {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 8
                Repeater {
                    model: [
                        { type: "", icon: "list-checks", label: L10n.localizations.filterContentAll },
                        { type: "link", icon: "link", label: L10n.localizations.filterContentLinks },
                        { type: "video", icon: "play", label: L10n.localizations.filterContentVideos },
                        { type: "image", icon: "image", label: L10n.localizations.filterContentImages },
                        { type: "text", icon: "file-text", label: L10n.localizations.filterContentText }
                    ]
                    // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate
                    // is made in this file's context, where they resolve.
                    // qmllint disable unqualified
                    delegate: FilterChip {
                        required property var modelData

                        objectName: "contentTypeChip_" + (modelData.type.length > 0 ? modelData.type : "all")
                        iconName: modelData.icon
                        text: modelData.label
                        selected: screen.ready && screen.filter.contentType === modelData.type
                        enabled: screen.ready
                        onActivated: screen.filter.setContentTypeName(selected ? "" : modelData.type)
                    }
                    // qmllint enable unqualified
                }
            }
            Divider { Layout.fillWidth: true; Layout.topMargin: 16 }

            FilterSectionTitle { text: L10n.localizations.filterSectionCategory }
            FilterCategorySection {
                Layout.fillWidth: true
                filter: screen.filter
                categories: screen.categories
            }
            Divider { Layout.fillWidth: true; Layout.topMargin: 16 }

            FilterSectionTitle { text: L10n.localizations.filterSectionTags }
            FilterTagSection {
                Layout.fillWidth: true
                filter: screen.filter
                tags: screen.tags
            }

            Button {
                objectName: "filterApply"
                Layout.fillWidth: true
                Layout.topMargin: 24
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                icon.source: Theme.iconSource("check")
                text: L10n.localizations.filterApplyButton
                onClicked: screen.close()
            }
            Label {
                objectName: "filterActiveCount"
                Layout.fillWidth: true
                Layout.topMargin: 12
                visible: screen.activeCount > 0
                horizontalAlignment: Text.AlignHCenter
                color: Theme.appColors.mutedText
                text: visible ? FilterRules.activeFilterText(L10n.localizations, screen.activeCount) : ""
            }
        }
    }
}
