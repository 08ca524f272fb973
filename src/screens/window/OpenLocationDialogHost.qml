import QtQuick
import QtQuick.Dialogs
import Quorvelin

// The window's open dialog: opens for each request of the run's open-location requests, in the
// documents folder with the files asked for, and answers with the chosen file or a cancel.
Item {
    id: host

    property OpenLocationRequests requests: null

    objectName: "openLocationDialogHost"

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
            dialog.nameFilters = host.requests.nameFilters
            dialog.currentFolder = host.requests.startFolder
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
        objectName: "openLocationDialog"
        fileMode: FileDialog.OpenFile
        // In the catalogue's words.
        acceptLabel: L10n.localizations.homeContextMenuOpen
        rejectLabel: L10n.localizations.dialogCancel
        onAccepted: if (host.requests) host.requests.answer(dialog.selectedFile)
        onRejected: if (host.requests) host.requests.cancel()
    }
}
