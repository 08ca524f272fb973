import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The start screen ("/"): the entries of the active workspace in the chosen layout, with the
// inline search, the update banner, the sync line and the workspace footer; over it the read-aloud
// bar and the clipboard prompt, and the add button.
Page {
    id: screen

    property routeMatch route

    property bool searchOpen: false
    property string searchText: ""
    // The entry whose read-aloud bar shows ({id, title}), or null.
    property var readerLink: null
    onReaderLinkChanged: {
        if (readerLink)
            readerSlot.setSource(Qt.resolvedUrl("ReaderBar.qml"), { linkId: readerLink.id })
        else
            readerSlot.source = ""
    }
    // 0 → 1 while the search bar opens.
    property real searchProgress: 0

    readonly property int viewMode: screen.home.viewMode
    readonly property bool searchActive: searchOpen && searchText.trim().length > 0
    readonly property LinkRowsModel shownList: searchActive ? AppState.searchResults : AppState.linkList
    // Which view the list area shows: skeleton, error, list-<mode>, search-empty or empty.
    readonly property string viewKey: {
        const list = shownList
        if (list === null)
            return "skeleton"
        if (list.hasError)
            return "error"
        // A search that runs shows that it runs: never the results of the query before it, nor
        // "no results" before it has any.
        if (!list.hasValue || (searchActive && list.loading))
            return "skeleton"
        if (list.count > 0)
            return "list-" + viewMode
        return searchActive ? "search-empty" : "empty"
    }
    readonly property bool guestMode: AppState.auth !== null && AppState.auth.isGuest

    objectName: "homeScreen"

    // The list held the keys when the search opened: closing the search gives them back to it.
    property bool listHadKeys: false

    function toggleSearch() {
        searchOpen = !searchOpen
        if (searchOpen) {
            const list = shownListView()
            listHadKeys = list !== null && list.activeFocus
            searchAnimation.to = 1
            searchAnimation.restart()
            searchField.forceActiveFocus()
        } else {
            searchAnimation.to = 0
            searchAnimation.restart()
            searchField.clear()
            searchText = ""
            AppState.searchQuery.clear()
            // The link list shows again where it stood (HomeScreenController.comeBackToListPlace).
            const list = listHadKeys ? shownListView() : null
            listHadKeys = false
            if (list)
                list.forceActiveFocus(Qt.OtherFocusReason)
            else
                screen.forceActiveFocus()
        }
    }

    // The list the list area shows in front, if it shows one.
    function shownListView(): WindowedLinkList {
        const front = listArea.frontIsA ? viewA : viewB
        return front.item as WindowedLinkList
    }

    // Ctrl+F: the inline search opens, or takes the focus back when it is open.
    function openSearch() {
        if (!searchOpen)
            toggleSearch()
        else
            searchField.forceActiveFocus()
    }

    // Escape closes the open search, as its button does: from the field and from its results
    // alike, so it is taken here, where the keys of everything on the screen arrive unhandled.
    Keys.onEscapePressed: event => {
        if (screen.searchOpen)
            screen.toggleSearch()
        else
            event.accepted = false
    }

    // On top again (an entry's page closed): the list that holds the keys shows its current card
    // whole and clear of the add button, as its cards stand now (while the screen was covered they
    // may have changed, the entry the list stood on deleted).
    StackView.onActivated: {
        screen.home.shownAgain()
        const list = shownListView()
        if (list && list.activeFocus)
            list.showCurrent()
    }

    Shortcut {
        objectName: "homeNewEntryShortcut"
        sequence: "Ctrl+N"
        enabled: screen.StackView.status === StackView.Active
        onActivated: screen.home.openAddLink()
    }
    Shortcut {
        objectName: "homeSearchShortcut"
        sequence: "Ctrl+F"
        enabled: screen.StackView.status === StackView.Active
        onActivated: screen.openSearch()
    }

    function onLongPress(link: var, globalPosition: point) {
        if (screen.home.readsAloud(link.sourceType || "", link.description || "", link.summary || ""))
            readerLink = { id: link.id, title: link.title || "" }
        else
            showContextMenu(link, globalPosition)
    }

    function showContextMenu(link: var, globalPosition: point) {
        const id = link.id
        const url = link.url || ""
        const title = link.title || ""
        const favourite = link.isFavorite === true
        const entries = []
        if (url.length > 0)
            entries.push({ label: L10n.localizations.homeContextMenuOpen, icon: "external-link",
                           action: () => screen.home.openInBrowser(url) })
        entries.push({ label: L10n.localizations.homeContextMenuShare, icon: "share-2",
                       action: byKeys => screen.share(id, byKeys) })
        entries.push({ label: L10n.localizations.homeContextMenuEdit, icon: "pencil",
                       action: () => screen.home.editLink(id) })
        entries.push({ label: favourite ? L10n.localizations.homeContextMenuUnfavorite
                                        : L10n.localizations.homeContextMenuFavorite,
                       icon: favourite ? "heart-filled" : "heart",
                       action: () => screen.home.toggleFavorite(id) })
        Adaptive.showContextMenu(screen, entries, globalPosition)
    }

    readonly property HomeScreenController home: AppState.homeScreen(screen)
    Binding {
        target: screen.home
        property: "localizations"
        value: L10n.localizations
    }
    Binding {
        target: screen.home
        property: "searchActive"
        value: screen.searchActive
    }
    Connections {
        target: screen.home
        function onNavigate(location: string, extra: var) { Navigation.router.push(location, extra) }
    }

    NumberAnimation {
        id: searchAnimation
        target: screen
        property: "searchProgress"
        duration: 250
    }

    header: HomeAppBar {
        title: screen.home.appTitle
        count: screen.home.linkCount
        countKnown: screen.home.linkCountKnown
        filterActive: screen.home.filterActive
        searchOpen: screen.searchOpen
        viewMode: screen.viewMode
        showBack: screen.home.shareReturnPending
        onBackRequested: screen.home.returnToSharingApp()
        onFilterRequested: screen.home.openRoute("/filter")
        onSearchRequested: screen.toggleSearch()
        onViewModeChosen: mode => screen.home.setViewMode(mode)
        onAccountRequested: screen.home.openRoute("/account")
        onSettingsRequested: screen.home.openRoute("/settings")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppUpdateBanner {
            Layout.fillWidth: true
            controller: screen.home
        }

        // The inline search: its height follows the animation with an ease-out curve, its
        // opacity with an ease-in curve.
        Item {
            objectName: "homeSearchBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 64 * (1 - Math.pow(1 - screen.searchProgress, 3))
            visible: screen.searchProgress > 0
            opacity: screen.searchProgress * screen.searchProgress
            clip: true

            SearchBar {
                id: searchField
                objectName: "homeSearchField"
                x: 16
                y: 8
                width: parent.width - 32
                maximumLength: 200
                placeholderText: L10n.localizations.homeSearchHint
                leftPadding: 44
                rightPadding: clearButton.visible ? 40 : 16
                enabled: screen.searchOpen
                Accessible.name: L10n.localizations.homeSearchHint
                // The query first: once the search shows, its results already know they run.
                onTextEdited: {
                    AppState.searchQuery.query = text
                    screen.searchText = text
                }

                AppIcon {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "search"
                    size: 18
                    color: Theme.colors.onSurfaceVariant
                }
                ToolButton {
                    id: clearButton
                    objectName: "homeSearchClear"
                    visible: searchField.text.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    icon.source: Theme.iconSource("x")
                    icon.width: 16
                    icon.height: 16
                    text: L10n.localizations.clearSearchTooltip
                    display: AbstractButton.IconOnly
                    onClicked: {
                        searchField.clear()
                        screen.searchText = ""
                        AppState.searchQuery.query = ""
                        searchField.forceActiveFocus()
                    }
                }
            }
        }

        // The filter bar, between the search and the sync line, at its own height.
        FilterBar {
            Layout.fillWidth: true
        }

        SyncProgressLine {
            Layout.fillWidth: true
            refreshing: screen.home.refreshing
        }

        // The list area: one view at a time, cross-fading over 300 ms to the next whenever the view
        // (or the layout) changes.
        Item {
            id: listArea
            objectName: "homeListArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            property string shownKey: ""
            property bool frontIsA: true

            function componentFor(key: string): Component {
                if (key === "error")
                    return errorView
                if (key === "search-empty")
                    return searchEmptyView
                if (key === "empty")
                    return emptyView
                if (key.startsWith("list-"))
                    return listView
                return skeletonView
            }
            function show(key: string) {
                if (key === shownKey)
                    return
                shownKey = key
                const incoming = frontIsA ? viewB : viewA
                const outgoing = frontIsA ? viewA : viewB
                frontIsA = !frontIsA
                incoming.key = key
                incoming.sourceComponent = componentFor(key)
                incoming.z = 1
                outgoing.z = 0
                fadeIn.target = incoming
                fadeOut.target = outgoing
                fadeIn.restart()
                fadeOut.restart()
            }

            Component.onCompleted: show(screen.viewKey)
            Connections {
                target: screen
                function onViewKeyChanged() { listArea.show(screen.viewKey) }
            }

            NumberAnimation { id: fadeIn; property: "opacity"; from: 0; to: 1; duration: 300 }
            NumberAnimation {
                id: fadeOut
                property: "opacity"
                to: 0
                duration: 300
                onFinished: {
                    const loader = target as Loader
                    if (loader && loader.opacity === 0)
                        loader.sourceComponent = null
                }
            }

            Loader {
                id: viewA
                property string key
                objectName: "homeView_" + key
                anchors.fill: parent
                visible: opacity > 0
                onLoaded: screen.wireView(item)
            }
            Loader {
                id: viewB
                property string key
                objectName: "homeView_" + key
                anchors.fill: parent
                opacity: 0
                visible: opacity > 0
                onLoaded: screen.wireView(item)
            }
        }

        WorkspaceListFooter {
            Layout.fillWidth: true
            guestMode: screen.guestMode
            workspace: AppState.activeWorkspace !== null && AppState.activeWorkspace.workspaceId.length > 0
                       ? { id: AppState.activeWorkspace.workspaceId, name: AppState.activeWorkspace.workspaceName,
                           kind: AppState.activeWorkspace.isTeam ? "team" : "personal" }
                       : null
            onSwitchRequested: switcher.show()
        }
    }

    // The list area's views. Each is made bare and wired to the screen once loaded (wireView).
    Component {
        id: skeletonView
        LinkListSkeleton {
            objectName: "homeSkeleton"
            count: 4
        }
    }
    Component {
        id: errorView
        ErrorDisplay {
            objectName: "homeError"
        }
    }
    Component {
        id: listView
        WindowedLinkList {
            consentGranted: AppState.aiConsent !== null && AppState.aiConsent.granted
            // The application mode, not the raw connection: offline until its first value.
            offline: AppState.offline
        }
    }
    Component {
        id: searchEmptyView
        PullableView {
            EmptyState {
                objectName: "homeSearchEmpty"
                width: parent.width
                height: Math.max(implicitHeight, parent.height)
                iconName: "search-x"
                message: L10n.localizations.homeSearchEmptyState
            }
        }
    }
    Component {
        id: emptyView
        PullableView {
            id: pullable
            HomeShareEmptyState {
                width: parent.width
                height: Math.max(implicitHeight, parent.height)
                onPasteRequested: pullable.controller.openAddLink()
                onHelpRequested: pullable.controller.openShareHelp()
            }
        }
    }

    function wireView(view: Item) {
        const list = view as WindowedLinkList
        if (list) {
            list.controller = screen.home
            list.links = Qt.binding(() => screen.shownList)
            list.viewMode = Qt.binding(() => screen.viewMode)
            list.linkTapped.connect(id => screen.home.openLink(id))
            // The entry opened from the list was deleted on its page (the list hears of no other
            // removal so): back on the list, the keys are on the entry that took its place (not
            // where they were before the entry opened).
            list.currentEntryDeleted.connect(id => {
                if (searchField.activeFocus)
                    return
                // The list, and its loader within the screen: the screen's keys go to them when it
                // shows again (or at once when it shows).
                list.focus = true
                list.parent.focus = true
            })
            list.linkLongPressed.connect((link, position) => screen.onLongPress(link, position))
            list.contextMenuRequested.connect((link, position) => screen.showContextMenu(link, position))
            return
        }
        const pullable = view as PullableView
        if (pullable) {
            pullable.controller = screen.home
            return
        }
        const skeleton = view as LinkListSkeleton
        if (skeleton) {
            skeleton.viewMode = Qt.binding(() => screen.viewMode)
            return
        }
        const error = view as ErrorDisplay
        if (error) {
            error.message = Qt.binding(() => screen.shownList !== null ? screen.shownList.errorText : "")
            error.retry.connect(() => screen.home.retry())
        }
    }

    // Along the bottom, over the column: the read-aloud bar, and above it the clipboard prompt.
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        z: 2

        Loader {
            id: promptLoader
            width: parent.width
            active: AppState.clipboard !== null && AppState.clipboard.hasOffer
            sourceComponent: ClipboardPrompt {
                offerType: AppState.clipboard.offerType
                offerUrl: AppState.clipboard.offerUrl
                offerText: AppState.clipboard.offerText
                onDismissed: AppState.clipboard.dismiss()
            }
            onLoaded: {
                const prompt = item as ClipboardPrompt
                prompt.accepted.connect(() => screen.home.acceptClipboard())
                prompt.controller = screen.home
            }
        }
        // The read-aloud bar of the entry asked for, made anew for each entry and dropped when
        // closed (which marks the entry read).
        Loader {
            id: readerSlot
            objectName: "homeReaderSlot"
            width: parent.width
            onLoaded: {
                const bar = item as ReaderBar
                bar.closed.connect(() => {
                    const id = bar.linkId
                    screen.readerLink = null
                    screen.home.markRead(id)
                })
            }
        }
    }

    RoundButton {
        id: addButton
        objectName: "homeAddButton"
        z: 1
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 + (screen.guestMode ? 0 : 48)
        width: 56
        height: 56
        radius: 16
        icon.source: Theme.iconSource("plus")
        icon.color: Theme.colors.onPrimaryContainer
        text: L10n.localizations.homeAddLinkTooltip
        display: AbstractButton.IconOnly
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: DesktopTexts.withShortcut(text, DesktopTexts.newEntry)
        Keys.onReturnPressed: addButton.clicked()
        Keys.onEnterPressed: addButton.clicked()
        background: Rectangle {
            radius: 16
            color: addButton.down ? Qt.darker(Theme.colors.primaryContainer, 1.1) : Theme.colors.primaryContainer
            border.width: addButton.visualFocus ? 2 : 0
            border.color: Theme.colors.primary
        }
        onClicked: screen.home.openAddLink()
    }

    WorkspaceSwitcher {
        id: switcher
    }

    // Sharing an entry: one way goes at once, several are offered in the "Share as" sheet.
    // From the card's menu chosen by keys, the sheet shows its focus as one opened from a focused
    // button does.
    function share(linkId: string, byKeys: bool) {
        shareFlow.share(linkId, byKeys === true)
    }
    LinkShareFlow {
        id: shareFlow
    }
}
