import QtQuick
import QtQuick.Dialogs
import Quorvelin

// The window's save dialog: opens for each request of the run's save-location requests and
// answers with the chosen file or a cancel.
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
            dialog.selectedFile = host.requests.suggestedFile
            dialog.open()
        }
    }

    FileDialog {
        id: dialog
        fileMode: FileDialog.SaveFile
        onAccepted: if (host.requests) host.requests.answer(dialog.selectedFile)
        onRejected: if (host.requests) host.requests.cancel()
    }
}
