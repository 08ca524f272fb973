import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The editor's form, top to bottom: the capture fields (Link or File), where a new entry goes, the
// private switch, the content language, the workspace section of a stored entry, the category,
// the tags and, for a stored entry not yet processed, "Process with AI".
Flickable {
    id: form

    required property LinkEditorController editor
    readonly property bool scrolled: contentY > 0

    objectName: "linkEditorForm"

    // Enter in a one-line field saves, as the Save button does.
    signal saveRequested()

    // The first field one types in: the address of a link, the title of a file.
    function focusFirstField() {
        if (form.editor.isFileMode)
            titleField.forceActiveFocus()
        else
            urlField.forceActiveFocus()
    }
    contentWidth: width
    contentHeight: column.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    ScrollBar.vertical: ScrollBar {}

    // The wheel moves the page a desktop's distance per notch, wherever the pointer rests: the
    // content field scrolls its own lines while it has more than it shows, and hands the turn on to
    // the page where it has none left that way.
    ListScroller {
        target: form
    }
    ListScroller {
        target: descriptionScroll
        nested: true
    }

    ColumnLayout {
        id: column
        x: Math.max(16, (form.width - width) / 2)
        y: 16
        width: Math.min(form.width - 32, 720)
        spacing: 16

        // ---- capture fields ----
        AdaptiveSegmentedControl {
            objectName: "editorModeSelector"
            visible: form.editor.showModeSelector
            segments: [{ value: false, label: L10n.localizations.editorModeLink, icon: "link" },
                       { value: true, label: L10n.localizations.editorModeFile, icon: "file" }]
            selectedValue: form.editor.isFileMode
            onChosen: value => form.editor.setFileMode(value)
        }

        AttachedFilePreview {
            Layout.fillWidth: true
            visible: form.editor.isFileMode && form.editor.hasAttachment
            fileName: form.editor.attachmentName
            sizeLabel: form.editor.attachmentSize
            typeLabel: form.editor.attachmentExtension
            iconName: form.editor.attachmentIcon
            onRemoveRequested: form.editor.removeAttachmentAsync()
        }
        FileUploadArea {
            Layout.fillWidth: true
            visible: form.editor.isFileMode && !form.editor.hasAttachment
            onPicked: path => form.editor.pickFileAsync(path)
        }
        Label {
            objectName: "attachmentNote"
            Layout.fillWidth: true
            visible: form.editor.isFileMode && form.editor.showAttachmentNote
            text: form.editor.isPrivate ? L10n.localizations.editorAttachmentPrivacyNoteOn
                                        : L10n.localizations.editorAttachmentPrivacyNoteOff
            Look.typography: Theme.textTheme.bodySmall
            color: Theme.appColors.mutedText
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: !form.editor.isFileMode
            spacing: 4
            TextField {
                id: urlField
                objectName: "editorUrlField"
                Layout.fillWidth: true
                Look.label: L10n.localizations.editorUrlLabel
                Look.error: form.editor.urlInvalid
                placeholderText: L10n.localizations.editorUrlHint
                Accessible.name: L10n.localizations.editorUrlLabel
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                maximumLength: form.editor.urlMaxLength
                leftPadding: 44
                text: form.editor.urlText
                onTextEdited: form.editor.editUrl(text)
                onEditingFinished: form.editor.urlEditingFinished()
                onAccepted: form.saveRequested()
                KeyNavigation.tab: titleField
                AppIcon {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "link"
                    size: 18
                }
            }
            Label {
                objectName: "editorUrlError"
                Layout.leftMargin: 16
                visible: form.editor.urlInvalid
                text: L10n.localizations.editorUrlInvalid
                color: Theme.colors.error
                Look.typography: Theme.textTheme.bodySmall
            }
            OpenLinkOriginalUrlBinding {
                text: form.editor.urlText
            }
        }

        TextField {
            id: titleField
            objectName: "editorTitleField"
            Layout.fillWidth: true
            Look.label: L10n.localizations.editorTitleLabel
            placeholderText: form.editor.titleHint
            Accessible.name: L10n.localizations.editorTitleLabel
            maximumLength: form.editor.titleMaxLength
            leftPadding: 44
            text: form.editor.titleText
            onTextEdited: form.editor.editTitle(text)
            onAccepted: form.saveRequested()
            onCursorPositionChanged: {
                if (activeFocus && !form.editor.settingTitle)
                    form.editor.touchTitle()
            }
            AppIcon {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                iconName: "type"
                size: 18
            }
        }

        Label {
            Layout.leftMargin: 4
            Layout.bottomMargin: -10
            text: L10n.localizations.detailDescriptionLabel
            Look.typography: Theme.textTheme.labelMedium
            color: Theme.colors.onSurfaceVariant
        }
        // Three to five lines high; beyond five the field scrolls its own lines (its box stays).
        Flickable {
            id: descriptionScroll
            objectName: "editorDescriptionScroll"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(3 * 22 + 36, Math.min(5 * 22 + 36, descriptionField.implicitHeight))
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.vertical: ScrollBar {}
            TextArea.flickable: TextArea {
                id: descriptionField
                objectName: "editorDescriptionField"
                placeholderText: L10n.localizations.editorDescriptionHint
                Accessible.name: L10n.localizations.detailDescriptionLabel
                wrapMode: TextEdit.Wrap
                leftPadding: 44
                // The notes icon stands at the first line, as the other fields' icons do.
                AppIcon {
                    objectName: "editorDescriptionIcon"
                    x: 14
                    y: descriptionField.topPadding + 2
                    iconName: "text"
                    size: 18
                }
                text: form.editor.descriptionText
                onTextChanged: {
                    if (text !== form.editor.descriptionText)
                        form.editor.editDescription(text)
                }
            }
        }

        // ---- where a new entry goes ----
        ColumnLayout {
            objectName: "addLinkWorkspaceField"
            Layout.fillWidth: true
            visible: !form.editor.isEditMode && !form.editor.isGuest
                     && (form.editor.workspacesLoading || form.editor.workspaceOptions.length > 0)
            spacing: 8
            ProgressBar {
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                visible: form.editor.workspacesLoading
                indeterminate: true
            }
            Label {
                visible: !form.editor.workspacesLoading
                text: L10n.localizations.workspaceSaveToLabel
                font.weight: Font.Medium
            }
            WorkspaceSelectorDropdown {
                objectName: "saveToSelector"
                Layout.fillWidth: true
                visible: !form.editor.workspacesLoading
                workspaces: form.editor.workspaceOptions
                currentId: form.editor.selectedWorkspaceId
                onSelected: workspace => form.editor.selectWorkspace(workspace.id)
            }
        }

        // ---- privacy ----
        RowLayout {
            objectName: "privateSwitchRow"
            Layout.fillWidth: true
            visible: form.editor.showPrivateSwitch
            spacing: 12
            Switch {
                id: privateSwitch
                objectName: "privateSwitch"
                // Level with the title, not with the middle of title and helper together.
                Layout.alignment: Qt.AlignTop
                checked: form.editor.isPrivate
                Accessible.name: privateTitle.text
                onToggled: form.editor.setPrivate(checked)
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    id: privateTitle
                    objectName: "privateSwitchTitle"
                    Layout.fillWidth: true
                    text: form.editor.isTeamTarget ? L10n.localizations.keepOutOfAiTitle
                                                   : L10n.localizations.privateLinkTitle
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "privateSwitchHelper"
                    Layout.fillWidth: true
                    text: form.editor.isTeamTarget ? L10n.localizations.keepOutOfAiHelper
                                                   : L10n.localizations.privateLinkNoAiHelper
                    Look.typography: Theme.textTheme.bodySmall
                    color: Theme.appColors.mutedText
                    wrapMode: Text.Wrap
                }
            }
        }

        LinkDetailLanguageField {
            Layout.fillWidth: true
            choices: form.editor.languageChoices
            value: form.editor.contentLanguage
            editable: !form.editor.busy
            onLanguageChosen: code => form.editor.setContentLanguage(code)
        }

        EditLinkWorkspaceSection {
            Layout.fillWidth: true
            visible: form.editor.isEditMode && !form.editor.isGuest
            editor: form.editor
        }

        CategorySelector {
            Layout.fillWidth: true
            selectedId: form.editor.categoryId
            onCategoryChosen: categoryId => form.editor.setCategory(categoryId)
        }

        TagInputField {
            Layout.fillWidth: true
            editor: form.editor
        }

        // ---- AI, for a stored entry not yet processed ----
        ColumnLayout {
            objectName: "editorAiExtras"
            Layout.fillWidth: true
            visible: form.editor.canOfferFirstProcess
            spacing: 8
            EditorSectionDivider {
                Layout.fillWidth: true
                caption: L10n.localizations.editorProcessWithAi
            }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.editorProcessWithAiHint
                Look.typography: Theme.textTheme.bodySmall
                color: Theme.appColors.mutedText
                wrapMode: Text.Wrap
            }
            // Tonal: the secondary container's colours. While the editor is busy a small spinner
            // stands where the sparkle was.
            Button {
                id: processButton
                objectName: "processWithAi"
                readonly property bool busy: form.editor.busy || form.editor.isProcessingAi
                enabled: !busy
                Look.accent: Theme.colors.secondaryContainer
                Look.foreground: Theme.colors.onSecondaryContainer
                icon.source: busy ? "" : Theme.iconSource("sparkles")
                leftPadding: busy ? 24 + 18 + spacing : 24
                text: L10n.localizations.editorProcessWithAi
                onClicked: form.editor.processWithAiAsync()
                BusyIndicator {
                    objectName: "processWithAiBusy"
                    anchors.left: parent.left
                    anchors.leftMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    visible: processButton.busy
                    running: visible
                }
            }
        }
    }
}
