import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// A modal confirmation: the title, the text below it, and two actions: a text button with the
// cancel label (answers false) and a filled one with the confirm label (answers true), in the
// error colour when the action destroys something. The confirm button is the default (the cancel
// button where `cancelIsDefault` is set, for a question whose safe answer is no): it has the focus
// when the question opens, so Enter gives that answer. Closing it any other way (Escape, a press
// outside) answers undefined, which callers treat as a cancel. A question that names an icon shows
// it centred above a centred title.
Dialog {
    id: dialog

    property string contentText
    property string cancelLabel
    property string confirmLabel
    property string iconName
    property bool isDestructive: false
    property bool cancelIsDefault: false
    property var answer: undefined

    signal answered(var answer)

    objectName: "adaptiveConfirmDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 400) : 400
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    Look.defaultButton: cancelIsDefault ? cancelButton : confirmButton

    onClosed: answered(answer)

    header: Column {
        visible: dialog.title.length > 0 || dialog.iconName.length > 0
        topPadding: 24
        spacing: 16

        AppIcon {
            objectName: "confirmDialogIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog.iconName.length > 0
            iconName: dialog.iconName
            size: 24
            color: Theme.colors.secondary
        }
        Label {
            objectName: "confirmDialogTitle"
            width: parent.width
            text: dialog.title
            visible: dialog.title.length > 0
            horizontalAlignment: dialog.iconName.length > 0 ? Text.AlignHCenter : Text.AlignLeft
            elide: Text.ElideRight
            wrapMode: Text.Wrap
            Look.typography: Theme.textTheme.headlineSmall
            leftPadding: 24
            rightPadding: 24
        }
    }

    Label {
        objectName: "confirmDialogContent"
        width: dialog.availableWidth
        text: dialog.contentText
        color: Theme.colors.onSurfaceVariant
        wrapMode: Text.Wrap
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
                id: cancelButton
                objectName: "confirmDialogCancel"
                flat: true
                text: dialog.cancelLabel
                onClicked: {
                    dialog.answer = false
                    dialog.close()
                }
            }
            Button {
                id: confirmButton
                objectName: "confirmDialogConfirm"
                text: dialog.confirmLabel
                Look.accent: dialog.isDestructive ? Theme.colors.error : Theme.colors.primary
                Look.foreground: dialog.isDestructive ? Theme.colors.onError : Theme.colors.onPrimary
                onClicked: {
                    dialog.answer = true
                    dialog.close()
                }
            }
        }
    }
}
