import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Export all links to a JSON document, and import one from a file or (signed in) an HTTPS
// address. The run's controller holds the flags, the source and the phase; the page holds which
// source the main card offers, the second card's file and whether the summary shows.
ColumnLayout {
    id: section

    // The page's state, the section's own.
    readonly property LinksExportImportView view: AppState.linksExportImportView(section)
    readonly property LinksExportImportController controller: section.view ? section.view.controller : null
    readonly property bool busy: section.view !== null && section.view.busy
    // Built: the summary dialog can open (a summary kept from before opens it right away).
    property bool ready: false

    objectName: "linksExportImportSection"
    spacing: 0

    Component.onCompleted: {
        ready = true
        if (section.summaryWanted)
            summaryDialog.open()
    }

    readonly property bool summaryWanted: section.view !== null && section.view.summaryDialogOpen
    onSummaryWantedChanged: {
        if (section.summaryWanted && section.ready)
            summaryDialog.open()
    }
    Connections {
        target: section.view
        function onImportFileChosen() { urlField.clear() }
    }

    // ---- export ----
    Card {
        Layout.fillWidth: true
        ColumnLayout {
            width: parent.width
            spacing: 8
            Label {
                text: L10n.localizations.linksExportCardTitle
                Look.typography: Theme.textTheme.titleMedium
            }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.linksExportCardBody
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
            }
            Button {
                id: exportButton
                objectName: "exportButton"
                Keys.onReturnPressed: exportButton.clicked()
                text: L10n.localizations.linksExportButton
                icon.source: Theme.iconSource("download")
                enabled: !section.busy
                onClicked: section.view.exportLinks()
            }
            CheckBox {
                id: includePrivate
                objectName: "includePrivate"
                Keys.onReturnPressed: { includePrivate.toggle(); includePrivate.toggled() }
                Layout.fillWidth: true
                text: L10n.localizations.linksExportIncludePrivate
                enabled: !section.busy
                checked: section.controller !== null && section.controller.includePrivate
                onToggled: {
                    const wanted = checked
                    checked = Qt.binding(() => section.controller !== null && section.controller.includePrivate)
                    if (!section.controller)
                        return
                    if (wanted)
                        privateWarning.open()
                    else
                        section.controller.setIncludePrivate(false)
                }
            }
        }
    }

    // ---- import ----
    Card {
        Layout.fillWidth: true
        ColumnLayout {
            width: parent.width
            spacing: 8
            Label {
                text: L10n.localizations.linksImportCardTitle
                Look.typography: Theme.textTheme.titleMedium
            }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.linksImportCardBody
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
            }
            AdaptiveSegmentedControl {
                objectName: "importSource"
                visible: !section.view.isGuest
                segments: [{ value: true, label: L10n.localizations.linksImportSourceFile },
                           { value: false, label: L10n.localizations.linksImportSourceUrl }]
                selectedValue: section.view.sourceIsFile
                onChosen: value => section.view.sourceIsFile = value
            }
            Button {
                id: pickImportFile
                objectName: "pickImportFile"
                Keys.onReturnPressed: pickImportFile.clicked()
                visible: section.view.sourceIsFile
                text: L10n.localizations.linksImportPickFile
                icon.source: Theme.iconSource("folder-open")
                enabled: !section.busy
                onClicked: section.view.pickImportFile()
            }
            Label {
                objectName: "importFileName"
                Layout.fillWidth: true
                visible: section.view.sourceIsFile && section.view.importFileName.length > 0
                text: L10n.localizations.linksImportFileSelected(section.view.importFileName)
                elide: Text.ElideMiddle
            }
            TextField {
                id: urlField
                objectName: "importUrl"
                // The address the run's controller kept from an earlier visit.
                Component.onCompleted: text = section.controller ? section.controller.importUrl : ""
                Layout.fillWidth: true
                visible: !section.view.sourceIsFile
                enabled: !section.busy
                placeholderText: L10n.localizations.linksImportUrlHint
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                Accessible.name: L10n.localizations.linksImportSourceUrl
                onTextEdited: section.view.urlEdited(text)
            }
            Label {
                objectName: "guestUrlHint"
                Layout.fillWidth: true
                visible: section.view.isGuest
                text: L10n.localizations.linksImportUrlGuestHint
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.bodySmall
            }
            CheckBox {
                id: processPrivate
                objectName: "processPrivate"
                Keys.onReturnPressed: { processPrivate.toggle(); processPrivate.toggled() }
                Layout.fillWidth: true
                visible: !section.view.isGuest
                enabled: !section.busy
                text: L10n.localizations.linksImportProcessPrivate
                checked: section.controller !== null && section.controller.processPrivate
                onToggled: if (section.controller) section.controller.setProcessPrivate(checked)
            }
            Label {
                visible: section.view.workspaceOptions !== null && section.view.workspaceOptions.showsWorkspaceSelector
                text: L10n.localizations.linksImportWorkspaceLabel
                Look.typography: Theme.textTheme.labelLarge
            }
            WorkspaceSelectorDropdown {
                objectName: "importWorkspace"
                Layout.fillWidth: true
                visible: section.view.workspaceOptions !== null && section.view.workspaceOptions.showsWorkspaceSelector
                workspaces: section.view.workspaceOptions ? section.view.workspaceOptions.options : []
                currentId: section.view.selectedWorkspaceId
                onSelected: workspace => section.view.chooseWorkspace(workspace.id, workspace.kind)
            }
            Label {
                objectName: "chooseSourceHint"
                Layout.fillWidth: true
                // A guest has no address field: the guest hint above already says to choose a file.
                visible: !section.view.canImport && !section.view.isGuest
                text: L10n.localizations.linksImportChooseSourceHint
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.bodySmall
            }
            Button {
                id: importButton
                objectName: "importButton"
                Keys.onReturnPressed: importButton.clicked()
                text: L10n.localizations.linksImportButton
                icon.source: Theme.iconSource("upload")
                enabled: !section.busy && section.view.canImport
                onClicked: section.view.runImport(urlField.text)
            }
        }
    }

    // ---- a second import card for a signed-in user ----
    Card {
        Layout.fillWidth: true
        visible: !section.view.isGuest
        ColumnLayout {
            width: parent.width
            spacing: 8
            Label {
                text: L10n.localizations.linksImportOtherCardTitle
                Look.typography: Theme.textTheme.titleMedium
            }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.linksImportOtherCardBody
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
            }
            Button {
                id: pickOtherFile
                objectName: "pickOtherFile"
                Keys.onReturnPressed: pickOtherFile.clicked()
                text: L10n.localizations.linksImportPickOtherFile
                icon.source: Theme.iconSource("folder-open")
                enabled: !section.busy
                onClicked: section.view.pickOtherImportFile()
            }
            Label {
                objectName: "otherFileName"
                Layout.fillWidth: true
                visible: section.view.otherImportFileName.length > 0
                text: L10n.localizations.linksImportFileSelected(section.view.otherImportFileName)
                elide: Text.ElideMiddle
            }
            Button {
                id: otherImportButton
                objectName: "otherImportButton"
                Keys.onReturnPressed: otherImportButton.clicked()
                text: L10n.localizations.linksImportButton
                icon.source: Theme.iconSource("upload")
                enabled: !section.busy && section.view.otherImportFile.length > 0
                onClicked: section.view.runOtherImport()
            }
        }
    }

    // ---- progress and failure ----
    ColumnLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        visible: section.busy
        ProgressBar {
            objectName: "busyBar"
            Layout.fillWidth: true
            indeterminate: true
        }
        Label {
            objectName: "busyText"
            text: section.view.exporting
                  ? L10n.localizations.linksExportImportBusyExporting
                  : L10n.localizations.linksExportImportBusyImporting
        }
    }
    Label {
        objectName: "exportImportError"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        visible: section.view.hasError
        text: section.view ? section.view.errorText : ""
        color: Theme.colors.error
        wrapMode: Text.Wrap
    }

    AdaptiveConfirmDialog {
        id: privateWarning
        objectName: "privateWarning"
        title: L10n.localizations.linksExportPrivateWarningTitle
        contentText: L10n.localizations.linksExportPrivateWarningBody
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: L10n.localizations.linksExportPrivateWarningConfirm
        onAnswered: answer => {
            if (answer === true && section.controller)
                section.controller.setIncludePrivate(true)
            privateWarning.answer = undefined
        }
    }

    Dialog {
        id: summaryDialog
        objectName: "importSummary"
        readonly property var summary: section.controller ? section.controller.summary : ({})
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: parent ? Math.min(parent.width - 48, 400) : 400
        modal: true
        focus: true
        title: L10n.localizations.linksImportSummaryTitle
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Its one button takes the keys: Enter closes the box as Escape does.
        Look.defaultButton: closeButton
        onClosed: section.view.closeSummary()

        ColumnLayout {
            width: summaryDialog.availableWidth
            spacing: 4
            Label {
                objectName: "summaryImported"
                text: L10n.localizations.linksImportSummaryImported(summaryDialog.summary.imported || 0)
            }
            Label {
                objectName: "summarySkipped"
                text: L10n.localizations.linksImportSummarySkipped(summaryDialog.summary.skipped || 0)
            }
            // Why, where the import knows: under the count, a line for each reason that applies.
            Label {
                objectName: "summarySkippedAlreadySaved"
                Layout.leftMargin: 16
                visible: (summaryDialog.summary.skippedAlreadySaved || 0) > 0
                text: L10n.localizations.linksImportSummarySkippedDuplicates(summaryDialog.summary.skippedAlreadySaved || 0)
            }
            Label {
                objectName: "summarySkippedNotWebAddress"
                Layout.leftMargin: 16
                visible: (summaryDialog.summary.skippedNotWebAddress || 0) > 0
                text: L10n.localizations.linksImportSummarySkippedNotWeb(summaryDialog.summary.skippedNotWebAddress || 0)
            }
            Label {
                objectName: "summaryGotContent"
                text: L10n.localizations.linksImportSummaryGotContent(summaryDialog.summary.gotContent || 0)
            }
            Label {
                objectName: "summaryAiProcessed"
                text: L10n.localizations.linksImportSummaryAiProcessed(summaryDialog.summary.aiProcessed || 0)
            }
        }
        footer: Item {
            implicitHeight: closeButton.implicitHeight + 32
            Button {
                id: closeButton
                objectName: "summaryClose"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.top: parent.top
                anchors.topMargin: 8
                text: L10n.localizations.linksImportSummaryClose
                onClicked: summaryDialog.close()
            }
        }
    }
}
