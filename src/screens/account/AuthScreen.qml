import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Signing in: Google (by the browser, or through the company network back to this PC), Apple, or
// on as a guest. The screen leaves once the application's session reports the user.
Page {
    id: screen

    property routeMatch route
    readonly property SignInController flow: AppState.signInController(screen)
    readonly property bool idle: !flow || !flow.busy

    objectName: "authScreen"

    function leave() {
        const router = Navigation.router
        if (!router)
            return
        if (router.canPop)
            router.pop()
        else
            router.go("/")
    }

    Connections {
        target: screen.flow
        function onSignedIn() { screen.leave() }
        function onFailed(errorText: string) {
            if (AppState.messenger)
                AppState.messenger.showError(L10n.localizations.authSignInError(errorText))
        }
        function onUnavailable() {
            if (AppState.messenger)
                AppState.messenger.showText(L10n.localizations.authSignInUnavailable)
        }
    }

    Flickable {
        id: scroller

        anchors.fill: parent
        contentHeight: Math.max(column.y + column.implicitHeight + 32, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column

            width: Math.min(scroller.width - 48, 420)
            x: (scroller.width - width) / 2
            // Centred without the route's hint, which opens below the route selector instead of
            // moving everything above it.
            y: Math.max(32, (scroller.height - implicitHeight + routeSwitch.hintRoom) / 2)
            spacing: 16

            // The header: the mark, the product name and the tagline.
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 72
                implicitHeight: 72
                radius: 20
                color: Theme.colors.primary
                AppIcon {
                    anchors.centerIn: parent
                    iconName: "link"
                    size: 36
                    color: Theme.colors.onPrimary
                }
            }
            Label {
                objectName: "authProductName"
                Layout.alignment: Qt.AlignHCenter
                text: "Quorvelin"
                font.pixelSize: 32
                font.weight: Font.Bold
            }
            Label {
                objectName: "authTagline"
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                text: L10n.localizations.authTagline
            }

            GoogleSignInRouteSwitch {
                id: routeSwitch
                Layout.fillWidth: true
                flow: screen.flow
            }

            SocialSignInButton {
                objectName: "authGoogleButton"
                text: L10n.localizations.authSignInWithGoogle
                enabled: screen.idle
                loading: screen.flow !== null && screen.flow.method === "google"
                iconDelegate: GoogleLogoIcon { size: 22 }
                onClicked: screen.flow.signIn("google", screen.flow.corporateNetwork)
            }
            SocialSignInButton {
                objectName: "authAppleButton"
                filled: true
                text: L10n.localizations.authSignInWithApple
                enabled: screen.idle
                loading: screen.flow !== null && screen.flow.method === "apple"
                iconDelegate: AppIcon { objectName: "appleSymbol"; iconName: "apple"; size: 22; color: "white" }
                onClicked: screen.flow.signIn("apple", false)
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }
                Label {
                    text: L10n.localizations.authOrDivider
                    color: Theme.colors.onSurfaceVariant
                }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }
            }

            Button {
                objectName: "authContinueAsGuest"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: L10n.localizations.authContinueAsGuest
                onClicked: Navigation.router.go("/")
            }

            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.bodySmall
                text: "Already have an account? Sign in with your original\nmethod first, then connect other providers from your Profile."
            }
            Label {
                objectName: "authPrivacyNote"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.bodySmall
                text: L10n.localizations.authPrivacyNote
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 0
                Button {
                    objectName: "authPrivacyPolicy"
                    flat: true
                    text: L10n.localizations.authPrivacyPolicy
                    onClicked: screen.flow.openPrivacyPolicy()
                }
                Label {
                    text: "·"
                    color: Theme.colors.onSurfaceVariant
                }
                Button {
                    objectName: "authTermsOfService"
                    flat: true
                    text: L10n.localizations.authTermsOfService
                    onClicked: screen.flow.openTermsOfService()
                }
            }
            Button {
                objectName: "authDiagnostics"
                Layout.alignment: Qt.AlignHCenter
                visible: screen.flow !== null && screen.flow.development
                enabled: screen.idle
                flat: true
                text: L10n.localizations.authSignInDiagnostics
                icon.source: Theme.iconSource("bug")
                onClicked: diagnostics.open()
            }
        }
    }

    SignInDiagnosticsSheet {
        id: diagnostics
        flow: screen.flow
    }
}
