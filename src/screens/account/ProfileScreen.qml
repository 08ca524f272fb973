import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The signed-in user's account: who they are, how they sign in, their devices' sync, export and
// import, the network, the active team, the deletion of the account and the identifiers support
// asks for. A guest never sees it: it shows nothing and sends them to the sign-in.
Page {
    id: screen

    property routeMatch route
    // Replaces "Profile" when set (the account hub).
    property string screenTitle

    readonly property bool signedIn: AppState.auth !== null && AppState.auth.isAuthenticated
    readonly property AccountActions actions: AppState.accountActions(screen)
    readonly property string name: AppState.auth
                                    ? AccountRules.shownName(AppState.auth.currentUserDisplayName,
                                                             AppState.auth.currentUserEmail)
                                    : "?"
    property bool editing: false
    property bool saving: false
    property bool supportExpanded: false
    property string deviceId: "…"

    // The team settings of the active team open over this page: the team screens take this up
    // (workspace id, and its name or id as the name, without the just-created invitation prompt).
    signal manageTeamRequested(string workspaceId, string name)

    objectName: "profileScreen"
    onManageTeamRequested: (workspaceId, name) => {
        const router = Navigation.router
        if (router)
            router.push(router.namedLocation("team-settings", { workspaceId: workspaceId }, { name: name }))
    }

    function redirectIfGuest() {
        if (!signedIn && AppState.auth && !AppState.auth.loading)
            toSignIn.start()
    }

    // After the frame: a guest has nothing to see here.
    Timer {
        id: toSignIn
        interval: 0
        onTriggered: {
            if (!screen.signedIn && Navigation.router)
                Navigation.router.go("/auth")
        }
    }
    function showText(text: string) {
        if (AppState.messenger)
            AppState.messenger.showText(text)
    }
    function startEditing() {
        nameField.text = name
        editing = true
        nameField.forceActiveFocus()
    }
    function saveName() {
        const typed = nameField.text.trim()
        if (typed.length === 0 || typed === name) {
            editing = false
            return
        }
        saving = true
        actions.updateDisplayNameAsync(typed).then(result => {
            if (!screen.actions)
                return
            screen.saving = false
            if (result.ok) {
                screen.editing = false
                screen.showText(L10n.localizations.profileDisplayNameUpdated)
            } else {
                screen.showText(L10n.localizations.profileDisplayNameUpdateFailed(result.errorText))
            }
        })
    }

    onSignedInChanged: redirectIfGuest()
    Component.onCompleted: {
        redirectIfGuest()
        if (actions)
            actions.deviceIdAsync().then(result => {
                if (screen.actions && result.ok)
                    screen.deviceId = result.value
            })
    }

    header: AppBar {
        title: screen.screenTitle.length > 0 ? screen.screenTitle : L10n.localizations.profileTitle
        visible: screen.signedIn
        scrolledUnder: !scroller.atYBeginning
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        visible: screen.signedIn
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column

            width: Math.min(scroller.width - 48, 640)
            x: (scroller.width - width) / 2
            y: 24
            spacing: 16

            // ---- who: the avatar, the name, the e-mail ----
            Rectangle {
                objectName: "profileAvatar"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 96
                implicitHeight: 96
                radius: 48
                clip: true
                color: avatar.hasImage ? Theme.colors.surfaceContainerHighest : Theme.colors.primaryContainer

                Label {
                    objectName: "profileInitials"
                    anchors.centerIn: parent
                    visible: !avatar.hasImage
                    text: AccountRules.initials(screen.name)
                    color: Theme.colors.onPrimaryContainer
                    Look.typography: Theme.textTheme.headlineMedium
                }
                // Fetched over the run's connections (the proxy choice applies), shown as a circle.
                QtObject {
                    id: avatarPicture
                    readonly property AvatarPicture fetch: AppState.avatarPicture(avatarPicture)
                    readonly property string url: AppState.auth ? AppState.auth.currentUserAvatarUrl : ""
                    readonly property url file: avatarPicture.fetch ? avatarPicture.fetch.file : ""
                    function follow() {
                        if (avatarPicture.fetch)
                            avatarPicture.fetch.url = avatarPicture.url
                    }
                    onFetchChanged: avatarPicture.follow()
                    onUrlChanged: avatarPicture.follow()
                    Component.onCompleted: avatarPicture.follow()
                }
                Image {
                    id: avatar
                    objectName: "profileAvatarImage"
                    readonly property bool hasImage: status === Image.Ready
                    anchors.fill: parent
                    visible: hasImage
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.width: 96
                    sourceSize.height: 96
                    source: String(avatarPicture.file).length > 0 ? CardRules.circleImage(avatarPicture.file) : ""
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: false
                Layout.maximumWidth: column.width
                visible: !screen.editing
                spacing: 4
                Label {
                    objectName: "profileName"
                    Layout.maximumWidth: column.width - 48
                    text: screen.name
                    elide: Text.ElideRight
                    Look.typography: Theme.textTheme.titleLarge
                }
                ToolButton {
                    objectName: "profileEditName"
                    icon.source: Theme.iconSource("pencil")
                    text: L10n.localizations.homeContextMenuEdit
                    display: AbstractButton.IconOnly
                    onClicked: screen.startEditing()
                }
            }
            RowLayout {
                Layout.fillWidth: true
                visible: screen.editing
                spacing: 8
                AppIcon {
                    iconName: "user"
                    size: 20
                    color: Theme.colors.onSurfaceVariant
                }
                TextField {
                    id: nameField
                    objectName: "profileNameField"
                    Layout.fillWidth: true
                    enabled: !screen.saving
                    onTextEdited: {
                        const capped = AccountRules.capDisplayName(text)
                        if (capped !== text)
                            text = capped
                    }
                    onAccepted: screen.saveName()
                }
                BusyIndicator {
                    objectName: "profileNameSaving"
                    visible: screen.saving
                    running: visible
                    implicitWidth: 24
                    implicitHeight: 24
                }
                ToolButton {
                    objectName: "profileNameSave"
                    visible: !screen.saving
                    icon.source: Theme.iconSource("check")
                    text: L10n.localizations.editorSaveButton
                    display: AbstractButton.IconOnly
                    onClicked: screen.saveName()
                }
                ToolButton {
                    objectName: "profileNameCancel"
                    visible: !screen.saving
                    icon.source: Theme.iconSource("x")
                    text: L10n.localizations.dialogCancel
                    display: AbstractButton.IconOnly
                    onClicked: screen.editing = false
                }
            }
            Label {
                objectName: "profileEmail"
                Layout.alignment: Qt.AlignHCenter
                visible: AppState.auth !== null && AppState.auth.currentUserEmail.length > 0
                text: AppState.auth ? AppState.auth.currentUserEmail : ""
                color: Theme.colors.onSurfaceVariant
            }

            // ---- how they sign in ----
            Label {
                Layout.topMargin: 8
                text: L10n.localizations.profileSignInMethodsSection
                Look.typography: Theme.textTheme.titleSmall
            }
            ProfileLoginsWidget {
                Layout.fillWidth: true
            }

            // ---- the account tools: sync and processing, export and import, the proxy ----
            ProfileSyncStorageBlock {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
            }
            LinksExportImportNavTile {
                Layout.fillWidth: true
            }
            DesktopProxySettings {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
            }

            // ---- the active team ----
            ActionRow {
                objectName: "profileManageTeam"
                readonly property ActiveWorkspace workspace: AppState.activeWorkspace
                readonly property string teamName: workspace ? (workspace.workspaceName || workspace.workspaceId) : ""
                Layout.fillWidth: true
                visible: workspace !== null && workspace.isTeam
                icon.source: Theme.iconSource("users")
                trailingIconName: "chevron-right"
                text: L10n.localizations.workspaceManageTeam
                Look.subtitle: teamName
                onClicked: screen.manageTeamRequested(workspace.workspaceId, teamName)
            }
            Divider {
                Layout.fillWidth: true
                visible: AppState.activeWorkspace !== null && AppState.activeWorkspace.isTeam
            }

            Divider { Layout.fillWidth: true }
            ActionRow {
                objectName: "profileDeleteAccount"
                Layout.fillWidth: true
                icon.source: Theme.iconSource("trash-2")
                icon.color: Theme.colors.error
                text: L10n.localizations.profileDeleteAccount
                Look.foreground: Theme.colors.error
                Look.subtitle: L10n.localizations.profileDeleteAccountSubtitle
                onClicked: deleteDialog.open()
            }

            // ---- support ----
            ActionRow {
                objectName: "profileSupport"
                Layout.fillWidth: true
                icon.source: Theme.iconSource("life-buoy")
                text: L10n.localizations.profileSupportSection
                onClicked: screen.supportExpanded = !screen.supportExpanded
            }
            Card {
                objectName: "profileSupportIds"
                Layout.fillWidth: true
                visible: screen.supportExpanded
                implicitHeight: ids.implicitHeight + 24
                ColumnLayout {
                    id: ids
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 4
                    ProfileIdRow {
                        objectName: "profileDeviceId"
                        label: L10n.localizations.profileDeviceIdLabel
                        value: screen.deviceId
                        actions: screen.actions
                    }
                    ProfileIdRow {
                        objectName: "profileUserId"
                        label: L10n.localizations.profileUserIdLabel
                        value: AppState.auth ? AppState.auth.currentUserId : ""
                        actions: screen.actions
                    }
                }
            }
            ActionRow {
                objectName: "profileSyncDebugLog"
                Layout.fillWidth: true
                visible: screen.supportExpanded && screen.actions !== null && screen.actions.diagnosticLogEnabled
                icon.source: Theme.iconSource("bug")
                text: L10n.localizations.profileSyncDebugLog
                onClicked: Navigation.router.push("/sync/debug-log")
            }
        }
    }

    DeleteAccountAgreeDialog {
        id: deleteDialog
        onAnswered: yes => {
            if (!yes)
                return
            screen.actions.deleteAccountAsync().then(result => {
                if (!screen.actions)
                    return
                if (result.ok)
                    Navigation.router.go("/")
                else
                    screen.showText(L10n.localizations.profileDeleteAccountError(result.errorText))
            })
        }
    }
}
