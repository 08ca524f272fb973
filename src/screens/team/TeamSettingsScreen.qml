import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A team's members, its invites (owner only), and leaving, deleting or dissolving it. Opened as
// "/teams/<workspace id>?name=<team name>", with "&nudge=1" right after the team was created.
Page {
    id: screen

    property routeMatch route

    readonly property string workspaceId: TeamRules.textOf(route.params, "workspaceId")
    readonly property string teamName: {
        const name = TeamRules.textOf(route.query, "name")
        return name.length > 0 ? name : workspaceId
    }
    readonly property bool showInviteNudge: TeamRules.textOf(route.query, "nudge") === "1"
    readonly property bool guest: !AppState.auth || AppState.auth.isGuest
    readonly property bool online: AppState.connectivity !== null && AppState.connectivity.hasValue
                                   && AppState.connectivity.online
    property bool nudgeShown: false

    objectName: "teamSettingsScreen"

    function snack(text: string) {
        if (AppState.messenger)
            AppState.messenger.showText(text)
    }

    function closeScreen() {
        const router = Navigation.router
        if (router && router.canPop)
            router.pop()
        else if (router)
            router.go("/")
    }

    // The three ways to hand out an invite share one step: an invite that may be handed out.
    function withInviteLink(use) {
        if (!screen.flow)
            return
        screen.flow.ensureInviteLinkAsync().then(function(result) {
            if (!result.ok) {
                screen.snack(L10n.localizations.teamSettingsInviteFailed)
                return
            }
            use(String(result.value))
        })
    }

    function openQr() {
        withInviteLink(function(link) {
            qrSheet.link = link
            qrSheet.open()
        })
    }

    function emailInvite() {
        withInviteLink(function(link) {
            if (!screen.flow)
                return
            screen.flow.emailInviteAsync(link, screen.teamName).then(function(result) {
                if (!result.ok || !result.value)
                    screen.snack(L10n.localizations.teamInviteEmailFailed)
            })
        })
    }

    function shareLink() {
        withInviteLink(function(link) {
            if (!screen.flow)
                return
            screen.flow.shareInviteAsync(link, screen.teamName).then(function(result) {
                if (!result.ok || !result.value)
                    screen.snack(L10n.localizations.linkShareFailed)
            })
        })
    }

    function confirmRemove(userId: string) {
        removeDialog.userId = userId
        removeDialog.answer = undefined
        removeDialog.open()
    }

    function confirmLeaveOrDelete(owner: bool) {
        leaveDialog.owner = owner
        leaveDialog.answer = undefined
        leaveDialog.open()
    }

    function confirmDissolve(count: int) {
        dissolveDialog.memberCount = count
        dissolveDialog.answer = false
        dissolveDialog.open()
    }

    // Made for the run shown; none while there is no run (and once it has gone).
    readonly property TeamSettingsFlow flow: AppState.teamSettingsFlow(screen)
    readonly property TeamMembersModel members: flow !== null ? flow.members : null
    readonly property InviteFlowController invite: flow !== null ? flow.invite : null
    readonly property bool isOwner: flow !== null && flow.isOwner
    readonly property int memberCount: flow !== null ? flow.memberCount : 0
    readonly property int maxTeamSize: flow !== null ? flow.maxTeamSize : 0
    Binding {
        target: screen.flow
        property: "workspaceId"
        value: screen.guest ? "" : screen.workspaceId
    }

    Component.onCompleted: {
        if (guest || !flow)
            return
        if (showInviteNudge && !nudgeShown) {
            nudgeShown = true
            nudgeTimer.start()
        }
        screen.flow.loadInvitesOnce()
    }

    // The nudge comes after the first frame.
    Timer {
        id: nudgeTimer
        interval: 0
        onTriggered: if (screen.flow) screen.flow.showInviteNudge(L10n.localizations.createTeamInviteNudge,
                                          L10n.localizations.teamSettingsInvite)
    }

    header: ColumnLayout {
        spacing: 0
        visible: !screen.guest
        TeamFlowAppBar {
            Layout.fillWidth: true
            title: screen.teamName
        }
        Divider {
            Layout.fillWidth: true
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        visible: !screen.guest
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            x: Math.max(16, (scroller.availableWidth - width) / 2)
            width: Math.min(scroller.availableWidth - 32, 640)
            spacing: 8

            Item { implicitHeight: 8 }

            // ---- members ----
            BusyIndicator {
                objectName: "teamMembersLoading"
                Layout.alignment: Qt.AlignHCenter
                visible: screen.members !== null && screen.members.loading && !screen.members.hasValue
                running: visible
            }
            WorkspaceSectionHeader {
                objectName: "teamMembersHeader"
                Layout.fillWidth: true
                visible: screen.members !== null && screen.members.hasValue
                text: L10n.localizations.teamSettingsMembersHeader(screen.memberCount, screen.maxTeamSize)
            }
            Repeater {
                model: screen.members !== null && screen.members.hasValue ? screen.members : null
                // The owner's remove action, set up here: the rows see only their own roles.
                onItemAdded: (index, added) => {
                    const row = added as TeamMemberRow
                    row.removable = Qt.binding(() => screen.isOwner && row.role !== "owner")
                    row.removeRequested.connect(() => screen.confirmRemove(row.userId))
                }
                delegate: TeamMemberRow {}
            }

            // ---- invites, for the owner ----
            ColumnLayout {
                objectName: "teamInviteSection"
                Layout.fillWidth: true
                Layout.topMargin: 12
                visible: screen.isOwner
                spacing: 8

                WorkspaceSectionHeader {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: L10n.localizations.teamSettingsInvite
                }
                SettingsSwitchTile {
                    objectName: "inviteAsCoOwnerSwitch"
                    Layout.fillWidth: true
                    title: L10n.localizations.teamSettingsInviteAsOwner
                    value: screen.invite !== null && screen.invite.inviteAsCoOwner
                    onChangeRequested: newValue => {
                        if (screen.invite !== null)
                            screen.invite.inviteAsCoOwner = newValue
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    InviteChannelButton {
                        objectName: "inviteQrButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        iconName: "qr-code"
                        label: L10n.localizations.teamSettingsQrCode
                        onActivated: screen.openQr()
                    }
                    InviteChannelButton {
                        objectName: "inviteEmailButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        iconName: "mail"
                        label: L10n.localizations.teamSettingsEmail
                        onActivated: screen.emailInvite()
                    }
                    InviteChannelButton {
                        objectName: "inviteShareButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        iconName: "share-2"
                        label: L10n.localizations.teamSettingsShareLink
                        onActivated: screen.shareLink()
                    }
                }
                Label {
                    objectName: "inviteMeta"
                    Layout.fillWidth: true
                    visible: screen.invite !== null && screen.invite.hasActiveInvite
                    wrapMode: Text.Wrap
                    color: Theme.appColors.mutedText
                    Look.typography: Theme.textTheme.bodySmall
                    text: screen.invite !== null
                          ? L10n.localizations.teamSettingsInviteMeta(screen.invite.inviteDaysLeft, screen.invite.inviteUses,
                                                                      screen.invite.inviteMaxUses)
                          : ""
                }
                ProgressBar {
                    objectName: "inviteLoading"
                    Layout.fillWidth: true
                    visible: screen.invite !== null && !screen.invite.hasActiveInvite && screen.invite.loading
                    indeterminate: true
                }
            }

            // ---- danger zone ----
            WorkspaceSectionHeader {
                Layout.fillWidth: true
                Layout.topMargin: 12
                color: Theme.colors.error
                text: L10n.localizations.teamSettingsDangerZone
            }
            TeamDangerButton {
                objectName: "dissolveButton"
                Layout.fillWidth: true
                visible: screen.isOwner
                enabled: screen.online
                iconName: "folder-input"
                label: L10n.localizations.teamSettingsDissolveWorkspace
                disabledReason: L10n.localizations.teamSettingsDissolveOffline
                onActivated: screen.confirmDissolve(screen.memberCount)
            }
            TeamDangerButton {
                id: leaveButton
                objectName: "leaveOrDeleteButton"
                Layout.fillWidth: true
                readonly property bool owner: screen.isOwner
                iconName: owner ? "trash-2" : "log-out"
                label: owner ? L10n.localizations.teamSettingsDeleteTeam : L10n.localizations.teamSettingsLeaveTeam
                onActivated: screen.confirmLeaveOrDelete(leaveButton.owner)
            }
            Item { implicitHeight: 24 }
        }
    }

    AdaptiveConfirmDialog {
        id: removeDialog
        property string userId
        objectName: "removeMemberDialog"
        title: L10n.localizations.teamSettingsRemoveMemberConfirmTitle
        contentText: L10n.localizations.teamSettingsRemoveMemberConfirmBody
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: L10n.localizations.teamSettingsRemoveMemberConfirm
        isDestructive: true
        onAnswered: yes => {
            if (yes !== true || !screen.flow)
                return
            screen.flow.removeMemberAsync(removeDialog.userId).then(function(result) {
                if (!result.ok)
                    screen.snack(L10n.localizations.teamSettingsRemoveFailed)
            })
        }
    }

    AdaptiveConfirmDialog {
        id: leaveDialog
        property bool owner: false
        objectName: "leaveOrDeleteDialog"
        title: owner ? L10n.localizations.teamSettingsDeleteConfirmTitle : L10n.localizations.teamSettingsLeaveConfirmTitle
        contentText: owner ? L10n.localizations.teamSettingsDeleteConfirmBody
                           : L10n.localizations.teamSettingsLeaveConfirmBody
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: owner ? L10n.localizations.teamSettingsDeleteTeam : L10n.localizations.teamSettingsLeaveTeam
        isDestructive: true
        onAnswered: yes => {
            if (yes !== true || !screen.flow)
                return
            screen.flow.deleteOrLeaveAsync(leaveDialog.owner).then(function(result) {
                if (result.ok)
                    screen.closeScreen()
                else
                    screen.snack(L10n.localizations.teamSettingsDangerFailed)
            })
        }
    }

    TeamDissolveConfirmDialog {
        id: dissolveDialog
        onAnswered: yes => {
            if (!yes || !screen.flow)
                return
            screen.flow.startDissolve()
            progressDialog.controller = AppState.workspaceDissolve(screen, screen.workspaceId)
            progressDialog.closedDone = false
            progressDialog.open()
        }
    }

    TeamDissolveProgressDialog {
        id: progressDialog
        onFinished: done => {
            if (done)
                screen.closeScreen()
        }
    }

    QrInviteSheet {
        id: qrSheet
        teamName: screen.teamName
    }
}
