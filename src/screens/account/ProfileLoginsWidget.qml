import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// "Sign-in / Link Account": a guest signs in here; a signed-in user sees the Google and Apple
// sign-ins of the account, each removable (or the sign-out, when it is the only one), and links
// or merges a further one.
Rectangle {
    id: panel

    readonly property bool guest: !AppState.auth || AppState.auth.isGuest
    readonly property SignInController flow: AppState.signInController(panel)
    readonly property AccountActions actions: AppState.accountActions(panel)
    readonly property UserIdentities identities: AppState.identities
    readonly property bool removalSignsOut: {
        const list = AppState.identities
        return list ? list.removalSignsOut : true
    }
    readonly property bool identitiesLoaded: {
        const list = AppState.identities
        return list ? list.hasValue : false
    }
    readonly property bool identitiesFailed: {
        const list = AppState.identities
        return list ? list.hasError : false
    }
    // Busy flags of the link attempts, by provider.
    property var linking: ({})
    // What the open dialog is about.
    property string pendingIdentityId
    property string pendingLabel
    property string conflictProvider

    objectName: "profileLoginsWidget"
    implicitHeight: content.implicitHeight + 32
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: Theme.colors.outlineVariant

    function unlinkLabel(provider: string, email: string): string {
        const label = AccountTexts.providerLabel(L10n.localizations, provider)
        return email.length > 0 ? label + " (" + email + ")" : label
    }
    function setLinking(provider: string, busy: bool) {
        const next = Object.assign({}, linking)
        next[provider] = busy
        linking = next
    }
    function showSnack(text: string) {
        if (AppState.messenger)
            AppState.messenger.showText(text)
    }
    function showFailure(text: string) {
        if (AppState.messenger)
            AppState.messenger.showError(text)
    }
    function link(provider: string) {
        if (linking[provider])
            return
        setLinking(provider, true)
        actions.linkProviderAsync(provider).then(result => {
            if (!panel.actions)
                return
            panel.setLinking(provider, false)
            const outcome = result.value
            if (outcome.outcome === AccountActions.Connected)
                panel.showSnack(L10n.localizations.profileProviderConnectedSnack(AccountTexts.providerLabel(L10n.localizations, provider)))
            else if (outcome.outcome === AccountActions.Conflict) {
                panel.conflictProvider = outcome.provider
                conflictDialog.open()
            } else if (outcome.outcome === AccountActions.Failed)
                panel.showFailure(L10n.localizations.profileProviderConnectFailed(outcome.errorText))
        })
    }
    // A sign-in method's button asks for its removal.
    function wireRemoval(button) {
        button.removeRequested.connect(panel.signOutOrUnlink)
    }
    function signOutOrUnlink(identityId: string, provider: string, email: string) {
        if (removalSignsOut) {
            signOutDialog.open()
            return
        }
        pendingIdentityId = identityId
        pendingLabel = unlinkLabel(provider, email)
        unlinkDialog.open()
    }

    Connections {
        target: panel.flow
        function onFailed(errorText: string) {
            panel.showFailure(L10n.localizations.authSignInError(errorText))
        }
        // A run without the sign-in service: the same words as the sign-in screen's.
        function onUnavailable() {
            panel.showSnack(L10n.localizations.authSignInUnavailable)
        }
    }

    ColumnLayout {
        id: content

        x: 16
        y: 16
        width: panel.width - 32
        spacing: 12

        // ---- a guest ----
        GoogleSignInRouteSwitch {
            Layout.fillWidth: true
            flow: panel.flow
            visible: panel.guest
        }
        AccountConnectButton {
            objectName: "loginsSignInGoogle"
            visible: panel.guest
            google: true
            text: L10n.localizations.profileSignInWithGoogle
            busy: panel.flow !== null && panel.flow.method === "google"
            onClicked: panel.flow.signIn("google", panel.flow.corporateNetwork)
        }
        AccountConnectButton {
            objectName: "loginsSignInApple"
            visible: panel.guest
            iconName: "apple"
            text: L10n.localizations.profileSignInWithApple
            busy: panel.flow !== null && panel.flow.method === "apple"
            onClicked: panel.flow.signIn("apple", false)
        }

        // ---- a signed-in user ----
        BusyIndicator {
            objectName: "loginsLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: !panel.guest && !panel.identitiesLoaded && !panel.identitiesFailed
            running: visible
        }
        RowLayout {
            visible: !panel.guest && panel.identitiesFailed && !panel.identitiesLoaded
            Layout.fillWidth: true
            spacing: 8
            AppIcon {
                iconName: "triangle-alert"
                size: 20
                color: Theme.colors.error
            }
            Label {
                objectName: "loginsLoadError"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.colors.error
                text: L10n.localizations.profileSignInMethodsLoadError
            }
            Button {
                objectName: "loginsRetry"
                flat: true
                text: L10n.localizations.retryButton
                onClicked: panel.identities.refresh()
            }
        }
        ColumnLayout {
            objectName: "loginsSignedIn"
            visible: !panel.guest && panel.identitiesLoaded
            Layout.fillWidth: true
            spacing: 12

            ExpandableInfoBox {
                Layout.fillWidth: true
                title: L10n.localizations.profileLinkAccountInfoTitle
                body: L10n.localizations.profileLinkAccountInfoBody
            }
            Divider { Layout.fillWidth: true }
            Repeater {
                model: panel.guest ? null : panel.identities
                onItemAdded: (index, button) => panel.wireRemoval(button)
                delegate: AccountConnectButton {
                    id: signOutButton
                    required property string identityId
                    required property string provider
                    required email

                    objectName: "loginsSignOut_" + signOutButton.provider
                    visible: signOutButton.provider === "google" || signOutButton.provider === "apple"
                    destructive: true
                    google: signOutButton.provider === "google"
                    iconName: "apple"
                    text: signOutButton.provider === "google" ? L10n.localizations.profileSignOutGoogle
                                                              : L10n.localizations.profileSignOutApple
                    signal removeRequested(string identityId, string provider, string email)

                    onClicked: signOutButton.removeRequested(signOutButton.identityId, signOutButton.provider,
                                                             signOutButton.email)
                }
            }
            AccountConnectButton {
                objectName: "loginsLinkGoogle"
                google: true
                text: L10n.localizations.profileLinkMergeGoogle
                busy: panel.linking["google"] === true
                onClicked: panel.link("google")
            }
            AccountConnectButton {
                objectName: "loginsLinkApple"
                iconName: "apple"
                text: L10n.localizations.profileLinkMergeApple
                busy: panel.linking["apple"] === true
                onClicked: panel.link("apple")
            }
        }
    }

    AdaptiveConfirmDialog {
        id: signOutDialog
        objectName: "signOutDialog"
        title: L10n.localizations.profileSignOutDialogTitle
        contentText: L10n.localizations.profileSignOutContent
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: L10n.localizations.profileSignOut
        onAboutToShow: answer = undefined
        onAnswered: yes => {
            if (yes !== true)
                return
            panel.actions.signOutAsync().then(result => {
                if (!panel.actions)
                    return
                if (result.ok)
                    Navigation.router.go("/")
                else
                    panel.showSnack(L10n.localizations.profileSignOutError(result.errorText))
            })
        }
    }
    AdaptiveConfirmDialog {
        id: unlinkDialog
        objectName: "unlinkDialog"
        title: L10n.localizations.profileUnlinkProviderTitle
        contentText: L10n.localizations.profileUnlinkProviderMessage(panel.pendingLabel)
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: L10n.localizations.profileUnlinkProviderConfirm
        isDestructive: true
        onAboutToShow: answer = undefined
        onAnswered: yes => {
            if (yes !== true)
                return
            const label = panel.pendingLabel
            panel.actions.unlinkAsync(panel.pendingIdentityId).then(result => {
                if (!panel.actions)
                    return
                if (result.ok)
                    panel.showSnack(L10n.localizations.profileProviderRemovedSnack(label))
                else
                    panel.showFailure(L10n.localizations.profileProviderRemoveFailed(result.errorText))
            })
        }
    }
    AdaptiveConfirmDialog {
        id: conflictDialog
        objectName: "accountConflictDialog"
        iconName: "merge"
        title: L10n.localizations.profileAccountConflictTitle
        contentText: L10n.localizations.profileAccountConflictBodyWithProvider(AccountTexts.providerLabel(L10n.localizations, panel.conflictProvider))
                     + "\n\n" + L10n.localizations.profileAccountConflictMergeExplanation
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: L10n.localizations.profileAccountConflictMergeButton
        onAboutToShow: answer = undefined
        onAnswered: yes => {
            if (yes === true)
                Navigation.router.push("/profile/account-link", panel.conflictProvider)
        }
    }
}
