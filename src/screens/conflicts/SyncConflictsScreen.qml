import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The conflicts the server leaves to the user, each with the choice between the version on this
// device and the one on the server. Reached through "/sync/conflicts" only.
Page {
    id: screen

    property routeMatch route

    objectName: "syncConflictsScreen"

    header: AppBar {
        title: L10n.localizations.syncConflictsTitle
    }

    // Rows stay on screen while the list is fetched again; a failed fetch shows its error instead.
    readonly property string body: {
        const conflicts = AppState.syncConflicts
        if (!conflicts)
            return "loading"
        if (conflicts.hasError)
            return "error"
        if (!conflicts.hasValue)
            return "loading"
        return conflicts.count === 0 ? "empty" : "list"
    }
    readonly property string loadError: {
        const conflicts = AppState.syncConflicts
        return conflicts && conflicts.hasError ? conflicts.errorText : ""
    }

    BusyIndicator {
        objectName: "conflictsLoading"
        anchors.centerIn: parent
        visible: screen.body === "loading"
        running: visible
    }

    Label {
        objectName: "conflictsError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        visible: screen.body === "error"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.colors.error
        text: visible ? L10n.localizations.syncConflictsLoadError(screen.loadError) : ""
    }

    ColumnLayout {
        objectName: "conflictsEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: screen.body === "empty"
        spacing: 8

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            iconName: "circle-check-big"
            size: 64
            color: Theme.appColors.success
        }
        Label {
            objectName: "conflictsEmptyTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            Look.typography: Theme.textTheme.titleLarge
            text: L10n.localizations.syncConflictsEmptyTitle
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.appColors.mutedText
            text: L10n.localizations.syncConflictsEmptySubtitle
        }
    }

    ListView {
        id: list

        objectName: "conflictsList"
        anchors.fill: parent
        visible: screen.body === "list"
        clip: true
        model: visible ? AppState.syncConflicts : null
        boundsBehavior: Flickable.StopAtBounds

        delegate: SyncConflictTile {
            required property int index
            required property var model

            width: ListView.view.width
            conflictId: model.id
            entityType: model.entityType
            localTitle: model.localTitle
            remoteTitle: model.remoteTitle
            localUrl: typeof model.localVersion.url === "string" ? model.localVersion.url : ""
            remoteUrl: typeof model.remoteVersion.url === "string" ? model.remoteVersion.url : ""
            showDivider: index < ListView.view.count - 1
        }
    }
}
