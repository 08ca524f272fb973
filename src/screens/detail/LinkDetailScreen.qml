import QtQuick
import QtQuick.Controls
import Quorvelin

// One saved entry by its id ("/link/:id"): a loading, error or not-found page while there is no
// entry, else the hero band and the content body. The pages cross-fade; the entry is read again
// every 2 s while its processing is unfinished (the detail state keeps that timer).
Page {
    id: screen

    property routeMatch route

    // The route's and the entry's fields, as plain values.
    readonly property var params: route.params
    readonly property var entry: view ? view.entry : ({})
    readonly property string linkId: params.id || ""
    readonly property LinkDetailView view: AppState.linkDetailView(screen, linkId)
    readonly property int page: view ? view.page : LinkDetailView.Loading
    // The window's title names the entry shown (the screen has no bar of its own to take it from).
    // A title made from the address is shown as the address, its host's end within the width the
    // title bar gives it beside the application's name and the window's buttons.
    readonly property string screenTitle: page === LinkDetailView.Data
                                          ? CardRules.fitTitle(entry.title || "", entry.url || "", Qt.application.font,
                                                               Math.max(1, screen.width - 200))
                                          : ""

    objectName: "linkDetailScreen"
    padding: 0

    // The address of the page on screen, so the clipboard offer leaves it alone.
    Connections {
        target: screen.view
        function onChanged() { screen.publishAddress() }
    }
    property int addressClaim: -1
    function publishAddress() {
        const notifier = AppState.openLinkUrl
        if (!notifier || !view || page !== LinkDetailView.Data)
            return
        if (addressClaim < 0)
            addressClaim = notifier.claim()
        notifier.setUrl(addressClaim, (screen.entry.url || "").trim())
    }

    function say(text: string) {
        if (text.length > 0 && AppState.messenger)
            AppState.messenger.showText(text)
    }
    function goBack() {
        const router = Navigation.router
        if (router.canPop)
            router.pop()
        else
            router.go("/")
    }
    function edit() {
        Navigation.router.push("/link/" + encodeURIComponent(linkId) + "/edit")
    }
    function openEntry() {
        view.openAsync(L10n.localizations).then(result => {
            if (result.ok)
                screen.say(result.value)
        })
    }
    function openAddress(url: string, copyOtherwise: bool) {
        view.openAddressAsync(url, copyOtherwise).then(result => {
            if (!result.ok)
                return
            if (result.value === LinkDetailView.Copied) {
                if (AppState.messenger)
                    AppState.messenger.showShortText(L10n.localizations.snackbarCopiedToClipboard)
            }
            else if (result.value === LinkDetailView.Failed)
                screen.say(L10n.localizations.snackbarCouldNotOpenLink)
        })
    }
    function share() {
        shareFlow.offer(linkId, AppState.linkShare.choicesOf(L10n.localizations, view.detail), false)
    }
    function showMoreMenu() {
        const entries = []
        if ((screen.entry.url || "").length > 0)
            entries.push({ label: L10n.localizations.linkShareModeLinkTitle, icon: "copy", action: () => screen.view.copyUrl() })
        if (view.canReProcess)
            entries.push({ label: L10n.localizations.duplicateDialogReprocess, icon: "refresh-cw", action: () => screen.reProcess() })
        if (entries.length === 0)
            return
        moreMenu.entries = entries
        // At its button: the menu's right edge on the button's, its top just below it.
        const button = hero.moreAnchor
        moreMenu.openAt(button.mapToGlobal(button.width - moreMenu.width, button.height + 4))
    }
    // Runs `then` once the user confirms; a cancel or a dismissal does nothing.
    function confirm(title: string, content: string, confirmLabel: string, destructive: bool, then) {
        Adaptive.showConfirmDialog(screen, title, content, L10n.localizations.dialogCancel, confirmLabel, destructive)
            .then(answer => {
                if (answer === true)
                    then()
            })
    }
    function reProcess() {
        // A private entry is not sent (unless private data may be processed): nothing to ask.
        if (screen.view.keptOutOfAi()) {
            screen.say(L10n.localizations.privateNotSentToAi)
            return
        }
        confirm(L10n.localizations.duplicateDialogReprocess, L10n.localizations.dialogReProcessContent,
                L10n.localizations.duplicateDialogReprocess, false, () => {
            // The run's consent question first (asked only while nothing is stored); its answer
            // acts only while this screen is there.
            const life = screen.life
            AppState.aiConsentGate.ensureAsync().then(consent => {
                if (!life.onScreen || !consent.ok || !consent.value)
                    return
                screen.view.reProcessAsync().then(result => {
                    screen.say(result.ok && result.value ? L10n.localizations.detailReProcessSuccess
                                                         : L10n.localizations.detailReProcessFailed)
                })
            })
        })
    }
    function deleteLink() {
        confirm(L10n.localizations.dialogDeleteLinkTitle, L10n.localizations.dialogDeleteLinkContent,
                L10n.localizations.dialogDelete, true, () => {
            screen.view.deleteLinkAsync().then(result => {
                if (result.ok && result.value)
                    screen.goBack()
                else
                    screen.say(L10n.localizations.snackbarCouldNotDeleteLink)
            })
        })
    }
    // The read-aloud bar over the bottom edge; closing it marks the entry read.
    property bool showReader: false
    property bool readerPreparing: false
    function showReadAloudBar() {
        showReader = true
    }

    // Outlives the screen: an answer may come after the screen has gone.
    readonly property var life: ({ onScreen: true })
    Component.onDestruction: life.onScreen = false

    Keys.onEscapePressed: goBack()

    // ---- the four pages ----
    Item {
        objectName: "detail-loading"
        anchors.fill: parent
        opacity: screen.page === LinkDetailView.Loading ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
        AppBar {
            id: loadingBar
            width: parent.width
            onBackRequested: screen.goBack()
        }
        LoadingIndicator {
            anchors.top: loadingBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            message: L10n.localizations.detailLoadingMessage
        }
    }
    Item {
        objectName: "detail-error"
        anchors.fill: parent
        opacity: screen.page === LinkDetailView.Error ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
        AppBar {
            id: errorBar
            width: parent.width
            onBackRequested: screen.goBack()
        }
        ErrorDisplay {
            objectName: "detailErrorDisplay"
            anchors.top: errorBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            message: screen.view ? screen.view.detail.errorText : ""
            onRetry: screen.view.detail.invalidate()
        }
    }
    Item {
        objectName: "detail-not-found"
        anchors.fill: parent
        opacity: screen.page === LinkDetailView.NotFound ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
        AppBar {
            id: notFoundBar
            width: parent.width
            onBackRequested: screen.goBack()
        }
        EmptyState {
            objectName: "detailNotFound"
            anchors.top: notFoundBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            iconName: "unlink"
            message: L10n.localizations.detailNotFoundMessage
        }
    }
    Flickable {
        id: dataPage
        objectName: "detail-data"
        anchors.fill: parent
        opacity: screen.page === LinkDetailView.Data ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            width: dataPage.width
            DetailHeroBand {
                id: hero
                width: parent.width
                height: 150
                view: screen.view
                readAloudOffered: screen.view ? screen.view.readAloudOffered : false
                readAloudBusy: screen.readerPreparing
                onBackRequested: screen.goBack()
                onShareRequested: screen.share()
                onMoreRequested: screen.showMoreMenu()
                onReadAloudRequested: screen.showReadAloudBar()
            }
            Item {
                width: 1
                height: 20
            }
            DetailContentBody {
                x: 20
                width: Math.min(parent.width - 40, 880)
                view: screen.view
                visible: screen.page === LinkDetailView.Data
                onOpenRequested: screen.openEntry()
                onEditRequested: screen.edit()
                onDeleteRequested: screen.deleteLink()
                onShareRequested: screen.share()
                onReProcessRequested: screen.reProcess()
                onAddressActivated: (url, copyOtherwise) => screen.openAddress(url, copyOtherwise)
            }
        }
    }

    AdaptiveContextMenu {
        id: moreMenu
        objectName: "detailMoreMenu"
    }
    LinkShareFlow {
        id: shareFlow
    }

    // The read-aloud bar, made with the entry's id when it is asked for and dropped when closed.
    Loader {
        id: readerSlot
        objectName: "detailReaderSlot"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        onLoaded: {
            const bar = item as ReaderBar
            bar.closed.connect(screen.closeReader)
            bar.cloudPreparingChanged.connect(preparing => screen.readerPreparing = preparing)
        }
    }
    onShowReaderChanged: {
        if (showReader) {
            // What the screen shows: a translation's texts in its language, else the entry.
            const inputs = view ? view.readAloudInputs() : ({ source: "original", fallbackLocale: "",
                                                             overlayLocale: "", overrides: {} })
            readerSlot.setSource(Qt.resolvedUrl("ReaderBar.qml"), {
                linkId: linkId,
                source: inputs.source,
                fallbackLocale: inputs.fallbackLocale,
                overlayLocale: inputs.overlayLocale,
                overrides: inputs.overrides
            })
        } else {
            readerSlot.source = ""
        }
    }
    function closeReader() {
        showReader = false
        readerPreparing = false
        if (view)
            view.markReadAsync()
    }
}
