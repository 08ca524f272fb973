import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// Asks once whether content may go to AI processing. A press outside does not close it; Escape
// is the same as "Don't allow", and so is any other way out but Accept. Enter answers "Don't
// allow" too (the default button): consent is given by choosing Accept, never by a reflex.
Dialog {
    id: dialog

    property bool accepted: false

    signal answered(bool accepted)

    objectName: "aiConsentDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 520) : 520
    modal: true
    focus: true
    title: L10n.localizations.aiConsentDialogTitle
    closePolicy: T.Popup.CloseOnEscape
    Look.defaultButton: declineButton

    onAboutToShow: accepted = false
    onClosed: answered(accepted)

    ScrollView {
        width: dialog.availableWidth
        implicitHeight: Math.min(content.implicitHeight, dialog.parent ? dialog.parent.height * 0.5 : 400)
        Label {
            id: content
            objectName: "aiConsentContent"
            width: dialog.availableWidth
            text: L10n.localizations.aiConsentDialogContent
            color: Theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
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
                id: declineButton
                objectName: "aiConsentDecline"
                flat: true
                text: L10n.localizations.aiConsentDialogDecline
                onClicked: { dialog.accepted = false; dialog.close() }
            }
            Button {
                objectName: "aiConsentAccept"
                text: L10n.localizations.aiConsentDialogAccept
                onClicked: { dialog.accepted = true; dialog.close() }
            }
        }
    }
}
