import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A team invite, "/join/<token>": who invites to which team, and Accept or Decline. The screen
// always asks, also for a link that asked to be joined without a tap.
Page {
    id: screen

    property routeMatch route

    readonly property bool guest: !AppState.auth || AppState.auth.isGuest
    readonly property InviteAcceptanceController flow: AppState.inviteAcceptance(screen,
        TeamRules.textOf(screen.route.params, "token"), TeamRules.flagOf(screen.route.params, "autoJoin"))
    readonly property bool loading: screen.flow === null || screen.flow.loading
    readonly property bool hasPreview: screen.flow !== null && screen.flow.hasValue
    readonly property string teamName: screen.flow ? screen.flow.teamName : ""
    readonly property string inviterName: screen.flow ? screen.flow.inviterName : ""
    readonly property int memberCount: screen.flow ? screen.flow.memberCount : 0
    readonly property bool full: screen.flow !== null && screen.flow.full
    readonly property bool accepting: screen.flow !== null && screen.flow.busy
    // Outlives the screen: the answer may come after the user has left it.
    readonly property var life: ({ onScreen: true })

    objectName: "inviteAcceptanceScreen"

    // The screen still stands and is the page on top.
    function shownNow(life): bool {
        if (!life.onScreen)
            return false
        const router = Navigation.router
        return router !== null && router.current.pageKey === screen.route.pageKey
    }

    function accept() {
        const life = screen.life
        if (!screen.flow)
            return
        screen.flow.acceptAsync().then(function(result) {
            // Going home from a page the user has already left would take them off where they are.
            if (!screen.shownNow(life))
                return
            if (!result.ok) {
                if (AppState.messenger)
                    AppState.messenger.showText(L10n.localizations.inviteAcceptFailed)
                return
            }
            if (result.value !== true)
                return
            if (AppState.messenger)
                AppState.messenger.showText(L10n.localizations.inviteAcceptSuccess)
            if (Navigation.router)
                Navigation.router.go("/")
        })
    }

    function decline() {
        if (screen.flow)
            screen.flow.decline()
        if (Navigation.router)
            Navigation.router.go("/")
    }

    Connections {
        target: screen.flow
        function onSignedOut() {
            if (Navigation.router)
                Navigation.router.push("/auth")
        }
    }

    Component.onCompleted: if (screen.flow) screen.flow.load()
    Component.onDestruction: life.onScreen = false

    BusyIndicator {
        objectName: "inviteLoading"
        anchors.centerIn: parent
        visible: !screen.guest && screen.loading
        running: visible
    }

    Label {
        objectName: "inviteLoadFailed"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !screen.guest && !screen.loading && !screen.hasPreview
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: L10n.localizations.inviteAcceptLoadFailed
    }

    ColumnLayout {
        objectName: "invitePreview"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !screen.guest && !screen.loading && screen.hasPreview
        spacing: 12

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 64
            height: 64
            radius: 16
            color: Theme.colors.primaryContainer
            LucideIcon {
                anchors.centerIn: parent
                lucideName: "users"
                size: 32
                color: Theme.colors.onPrimaryContainer
            }
        }
        Label {
            objectName: "inviteHeading"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Look.typography: Theme.textTheme.titleLarge
            text: L10n.localizations.inviteAcceptHeading(screen.teamName)
        }
        Label {
            objectName: "inviteDescription"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.appColors.mutedText
            text: screen.inviterName.length > 0
                  ? L10n.localizations.inviteAcceptDescription(screen.inviterName, screen.teamName)
                  : L10n.localizations.inviteAcceptDescriptionNoInviter(screen.teamName)
        }
        Rectangle {
            objectName: "inviteMembersChip"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: chipRow.implicitWidth + 24
            implicitHeight: 32
            radius: 16
            color: Theme.colors.surfaceContainerHigh
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 6
                LucideIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    lucideName: "users"
                    size: 16
                    color: Theme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "inviteMembers"
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.colors.onSurfaceVariant
                    text: L10n.localizations.inviteAcceptMembers(screen.memberCount)
                }
            }
        }
        Label {
            objectName: "inviteFull"
            Layout.fillWidth: true
            visible: screen.full
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.colors.error
            text: L10n.localizations.inviteAcceptFull
        }
        Button {
            objectName: "inviteAcceptButton"
            Layout.fillWidth: true
            Layout.topMargin: 8
            enabled: !screen.full && !screen.accepting
            text: screen.accepting ? "" : L10n.localizations.inviteAcceptButton
            Accessible.name: L10n.localizations.inviteAcceptButton
            onClicked: screen.accept()
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: screen.accepting
                running: visible
            }
        }
        OutlinedButton {
            objectName: "inviteDeclineButton"
            Layout.fillWidth: true
            text: L10n.localizations.inviteDeclineButton
            onClicked: screen.decline()
        }
    }
}
