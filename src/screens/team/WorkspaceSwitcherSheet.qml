import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The user's workspaces (My Links, then the teams) with their entries and members; a tap makes
// one active. Below: create a team, join one, manage the active team. Ends with
// `followUp("joinTeam")` when the user chose to join a team.
BottomSheet {
    id: sheet

    readonly property TeamActions actions: AppState.teamActions(sheet)

    signal followUp(string what)

    readonly property bool guest: !AppState.auth || AppState.auth.isGuest
    readonly property string userId: AppState.auth ? AppState.auth.currentUserId : ""
    readonly property string personalId: {
        const personal = AppState.personalWorkspace
        return personal && personal.workspaceId.length > 0 ? personal.workspaceId : userId
    }
    readonly property ActiveWorkspace active: AppState.activeWorkspace
    readonly property string activeId: active ? active.workspaceId : ""
    readonly property string activeKind: active && active.isTeam ? "team" : "personal"
    readonly property WorkspacesModel teams: AppState.workspaces
    // The team list's first load is under way (its rows stay while it reloads).
    readonly property bool teamsLoading: teams !== null && teams.loading && !teams.hasValue
    readonly property bool teamsLoaded: teams !== null && teams.hasValue
    property bool scrolledToSelection: false

    objectName: "workspaceSwitcherSheet"
    topPadding: 24
    height: parent ? parent.height * 0.62 : 420
    backgroundColor: Theme.anchoredPanelBackground

    onOpened: {
        scrolledToSelection = false
        scrollTimer.restart()
    }

    // Scrolling waits for the rows to be laid out.
    Timer {
        id: scrollTimer
        interval: 0
        onTriggered: sheet.scrollToSelection()
    }

    function select(workspaceId: string) {
        if (!sheet.actions)
            return
        sheet.actions.switchWorkspaceAsync(workspaceId).then(function(result) {
            if (result.ok)
                sheet.close()
            else if (AppState.messenger)
                AppState.messenger.showText(L10n.localizations.workspaceSwitchFailed)
        })
    }

    function isSelected(rowId: string, rowKind: string): bool {
        return TeamRules.isSelectedWorkspace(rowId, rowKind, activeId, activeKind, userId)
    }

    // The selected row placed at 30 % of the visible height, once per opening.
    function scrollToSelection() {
        if (scrolledToSelection || !sheet.visible)
            return
        let target = null
        if (personalRow.selected)
            target = personalRow
        for (let i = 0; i < teamRows.count && !target; ++i) {
            const row = teamRows.itemAt(i) as WorkspaceSwitcherRow
            if (row && row.selected)
                target = row
        }
        if (!target)
            return
        scrolledToSelection = true
        const maxY = Math.max(0, list.contentHeight - list.height)
        list.contentY = Math.min(maxY, Math.max(0, target.y - list.height * 0.3))
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 8
        visible: !sheet.guest

        Label {
            objectName: "workspaceSwitcherTitle"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.colors.primary
            Look.typography: Theme.textTheme.titleMedium
            text: L10n.localizations.workspaceSwitcherTitle
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 8
            spacing: 10
            Label {
                Layout.fillWidth: true
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.labelMedium
                elide: Text.ElideRight
                text: L10n.localizations.workspaceColumnWorkspaces
            }
            Label {
                Layout.preferredWidth: 64
                horizontalAlignment: Text.AlignRight
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.labelMedium
                elide: Text.ElideRight
                text: L10n.localizations.workspaceColumnEntries
            }
            Label {
                Layout.preferredWidth: 72
                horizontalAlignment: Text.AlignRight
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.labelMedium
                elide: Text.ElideRight
                text: L10n.localizations.workspaceColumnMembers
            }
            Item { Layout.preferredWidth: 24 }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "workspaceSwitcherLoading"
                anchors.centerIn: parent
                visible: sheet.teamsLoading
                running: visible
            }
            Flickable {
                id: list
                objectName: "workspaceSwitcherList"
                anchors.fill: parent
                clip: true
                visible: sheet.teamsLoaded
                contentHeight: rows.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                Column {
                    id: rows
                    width: list.width
                    spacing: 2

                    WorkspaceSwitcherRow {
                        id: personalRow
                        objectName: "workspaceRow_personal"
                        readonly property WorkspaceEntryCount counter:
                            AppState.workspaceEntryCount(personalRow, sheet.personalId, true)
                        width: rows.width
                        iconName: "user"
                        label: L10n.localizations.workspaceMyLinks
                        entryCount: counter && !counter.loading && !counter.hasError ? counter.count : -1
                        members: -1
                        selected: sheet.isSelected(sheet.personalId, "personal")
                        primaryIcon: selected
                        onActivated: sheet.select(sheet.personalId)
                        onSelectedChanged: scrollTimer.restart()
                    }
                    Repeater {
                        id: teamRows
                        model: sheet.teamsLoaded ? sheet.teams : null
                        // Selection and taps are the sheet's: the rows see only their own roles.
                        onItemAdded: (index, added) => {
                            const row = added as WorkspaceTeamRow
                            row.selected = Qt.binding(() => sheet.isSelected(row.workspaceId, "team"))
                            row.activated.connect(() => sheet.select(row.workspaceId))
                            row.selectedChanged.connect(() => scrollTimer.restart())
                        }
                        delegate: WorkspaceTeamRow {}
                    }
                }
            }
        }

        Divider {
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            WorkspaceSwitcherAction {
                objectName: "switcherCreateTeam"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                iconName: "circle-plus"
                label: L10n.localizations.workspaceSwitcherCreateTeam
                onActivated: {
                    sheet.close()
                    if (Navigation.router)
                        Navigation.router.push("/teams/new")
                }
            }
            WorkspaceSwitcherAction {
                objectName: "switcherJoinTeam"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                iconName: "qr-code"
                label: L10n.localizations.workspaceJoinTeam
                onActivated: {
                    sheet.close()
                    sheet.followUp("joinTeam")
                }
            }
            WorkspaceSwitcherAction {
                objectName: "switcherManageTeam"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                iconName: "settings"
                label: L10n.localizations.workspaceManageTeam
                enabled: sheet.active !== null && sheet.active.isTeam
                onActivated: {
                    const team = sheet.active
                    sheet.close()
                    const router = Navigation.router
                    if (!router || !team)
                        return
                    const name = team.workspaceName.length > 0 ? team.workspaceName : team.workspaceId
                    router.push(router.namedLocation("team-settings", { workspaceId: team.workspaceId },
                                                     { name: name }))
                }
            }
        }
    }
}
