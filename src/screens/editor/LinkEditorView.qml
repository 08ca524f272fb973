import QtQuick
import QtQuick.Controls
import Quorvelin

// The editor's page: the app bar with Cancel and Save, then (edit mode) the loading, failed or
// not-found page or the form, and the two questions a save may ask.
Item {
    id: view

    required property LinkEditorController editor

    // Which of the two after-frame steps have run: registration, then the prefill one frame later.
    property int frameStep: 0
    // Whether Save (the button, Enter in a one-line field, Ctrl+S) may run now.
    readonly property string title: bar.title
    readonly property bool canSave: !view.editor.busy && view.editor.body === LinkEditorController.Form

    objectName: "linkEditorView"

    function save() {
        if (view.canSave)
            view.editor.saveAsync()
    }
    // Every way back (Escape, Alt+Left, the Back key, the mouse's back button, the back arrow):
    // with the user's input the editor asks first, and stays unless the user discards.
    function leave() {
        view.editor.leave()
    }

    Keys.onEscapePressed: (event) => {
        view.leave()
        event.accepted = true
    }

    Shortcut {
        objectName: "editorSaveShortcut"
        sequences: ["Ctrl+S", "Ctrl+Return", "Ctrl+Enter"]
        enabled: view.canSave
        onActivated: view.save()
    }

    function showNotice(kind, detail) {
        if (AppState.messenger)
            AppState.messenger.showText(LinkEditorTexts.noticeText(L10n.localizations, kind, detail))
    }

    Connections {
        target: view.Window.window
        enabled: view.frameStep < 2
        function onFrameSwapped() {
            if (view.frameStep === 0) {
                view.frameStep = 1
                view.editor.firstFrame()
                view.Window.window.update()
            } else {
                view.frameStep = 2
                view.editor.applyPrefill()
                // The editor opens on its first field, ready for typing.
                if (form.current)
                    form.focusFirstField()
            }
        }
    }
    Connections {
        target: view.editor
        function onDuplicateDialogRequested(existingTitle) {
            duplicateDialog.existingTitle = existingTitle
            duplicateDialog.open()
        }
        // The run's one consent question (the window's dialog); the editor stores the answer too.
        function onConsentDialogRequested() {
            const editor = view.editor
            AppState.aiConsentGate.askAsync().then(result => {
                // A question that ended with the run answers nothing.
                if (editor && result.ok)
                    editor.answerConsent(result.value === true)
            })
        }
        function onLeaveQuestionRequested() {
            if (!leaveDialog.opened)
                leaveDialog.open()
        }
        function onCloseRequested() {
            const router = Navigation.router
            if (router && router.canPop)
                router.pop()
        }
        function onOpenRoute(location) {
            if (Navigation.router)
                Navigation.router.push(location)
        }
        function onNotice(kind, detail) { view.showNotice(kind, detail) }
    }

    AppBar {
        id: bar
        objectName: "editorAppBar"
        anchors.left: parent.left
        anchors.right: parent.right
        showBack: view.editor.isEditMode && Navigation.router !== null && Navigation.router.canPop
        popsOnBack: false
        onBackRequested: view.leave()
        title: LinkEditorTexts.title(L10n.localizations, view.editor.isEditMode, view.editor.isFileMode)
        scrolledUnder: form.scrolled

        Button {
            objectName: "editorCancel"
            visible: !view.editor.isEditMode
            flat: true
            enabled: !view.editor.busy
            text: L10n.localizations.dialogCancel
            onClicked: view.editor.cancel()
        }
        Button {
            objectName: "editorSave"
            flat: true
            enabled: view.canSave
            icon.source: view.editor.busy ? "" : Theme.iconSource("check")
            text: L10n.localizations.editorSaveButton
            Accessible.name: view.editor.busy ? L10n.localizations.editorSavingSemanticLabel
                                                  : L10n.localizations.editorSaveButton
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: text + " (" + DesktopTexts.save + ")"
            onClicked: view.save()
            BusyIndicator {
                objectName: "editorSaving"
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 18
                height: 18
                visible: view.editor.busy
                running: visible
            }
        }
    }

    Item {
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        // The page's states cross-fade over 300 ms: the one going fades out while the new one
        // fades in. Only the current one takes input. A form that shows after loading takes the
        // focus on its first field.
        LoadingIndicator {
            objectName: "editor-loading"
            anchors.fill: parent
            opacity: view.editor.body === LinkEditorController.Loading ? 1 : 0
            visible: opacity > 0
            enabled: view.editor.body === LinkEditorController.Loading
            Behavior on opacity { NumberAnimation { duration: 300 } }
            message: L10n.localizations.editorLoadingMessage
        }
        ErrorDisplay {
            objectName: "editor-error"
            anchors.fill: parent
            opacity: view.editor.body === LinkEditorController.Error ? 1 : 0
            visible: opacity > 0
            enabled: view.editor.body === LinkEditorController.Error
            Behavior on opacity { NumberAnimation { duration: 300 } }
            message: L10n.localizations.editorLoadError
            onRetry: view.editor.retryLoad()
        }
        EmptyState {
            objectName: "editor-not-found"
            anchors.fill: parent
            opacity: view.editor.body === LinkEditorController.NotFound ? 1 : 0
            visible: opacity > 0
            enabled: view.editor.body === LinkEditorController.NotFound
            Behavior on opacity { NumberAnimation { duration: 300 } }
            iconName: "link-2-off"
            message: L10n.localizations.detailNotFoundMessage
        }
        LinkEditorForm {
            id: form
            anchors.fill: parent
            editor: view.editor
            readonly property bool current: view.editor.body === LinkEditorController.Form
            opacity: current ? 1 : 0
            visible: opacity > 0
            enabled: current
            Behavior on opacity { NumberAnimation { duration: 300 } }
            onSaveRequested: view.save()
            onCurrentChanged: {
                if (current && view.frameStep === 2)
                    form.focusFirstField()
            }
        }
    }

    DuplicateDialog {
        id: duplicateDialog
        onAnswered: answer => view.editor.answerDuplicate(answer)
    }

    // "Discard changes?": Keep editing (or any other way out of the question) keeps the editor and
    // its input; Discard leaves.
    AdaptiveConfirmDialog {
        id: leaveDialog
        objectName: "editorLeaveDialog"
        title: L10n.localizations.editorLeaveTitle
        contentText: L10n.localizations.editorLeaveMessage
        cancelLabel: L10n.localizations.editorLeaveKeep
        confirmLabel: L10n.localizations.editorLeaveDiscard
        isDestructive: true
        onAboutToShow: answer = undefined
        onAnswered: answer => view.editor.answerLeave(answer === true)
    }
}
