import QtQuick
import QtQuick.Dialogs
import Quorvelin

// The window's save dialog: opens for each request of the run's save-location requests, in the
// documents folder with the suggested name, and answers with the chosen file or a cancel.
Item {
    id: host

    property SaveLocationRequests requests: null

    objectName: "saveLocationDialogHost"

    Binding {
        when: host.requests !== null
        target: host.requests
        property: "hostAttached"
        value: true
    }
    Connections {
        target: host.requests
        function onRequested() {
            dialog.title = host.requests.dialogTitle
            dialog.currentFolder = host.requests.startFolder
            dialog.selectedFile = host.requests.suggestedFile
            dialog.open()
            FileDialogLook.fit(host.Window.window)
        }
        // A request that ended elsewhere (a newer one, the run going) takes its dialog along.
        function onRequestChanged() {
            if (!host.requests.pending && dialog.visible)
                dialog.close()
        }
    }

    FileDialog {
        id: dialog
        objectName: "saveLocationDialog"
        fileMode: FileDialog.SaveFile
        // In the catalogue's words (Qt's own dialog would offer "Open" here).
        acceptLabel: L10n.localizations.editorSaveButton
        rejectLabel: L10n.localizations.dialogCancel
        onAccepted: if (host.requests) host.requests.answer(dialog.selectedFile, dialog.currentFolder)
        onRejected: if (host.requests) host.requests.cancel()
    }
}
