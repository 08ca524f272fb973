import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// One conflict of the sync-conflicts screen: the kind of record, the two versions side by side,
// and the choice between them. The tile shows a progress indicator instead of the buttons while
// its choice is on its way; a failure brings the buttons back and says why in a snack bar.
Item {
    id: tile

    property string conflictId
    property string entityType
    property string localTitle
    property string remoteTitle
    // The versions' addresses (empty for what has none): a title made from one reads as it.
    property string localUrl
    property string remoteUrl
    property bool showDivider: false
    // While the choice is on its way to the server.
    property bool resolving: false
    // Outlives the tile: the answer to a choice may come after the tile left the screen.
    readonly property var life: ({ onScreen: true })

    objectName: "conflictTile_" + conflictId
    implicitHeight: content.implicitHeight + 32

    function resolve(resolution: string) {
        const life = tile.life
        tile.resolving = true
        AppState.conflictActions.resolveConflictAsync(tile.conflictId, resolution).then(result => {
            if (!life.onScreen)
                return
            tile.resolving = false
            const messenger = AppState.messenger
            if (!result.ok && messenger)
                messenger.showText(L10n.localizations.syncConflictResolveFailed(result.errorText))
        })
    }

    Component.onDestruction: life.onScreen = false

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            spacing: 8

            Rectangle {
                implicitWidth: kind.implicitWidth + 12
                implicitHeight: kind.implicitHeight + 4
                radius: 4
                color: Theme.colors.secondaryContainer

                Label {
                    id: kind
                    objectName: "conflictKind"
                    anchors.centerIn: parent
                    Look.typography: Theme.textTheme.labelSmall
                    color: Theme.colors.onSecondaryContainer
                    text: SyncConflictTexts.entityLabel(L10n.localizations, tile.entityType)
                }
            }
            Label {
                Layout.fillWidth: true
                Look.typography: Theme.textTheme.bodySmall
                color: Theme.appColors.mutedText
                elide: Text.ElideRight
                text: L10n.localizations.syncConflictDetected
            }
        }

        RowLayout {
            spacing: 12

            SyncConflictVersionCard {
                objectName: "localVersion"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                accent: Theme.colors.primary
                iconName: "smartphone"
                label: L10n.localizations.syncConflictLocal
                title: tile.localTitle
                url: tile.localUrl
            }
            SyncConflictVersionCard {
                objectName: "remoteVersion"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                accent: Theme.colors.tertiary
                iconName: "cloud"
                label: L10n.localizations.syncConflictRemote
                title: tile.remoteTitle
                url: tile.remoteUrl
            }
        }

        BusyIndicator {
            objectName: "resolving"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 40
            Layout.preferredWidth: 40
            visible: tile.resolving
            running: visible
        }

        RowLayout {
            visible: !tile.resolving
            spacing: 12

            OutlinedButton {
                objectName: "keepLocal"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon.source: Theme.iconSource("smartphone")
                text: L10n.localizations.syncConflictKeepLocal
                onClicked: tile.resolve("local_wins")
            }
            OutlinedButton {
                objectName: "keepRemote"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon.source: Theme.iconSource("cloud")
                text: L10n.localizations.syncConflictKeepRemote
                onClicked: tile.resolve("remote_wins")
            }
        }
    }

    Divider {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        visible: tile.showDivider
    }
}
