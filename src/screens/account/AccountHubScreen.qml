import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// "/account": the profile, titled "Account", for a signed-in user; for a guest, the invitation to
// sign in and the tools that work without an account. Signing in or out switches it in place.
Page {
    id: screen

    property routeMatch route
    readonly property bool signedIn: AppState.auth !== null && AppState.auth.isAuthenticated
    readonly property SignInController flow: AppState.signInController(screen)
    // Both of its pages are titled "Account"; their bars sit inside this page, not on it.
    readonly property string screenTitle: L10n.localizations.accountHubTitle

    objectName: "accountHubScreen"

    Loader {
        anchors.fill: parent
        active: screen.signedIn
        sourceComponent: ProfileScreen {
            screenTitle: L10n.localizations.accountHubTitle
        }
    }

    Page {
        anchors.fill: parent
        visible: !screen.signedIn

        header: AppBar {
            title: L10n.localizations.accountHubTitle
            scrolledUnder: !guestScroller.atYBeginning
        }

        Flickable {
            id: guestScroller

            objectName: "accountHubGuest"
            anchors.fill: parent
            contentHeight: guestColumn.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: guestColumn

                width: Math.min(guestScroller.width - 48, 640)
                x: (guestScroller.width - width) / 2
                y: 24
                spacing: 16

                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    iconName: "user"
                    size: 72
                    color: Theme.colors.primary
                }
                Label {
                    objectName: "accountHubHeadline"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.localizations.accountHubGuestHeadline
                    Look.typography: Theme.textTheme.headlineSmall
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                    text: L10n.localizations.accountHubGuestBody
                }
                Label {
                    Layout.topMargin: 8
                    text: L10n.localizations.profileSignInMethodsSection
                    Look.typography: Theme.textTheme.titleSmall
                }
                ProfileLoginsWidget {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "accountHubDiagnostics"
                    Layout.alignment: Qt.AlignHCenter
                    visible: screen.flow !== null && screen.flow.development
                    flat: true
                    text: L10n.localizations.authSignInDiagnostics
                    icon.source: Theme.iconSource("bug")
                    onClicked: diagnostics.open()
                }
                Divider { Layout.fillWidth: true }

                // ---- the account tools a guest has: export and import, the proxy ----
                LinksExportImportNavTile {
                    Layout.fillWidth: true
                }
                DesktopProxySettings {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 16
                }
            }
        }
    }

    SignInDiagnosticsSheet {
        id: diagnostics
        flow: screen.flow
    }
}
