pragma Singleton
import QtQml

// Where each screen the router names lives. A screen takes the route it was opened for as its
// `route` property (a routeMatch). A name with no screen is a fault of the route table: it fails
// loudly instead of showing an empty page.
QtObject {
    readonly property var screens: ({
        SyncConflictsScreen: Qt.resolvedUrl("SyncConflictsScreen.qml"),
        FilterScreen: Qt.resolvedUrl("FilterScreen.qml"),
        SearchScreen: Qt.resolvedUrl("SearchScreen.qml"),
        CategoryManagementScreen: Qt.resolvedUrl("CategoryManagementScreen.qml"),
        TeamSettingsScreen: Qt.resolvedUrl("TeamSettingsScreen.qml"),
        CreateTeamScreen: Qt.resolvedUrl("CreateTeamScreen.qml"),
        InviteAcceptanceScreen: Qt.resolvedUrl("InviteAcceptanceScreen.qml"),
        LinkEditorScreen: Qt.resolvedUrl("LinkEditorScreen.qml"),
        LinkDetailScreen: Qt.resolvedUrl("LinkDetailScreen.qml"),
        SettingsScreen: Qt.resolvedUrl("SettingsScreen.qml"),
        LinksExportImportScreen: Qt.resolvedUrl("LinksExportImportScreen.qml"),
        LocalDevDiagLogScreen: Qt.resolvedUrl("LocalDevDiagLogScreen.qml"),
        AuthScreen: Qt.resolvedUrl("AuthScreen.qml"),
        ProfileScreen: Qt.resolvedUrl("ProfileScreen.qml"),
        AccountHubScreen: Qt.resolvedUrl("AccountHubScreen.qml"),
        AccountLinkInfoScreen: Qt.resolvedUrl("AccountLinkInfoScreen.qml"),
        AccountLinkConfirmScreen: Qt.resolvedUrl("AccountLinkConfirmScreen.qml"),
        AccountLinkProgressScreen: Qt.resolvedUrl("AccountLinkProgressScreen.qml"),
        DevicePairingScreen: Qt.resolvedUrl("DevicePairingScreen.qml"),
        HomeScreen: Qt.resolvedUrl("HomeScreen.qml")
    })

    function source(screen: string): url {
        const built = screens[screen]
        if (!built)
            throw new Error("No screen is named " + screen)
        return built
    }
}
