import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Moves or copies one entry to another workspace: the target (workspaces that already hold the
// entry are offered disabled), keep-out-of-AI for a captured file or the note for a private entry,
// the action and Cancel. Closes with `done(true)` after a success, `done(false)` any other way.
BottomSheet {
    id: sheet

    required property string linkId
    required property string sourceWorkspaceId
    required property bool copy
    required property bool isPrivate
    required property string sourceType

    property bool succeeded: false
    readonly property MoveCopySheetState sheetState: AppState.moveCopySheet(sheet, linkId, sourceWorkspaceId, copy,
                                                                        isPrivate, sourceType)

    signal done(bool succeeded)

    objectName: "moveCopySheet"
    contentHeight: column.implicitHeight
    height: parent ? Math.min(parent.height * 0.9, contentHeight + topPadding + bottomPadding)
                   : contentHeight + topPadding + bottomPadding
    onClosed: {
        if (!succeeded && sheetState)
            sheetState.cancel()
        done(succeeded)
    }

    // Another page opened over the editor (the already-there bar's "View existing"): the sheet
    // belongs to the editor and goes, as Cancel does, rather than stay over the new page.
    Connections {
        target: Navigation.router
        function onLocationChanged() {
            if (sheet.opened)
                sheet.close()
        }
    }

    Connections {
        target: sheet.sheetState
        function onConfirmRequested(target) {
            const name = MoveCopyTexts.workspaceName(L10n.localizations, target)
            confirm.contentText = sheet.copy ? L10n.localizations.moveCopyPrivateConfirmCopy(name)
                                             : L10n.localizations.moveCopyPrivateConfirm(name)
            confirm.answer = undefined
            confirm.open()
        }
        function onNotice(kind, target, existingId) {
            const messenger = AppState.messenger
            if (!messenger)
                return
            const text = MoveCopyTexts.noticeText(L10n.localizations, kind, target)
            if (MoveCopyTexts.isFailure(kind))
                messenger.showError(text)
            else if (existingId.length > 0)
                messenger.showOpening(text, L10n.localizations.duplicateDialogViewExisting,
                                      "/link/" + encodeURIComponent(existingId))
            else
                messenger.showText(text)
        }
        function onSucceeded() {
            sheet.succeeded = true
            sheet.close()
        }
    }

    AdaptiveConfirmDialog {
        id: confirm
        objectName: "moveCopyConfirm"
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: L10n.localizations.dialogContinue
        onAnswered: answer => {
            if (sheet.sheetState)
                sheet.sheetState.answerConfirm(answer === true)
        }
    }

    ColumnLayout {
        id: column
        width: sheet.sheetWidth - 48
        x: 24
        spacing: 16
        visible: sheet.sheetState !== null && !sheet.sheetState.isGuest

        Label {
            objectName: "moveCopyTitle"
            text: sheet.copy ? L10n.localizations.moveCopyTitleCopy : L10n.localizations.moveCopyTitleMove
            Look.typography: Theme.textTheme.titleLarge
        }
        ProgressBar {
            Layout.fillWidth: true
            visible: sheet.sheetState !== null && sheet.sheetState.teamsLoading
            indeterminate: true
        }
        WorkspaceSelectorDropdown {
            objectName: "moveCopyTarget"
            Layout.fillWidth: true
            visible: sheet.sheetState !== null && !sheet.sheetState.teamsLoading
            workspaces: sheet.sheetState ? sheet.sheetState.options : []
            currentId: sheet.sheetState ? sheet.sheetState.preferredTargetId : ""
            excludedId: sheet.sourceWorkspaceId
            blockedIds: sheet.sheetState ? sheet.sheetState.blockedIds : []
            blockedSuffix: L10n.localizations.moveCopyAlreadyHere
            onSelected: workspace => sheet.sheetState.chooseTarget(workspace.id)
        }
        Label {
            objectName: "moveCopyAlreadyLine"
            Layout.fillWidth: true
            visible: sheet.sheetState !== null && sheet.sheetState.showAlreadyIn
            text: visible ? L10n.localizations.moveCopyAlreadyInWorkspace(MoveCopyTexts.workspaceName(L10n.localizations, sheet.sheetState.alreadyIn)) : ""
            color: Theme.colors.error
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            visible: sheet.sheetState !== null && sheet.sheetState.isFileCapture
            spacing: 8
            CheckBox {
                objectName: "keepOutOfAi"
                checked: sheet.sheetState ? sheet.sheetState.keepOutOfAi : false
                enabled: sheet.sheetState !== null && !sheet.sheetState.busy
                Accessible.name: L10n.localizations.keepOutOfAiTitle
                onToggled: sheet.sheetState.keepOutOfAi = checked
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: L10n.localizations.keepOutOfAiTitle
                    font.weight: Font.Medium
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.localizations.keepOutOfAiHelper
                    Look.typography: Theme.textTheme.bodySmall
                    color: Theme.appColors.mutedText
                    wrapMode: Text.Wrap
                }
            }
        }
        Label {
            objectName: "moveCopyPrivateWarning"
            Layout.fillWidth: true
            visible: sheet.sheetState !== null && !sheet.sheetState.isFileCapture && sheet.isPrivate
            text: L10n.localizations.moveCopyPrivateWarning
            color: Theme.colors.onSurfaceVariant
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "moveCopySubmit"
            Layout.fillWidth: true
            enabled: sheet.sheetState !== null && !sheet.sheetState.busy && !sheet.sheetState.selectedTargetBlocked
            text: sheet.sheetState && sheet.sheetState.busy ? ""
                  : sheet.copy ? L10n.localizations.moveCopyCopyButton : L10n.localizations.moveCopyMoveButton
            onClicked: sheet.sheetState.submitAsync()
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: sheet.sheetState !== null && sheet.sheetState.busy
                running: visible
            }
        }
        Button {
            objectName: "moveCopyCancel"
            Layout.fillWidth: true
            flat: true
            text: L10n.localizations.dialogCancel
            // A running request stops now: an answer arriving while the sheet slides away must
            // not count as a success.
            onClicked: {
                if (!sheet.succeeded && sheet.sheetState)
                    sheet.sheetState.cancel()
                sheet.close()
            }
        }
    }
}
