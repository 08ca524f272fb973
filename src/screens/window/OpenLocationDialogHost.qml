import QtQuick
import QtQuick.Dialogs
import Quorvelin

// The window's open dialog: opens for each request of the run's open-location requests, in the
// documents folder with the files asked for, and answers with the chosen file or a cancel.
// Every request gets a dialog of its own: Qt's dialog keeps the file chosen in it from one opening
// to the next, so a shared one would start on another request's choice (the import's document in
// the editor's attach) and answer Open with it.
Item {
    id: host

    property OpenLocationRequests requests: null
    // The dialog of the request now open, if any.
    property FileDialog dialog: null

    objectName: "openLocationDialogHost"

    // A dialog answered (Open or Cancel): the request it was shown for hears it, unless that
    // request ended already; the dialog goes.
    function finish(shown: FileDialog, accepted: bool) {
        if (host.dialog === shown) {
            host.dialog = null
            if (host.requests && accepted)
                host.requests.answer(shown.selectedFile)
            else if (host.requests)
                host.requests.cancel()
        }
        shown.destroy()
    }
    // The dialog of a request that ended elsewhere closes without answering.
    function dismiss() {
        const shown = host.dialog
        host.dialog = null
        if (shown) {
            shown.close()
            shown.destroy()
        }
    }

    Binding {
        when: host.requests !== null
        target: host.requests
        property: "hostAttached"
        value: true
    }
    Connections {
        target: host.requests
        function onRequested() {
            host.dismiss()
            const shown = dialogKind.createObject(host, {
                title: host.requests.dialogTitle,
                nameFilters: host.requests.nameFilters,
                currentFolder: host.requests.startFolder
            }) as FileDialog
            shown.accepted.connect(() => host.finish(shown, true))
            shown.rejected.connect(() => host.finish(shown, false))
            host.dialog = shown
            shown.open()
            FileDialogLook.fit(host.Window.window)
        }
        // A request that ended elsewhere (a newer one, the run going) takes its dialog along.
        function onRequestChanged() {
            if (!host.requests.pending)
                host.dismiss()
        }
    }

    Component {
        id: dialogKind
        FileDialog {
            objectName: "openLocationDialog"
            fileMode: FileDialog.OpenFile
            // In the catalogue's words.
            acceptLabel: L10n.localizations.homeContextMenuOpen
            rejectLabel: L10n.localizations.dialogCancel
        }
    }
}
