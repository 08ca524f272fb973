pragma Singleton
import QtQml

// Where each screen the router names lives. A screen takes the route it was opened for as its
// `route` property (a routeMatch). Screens not built yet show the placeholder under their name.
QtObject {
    readonly property var screens: ({
        SyncConflictsScreen: Qt.resolvedUrl("SyncConflictsScreen.qml"),
        FilterScreen: Qt.resolvedUrl("FilterScreen.qml"),
        SearchScreen: Qt.resolvedUrl("SearchScreen.qml"),
        CategoryManagementScreen: Qt.resolvedUrl("CategoryManagementScreen.qml"),
        HomeScreen: Qt.resolvedUrl("HomeScreen.qml")
    })

    function source(screen: string): url {
        const built = screens[screen]
        return built ? built : Qt.resolvedUrl("PlaceholderScreen.qml")
    }
}
