import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// "Link already exists": Cancel, View existing, Re-process (the default: Enter). Closing it any
// other way is a cancel.
Dialog {
    id: dialog

    property string existingTitle
    // 0 cancel, 1 view existing, 2 re-process.
    property int answer: 0

    signal answered(int answer)

    objectName: "duplicateDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 440) : 440
    modal: true
    focus: true
    title: L10n.localizations.duplicateDialogTitle
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    Look.defaultButton: reprocessButton

    onAboutToShow: answer = 0
    onClosed: answered(answer)

    // The text's height reaches the dialog through a layout, which settles it at its next polish:
    // bound straight to the dialog, a narrow window's re-wrap fed the dialog's own height while it
    // was being worked out (a binding loop as the editor opened).
    ColumnLayout {
        width: dialog.availableWidth
        Label {
            objectName: "duplicateDialogContent"
            Layout.fillWidth: true
            text: L10n.localizations.duplicateDialogContent(dialog.existingTitle)
            color: Theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
        }
    }

    footer: Item {
        implicitHeight: actions.implicitHeight + 32
        implicitWidth: actions.implicitWidth + 48

        Flow {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            anchors.topMargin: 8
            width: Math.min(implicitWidth, parent.width - 48)
            spacing: 8
            layoutDirection: Qt.RightToLeft

            Button {
                id: reprocessButton
                objectName: "duplicateReprocess"
                text: L10n.localizations.duplicateDialogReprocess
                onClicked: { dialog.answer = 2; dialog.close() }
            }
            OutlinedButton {
                objectName: "duplicateViewExisting"
                text: L10n.localizations.duplicateDialogViewExisting
                onClicked: { dialog.answer = 1; dialog.close() }
            }
            Button {
                objectName: "duplicateCancel"
                flat: true
                text: L10n.localizations.dialogCancel
                onClicked: { dialog.answer = 0; dialog.close() }
            }
        }
    }
}
