import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// What a merge with the provider's other account does, and its start: the ticket, then the
// sign-out that sends the user to sign in with that login.
Page {
    id: screen

    property routeMatch route
    readonly property string provider: route.extra !== undefined && route.extra !== null ? String(route.extra) : ""
    readonly property string label: provider === "google" ? L10n.localizations.oauthProviderGoogle
                                  : provider === "apple" ? L10n.localizations.oauthProviderApple
                                  : L10n.localizations.oauthProviderUnknown
    readonly property AccountActions actions: AppState.accountActions(screen)
    property bool busy: false

    objectName: "accountLinkInfoScreen"

    function start() {
        if (busy)
            return
        busy = true
        actions.startMergeAsync(provider).then(result => {
            if (!screen.actions || result.ok)
                return
            screen.busy = false
            if (AppState.messenger)
                AppState.messenger.showError(L10n.localizations.accountLinkInfoStartFailed(result.errorText))
        })
    }

    header: AppBar {
        title: L10n.localizations.accountLinkInfoTitle
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: rows.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ColumnLayout {
                id: rows
                width: Math.min(scroller.width - 48, 640)
                x: (scroller.width - width) / 2
                y: 24
                spacing: 16

                Label {
                    objectName: "accountLinkIntro"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: L10n.localizations.accountLinkInfoIntro(screen.label)
                    Look.typography: Theme.textTheme.bodyLarge
                }
                Repeater {
                    model: [
                        { icon: "link", text: L10n.localizations.accountLinkInfoPointOneAccount, warning: false },
                        { icon: "layers", text: L10n.localizations.accountLinkInfoPointWorkspace, warning: false },
                        { icon: "lock", text: L10n.localizations.accountLinkInfoPointPrivateLinks, warning: false },
                        { icon: "users", text: L10n.localizations.accountLinkInfoPointTeams, warning: false },
                        { icon: "user-x", text: L10n.localizations.accountLinkInfoPointAccountDeleted, warning: true },
                        { icon: "triangle-alert", text: L10n.localizations.accountLinkInfoPointIrreversible, warning: true },
                        { icon: "log-out", text: L10n.localizations.accountLinkInfoPointSignOutSignIn(screen.label), warning: false }
                    ]
                    delegate: RowLayout {
                        id: point
                        required property var modelData
                        required property int index
                        objectName: "accountLinkPoint" + index
                        Layout.fillWidth: true
                        spacing: 12
                        AppIcon {
                            Layout.alignment: Qt.AlignTop
                            iconName: point.modelData.icon
                            size: 22
                            color: point.modelData.warning ? Theme.colors.error : Theme.colors.onSurfaceVariant
                        }
                        Label {
                            objectName: "accountLinkPointText"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: point.modelData.text
                            color: point.modelData.warning ? Theme.colors.error : Theme.colors.onSurface
                            font.weight: point.modelData.warning ? Font.DemiBold : Font.Normal
                        }
                    }
                }
            }
        }
        Divider { Layout.fillWidth: true }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            OutlinedButton {
                objectName: "accountLinkCancel"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: 48
                enabled: !screen.busy
                text: L10n.localizations.dialogCancel
                onClicked: if (Navigation.router) Navigation.router.pop()
            }
            Button {
                objectName: "accountLinkContinue"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: 48
                enabled: !screen.busy
                text: screen.busy ? "" : L10n.localizations.dialogContinue
                Accessible.name: L10n.localizations.dialogContinue
                onClicked: screen.start()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    visible: screen.busy
                    running: visible
                }
            }
        }
    }
}
