import QtQuick
import Quorvelin

// The window's save dialog (SaveLocationDialog): opens for each request of the run's save-location
// requests, in the documents folder with the suggested name, and answers with the chosen file or a
// cancel. A name that is taken is replaced only when the question over the dialog is answered
// Replace; its default keeps the file and goes back to the name. When the dialog is done the focus
// goes back to what held it when the dialog opened (the button that asked), with its ring.
Item {
    id: host

    property SaveLocationRequests requests: null
    // What held the focus when the dialog opened.
    property Item opener: null

    objectName: "saveLocationDialogHost"

    function giveFocusBack() {
        const back = host.opener
        host.opener = null
        if (!back || !back.visible || !back.enabled)
            return
        // The window may have given it the focus back already, for another reason than a key's,
        // which shows no ring: it takes the focus anew, as Tab gives it.
        if (back.activeFocus)
            host.forceActiveFocus()
        back.forceActiveFocus(Qt.TabFocusReason)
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
            if (!dialog.visible)
                host.opener = host.Window.window ? host.Window.window.activeFocusItem : null
            dialog.start(host.requests.startFolder, host.requests.suggestedName)
        }
        // A request that ended (saved, or elsewhere: a newer one, the run going) takes its dialog
        // along.
        function onRequestChanged() {
            if (!host.requests.pending && dialog.visible)
                dialog.close()
        }
        function onReplaceAskedChanged() {
            if (host.requests.replaceAsked)
                question.open()
        }
    }

    SaveLocationDialog {
        id: dialog
        requests: host.requests
        onSaveRequested: (folder, name) => {
            if (host.requests)
                host.requests.save(folder, name)
        }
        onRejected: if (host.requests) host.requests.cancel()
        onClosed: {
            if (host.requests && host.requests.pending && !question.visible)
                host.requests.cancel()
            if (!question.visible)
                host.giveFocusBack()
        }
    }

    AdaptiveConfirmDialog {
        id: question
        objectName: "saveReplaceQuestion"
        title: host.requests ? L10n.localizations.saveReplaceTitle(host.requests.replaceName) : ""
        contentText: host.requests ? L10n.localizations.saveReplaceBody(host.requests.replaceFolder) : ""
        cancelLabel: L10n.localizations.saveReplaceKeep
        confirmLabel: L10n.localizations.saveReplaceConfirm
        isDestructive: true
        cancelIsDefault: true
        onAboutToShow: answer = undefined
        onAnswered: replaced => {
            if (!host.requests)
                return
            if (replaced === true) {
                host.requests.replace()
            } else {
                host.requests.keep()
                if (dialog.visible)
                    dialog.focusName()
            }
        }
    }
}
