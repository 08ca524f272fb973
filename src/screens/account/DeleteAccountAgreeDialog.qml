import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// The last barrier before the account goes: "Delete everything" is enabled only once the
// agreement phrase of the current language is typed. Answers true only through that button.
Dialog {
    id: dialog

    property bool confirmed: false
    readonly property string phrase: L10n.localizations.profileDeleteAccountAgreePhrase
    readonly property bool matches: AccountRules.deletePhraseMatches(field.text, phrase)

    signal answered(bool yes)

    objectName: "deleteAccountDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 440) : 440
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    title: L10n.localizations.profileDeleteAccountTitle

    onAboutToShow: {
        confirmed = false
        field.text = ""
        field.forceActiveFocus()
    }
    onOpened: field.forceActiveFocus()
    onClosed: answered(confirmed)

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 16
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            text: L10n.localizations.profileDeleteAccountContent
        }
        TextField {
            id: field
            objectName: "deleteAccountPhrase"
            Layout.fillWidth: true
            placeholderText: L10n.localizations.profileDeleteAccountAgreeHint(dialog.phrase)
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onAccepted: if (dialog.matches) confirmButton.clicked()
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
                objectName: "deleteAccountCancel"
                flat: true
                text: L10n.localizations.dialogCancel
                onClicked: dialog.close()
            }
            Button {
                id: confirmButton
                objectName: "deleteAccountConfirm"
                enabled: dialog.matches
                text: L10n.localizations.profileDeleteAccountConfirm
                Look.accent: Theme.colors.error
                Look.foreground: Theme.colors.onError
                onClicked: {
                    dialog.confirmed = true
                    dialog.close()
                }
            }
        }
    }
}
