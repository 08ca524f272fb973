import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The full-page search over the saved entries: the field in the bar is the shared search query
// (the home screen's inline search reads the same), the results are those of the list scope and
// the two switches, newest created first, 300 ms after the last change. Reached through "/search".
Page {
    id: screen

    property routeMatch route

    readonly property SearchQueryNotifier query: AppState.searchQuery
    // Held untyped: the linter of Qt 6.4 does not see the members these list and switch classes inherit.
    readonly property var results: AppState.searchResults
    readonly property string queryText: query ? query.query : ""
    readonly property var viewModeState: AppState.viewMode
    readonly property int viewMode: viewModeState ? viewModeState.mode : 1
    readonly property string body: {
        if (queryText.trim().length === 0)
            return "prompt"
        if (!results || results.loading)
            return "loading"
        if (results.hasError)
            return "error"
        return results.count === 0 ? "empty" : "list"
    }

    objectName: "searchScreen"

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4

            ToolButton {
                objectName: "appBarBack"
                visible: Navigation.router !== null && Navigation.router.canPop
                icon.source: Theme.iconSource("arrow-left")
                text: L10n.localizations.navigationBack
                display: AbstractButton.IconOnly
                ToolTip.text: DesktopTexts.withShortcut(text, DesktopTexts.back)
                onClicked: Navigation.router.pop()
            }
            TextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                focus: true
                maximumLength: 200
                leftPadding: 8
                placeholderText: L10n.localizations.searchFieldHint
                Accessible.name: L10n.localizations.searchSemanticLabel
                background: Item {}
                onTextEdited: {
                    if (screen.query)
                        screen.query.query = text
                }
                Component.onCompleted: {
                    text = screen.queryText
                    forceActiveFocus()
                }
            }
            ToolButton {
                objectName: "searchClear"
                visible: screen.queryText.length > 0
                icon.source: Theme.iconSource("x")
                text: L10n.localizations.clearSearchTooltip
                display: AbstractButton.IconOnly
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: {
                    field.clear()
                    screen.query.clear()
                    field.forceActiveFocus()
                }
            }
        }
    }

    // Each state is its own child; a change of state cross-fades.
    component Faded: Item {
        required property string shownIn
        property string current
        anchors.fill: parent
        opacity: current === shownIn ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    EmptyState {
        objectName: "searchPrompt"
        anchors.fill: parent
        visible: screen.body === "prompt"
        iconName: "search"
        message: L10n.localizations.searchPromptEmpty
    }
    Faded {
        shownIn: "loading"
        current: screen.body
        LoadingIndicator {
            objectName: "searchLoading"
            anchors.centerIn: parent
            width: Math.min(parent.width, 320)
            message: L10n.localizations.searchLoadingMessage
        }
    }
    Faded {
        shownIn: "error"
        current: screen.body
        ErrorDisplay {
            objectName: "searchError"
            anchors.fill: parent
            message: L10n.localizations.searchErrorMessage
            onRetry: screen.results.reload()
        }
    }
    Faded {
        shownIn: "empty"
        current: screen.body
        EmptyState {
            objectName: "searchEmpty"
            anchors.fill: parent
            iconName: "search-x"
            message: L10n.localizations.searchNoResults
        }
    }
    Faded {
        shownIn: "list"
        current: screen.body
        WindowedLinkList {
            objectName: "searchResults"
            anchors.fill: parent
            bottomMargin: 4
            links: screen.results
            viewMode: screen.viewMode
            longPressEnabled: false
            cardNamePrefix: "searchResult_"
            consentGranted: AppState.aiConsent !== null && AppState.aiConsent.granted
            // As on the home and detail screens: the application mode, offline until its first value.
            offline: AppState.offline
            onLinkTapped: id => Navigation.router.push(Navigation.router.namedLocation("link-detail", { id: id }))
        }
    }
}
