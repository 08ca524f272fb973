import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// Joining a team by a pasted invite link or token, or by scanning its QR code. It joins nothing
// itself: a token closes the dialog and opens the invite screen, where the user decides.
Dialog {
    id: dialog

    property string errorText: ""

    readonly property bool guest: !AppState.auth || AppState.auth.isGuest

    objectName: "joinTeamDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 440) : 440
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    title: L10n.localizations.workspaceJoinTeam

    onAboutToShow: {
        field.text = ""
        errorText = ""
    }
    onOpened: field.forceActiveFocus()

    function submit() {
        if (guest)
            return
        const token = TeamRules.inviteTokenFromText(field.text)
        if (token.length === 0) {
            errorText = L10n.localizations.workspaceJoinTeamInvalid
            return
        }
        continueWithToken(token)
    }

    function continueWithToken(token: string) {
        const router = Navigation.router
        close()
        if (router)
            router.push(TeamRules.joinInvitePath(token))
    }

    function scanQr() {
        if (guest)
            return
        scanSheet.open()
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8

        TextField {
            id: field
            objectName: "joinTeamField"
            Layout.fillWidth: true
            placeholderText: L10n.localizations.workspaceJoinTeamHint
            Accessible.name: L10n.localizations.workspaceJoinTeamHint
            onTextEdited: {
                const capped = TeamRules.capGraphemes(text, TeamRules.joinInputMax)
                if (capped !== text)
                    text = capped
            }
            onTextChanged: dialog.errorText = ""
            onAccepted: dialog.submit()
        }
        Label {
            objectName: "joinTeamError"
            Layout.fillWidth: true
            visible: dialog.errorText.length > 0
            wrapMode: Text.Wrap
            color: Theme.colors.error
            Look.typography: Theme.textTheme.bodySmall
            text: dialog.errorText
        }
        OutlinedButton {
            objectName: "joinTeamScanButton"
            Layout.fillWidth: true
            icon.source: Theme.iconSource(CardRules.lucideIconFile("qr-code"))
            icon.color: Theme.colors.primary
            text: L10n.localizations.workspaceJoinTeamScanQr
            onClicked: dialog.scanQr()
        }
    }

    footer: Item {
        implicitHeight: actions.implicitHeight + 32
        implicitWidth: actions.implicitWidth + 48
        RowLayout {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            anchors.topMargin: 8
            spacing: 8
            Button {
                objectName: "joinTeamCancel"
                flat: true
                text: L10n.localizations.dialogCancel
                onClicked: dialog.close()
            }
            Button {
                objectName: "joinTeamContinue"
                text: L10n.localizations.workspaceJoinTeamContinue
                onClicked: dialog.submit()
            }
        }
    }

    QrScanSheet {
        id: scanSheet
        onScanned: token => {
            if (dialog.visible)
                dialog.continueWithToken(token)
        }
    }
}
