import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Qt.labs.folderlistmodel
import Quorvelin

// The window's save dialog: the folder shown (with a way up), its folders and the files of the
// type offered, the file name, the type, and Save and Cancel. It opens with the focus in the file
// name, the name selected: Enter there saves under the name shown, Escape cancels. A name the
// requests will not write (only dots, only blanks, a folder's) is said under the name, and Save
// waits for another. In the list the
// arrows, Home, End and the page keys move, Enter opens a folder or takes a file's name into the
// field. It fills the window less a margin and lays its name and type under their labels where the
// window is narrow.
Dialog {
    id: dialog

    property SaveLocationRequests requests: null
    // The request's folder from the start: a folder list with none lists the program's working
    // folder.
    property url folder: requests ? requests.startFolder : ""
    // The name the dialog opened with.
    property string suggestedName
    readonly property url parentFolder: requests ? requests.parentFolder(folder) : ""
    readonly property bool hasParentFolder: String(parentFolder).length > 0
    // The window is too narrow for labels beside their fields.
    readonly property bool narrow: width < 480
    readonly property int margin: parent && parent.width < 600 ? 8 : 24

    // Save pressed (or Enter in the field) on this name in this folder.
    signal saveRequested(url folder, string name)

    // Starts on the request's folder and name.
    function start(startFolder: url, name: string) {
        dialog.folder = startFolder
        dialog.suggestedName = name
        nameField.text = name
        files.currentIndex = -1
        check()
        open()
    }
    // Tells the requests the name shown, which say what stands against it.
    function check() {
        if (requests)
            requests.showName(dialog.folder, nameField.text)
    }
    // Back to the name, selected, so that another can be typed over it.
    function focusName() {
        nameField.forceActiveFocus(Qt.TabFocusReason)
        nameField.selectAll()
    }
    function save() {
        if (!requests || !requests.canSave)
            return
        dialog.saveRequested(dialog.folder, nameField.text)
        // Refused (a folder took the name meanwhile): back to the name, to type another.
        if (requests.pending && !requests.replaceAsked && !requests.canSave)
            focusName()
    }
    function openFolder(url: url) {
        dialog.folder = url
        files.currentIndex = -1
    }
    // A row of the list chosen (Enter, a click): a folder opens, a file gives its name.
    function choose(row: int) {
        if (row < 0 || row >= folderModel.count)
            return
        if (folderModel.get(row, "fileIsDir"))
            openFolder(folderModel.get(row, "fileUrl"))
        else {
            nameField.text = folderModel.get(row, "fileName")
            focusName()
        }
    }

    objectName: "saveLocationDialog"
    parent: T.Overlay.overlay
    x: margin
    y: margin
    width: parent ? parent.width - 2 * margin : 600
    height: parent ? parent.height - 2 * margin : 400
    leftPadding: narrow ? 16 : 24
    rightPadding: narrow ? 16 : 24
    modal: true
    focus: true
    title: requests ? requests.dialogTitle : ""
    closePolicy: T.Popup.CloseOnEscape

    onOpened: focusName()
    onFolderChanged: check()

    header: ColumnLayout {
        spacing: 4

        Label {
            objectName: "saveDialogTitle"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: dialog.leftPadding
            Layout.rightMargin: dialog.rightPadding
            text: dialog.title
            visible: text.length > 0
            elide: Text.ElideRight
            Look.typography: Theme.textTheme.titleLarge
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: dialog.leftPadding - 8
            Layout.rightMargin: dialog.rightPadding
            spacing: 4

            ToolButton {
                id: upButton
                objectName: "saveDialogUp"
                icon.source: Theme.iconSource("circle-arrow-up")
                text: L10n.localizations.saveDialogParentFolder
                display: T.AbstractButton.IconOnly
                enabled: dialog.hasParentFolder
                Accessible.name: text
                KeyNavigation.tab: files
                KeyNavigation.backtab: saveButton
                ToolTip.visible: hovered || visualFocus
                onClicked: dialog.openFolder(dialog.parentFolder)
            }
            AppIcon {
                iconName: "folder-open"
                size: 20
            }
            Label {
                objectName: "saveDialogFolder"
                Layout.fillWidth: true
                text: dialog.requests ? dialog.requests.folderShownAs(dialog.folder) : ""
                elide: Text.ElideMiddle
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        ListView {
            id: files
            objectName: "saveDialogFiles"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 48
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightMoveDuration: 0
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: L10n.localizations.saveDialogFolderContents
            onActiveFocusChanged: {
                if (activeFocus && currentIndex < 0 && count > 0)
                    currentIndex = 0
            }
            KeyNavigation.tab: nameField
            KeyNavigation.backtab: upButton
            Keys.onReturnPressed: dialog.choose(currentIndex)
            Keys.onEnterPressed: dialog.choose(currentIndex)
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Backspace && dialog.hasParentFolder) {
                    dialog.openFolder(dialog.parentFolder)
                    event.accepted = true
                }
            }
            ScrollBar.vertical: ScrollBar {
                policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            ListScroller {
                target: files
                paging: true
            }
            model: FolderListModel {
                id: folderModel
                folder: dialog.folder
                nameFilters: dialog.requests ? dialog.requests.nameGlobs : []
                showDirsFirst: true
                showDotAndDotDot: false
                showHidden: false
                sortCaseSensitive: false
            }
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made
            // in this file's context, where they resolve.
            // qmllint disable unqualified
            delegate: ItemDelegate {
                id: row
                required property int index
                required property string fileName
                required property bool fileIsDir

                objectName: "saveDialogRow" + row.index
                width: ListView.view.width - 12
                text: row.fileName
                focusPolicy: Qt.NoFocus
                icon.source: Theme.iconSource(row.fileIsDir ? "folder" : "file")
                highlighted: ListView.isCurrentItem
                background: Rectangle {
                    radius: 8
                    color: row.highlighted ? Theme.colors.secondaryContainer : "transparent"
                    border.width: row.highlighted && files.activeFocus ? 2 : 0
                    border.color: Theme.colors.onSurface
                }
                onClicked: {
                    files.currentIndex = row.index
                    if (!row.fileIsDir)
                        nameField.text = row.fileName
                }
                onDoubleClicked: dialog.choose(row.index)
                // The row holds the list's focus: Enter opens its folder or takes its name.
                Keys.onReturnPressed: dialog.choose(row.index)
                Keys.onEnterPressed: dialog.choose(row.index)
            }
            // qmllint enable unqualified
            // The list's ring while it holds the focus (an empty folder has no row to show it).
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                radius: 8
                border.width: files.activeFocus ? 2 : 1
                border.color: files.activeFocus ? Theme.colors.onSurface : Theme.colors.outline
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: dialog.narrow ? 1 : 2
            columnSpacing: 16
            rowSpacing: dialog.narrow ? 4 : 8

            Label {
                text: L10n.localizations.saveDialogFileName
            }
            TextField {
                id: nameField
                objectName: "saveDialogName"
                Layout.fillWidth: true
                Layout.minimumWidth: 120
                Accessible.name: L10n.localizations.saveDialogFileName
                KeyNavigation.tab: cancelButton
                KeyNavigation.backtab: files
                onAccepted: dialog.save()
                onTextChanged: dialog.check()
            }
            // Why the name shown is not saved, under the name.
            Item {
                visible: problemLine.visible && !dialog.narrow
            }
            Label {
                id: problemLine
                objectName: "saveDialogNameProblem"
                Layout.fillWidth: true
                text: dialog.requests ? SaveLocationTexts.nameProblem(L10n.localizations, dialog.requests.nameProblem,
                                                                      dialog.requests.problemName) : ""
                visible: text.length > 0
                wrapMode: Text.Wrap
                color: Theme.colors.error
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Label {
                text: L10n.localizations.saveDialogFileType
                visible: typeText.visible
                Layout.topMargin: dialog.narrow ? 4 : 0
            }
            Label {
                id: typeText
                objectName: "saveDialogType"
                Layout.fillWidth: true
                text: dialog.requests ? dialog.requests.nameFilter : ""
                visible: text.length > 0
                elide: Text.ElideRight
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    footer: Item {
        implicitHeight: actions.implicitHeight + 24
        implicitWidth: actions.implicitWidth + dialog.leftPadding + dialog.rightPadding

        RowLayout {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: dialog.rightPadding
            anchors.left: parent.left
            anchors.leftMargin: dialog.leftPadding
            anchors.top: parent.top
            anchors.topMargin: 8
            spacing: 8

            Item { Layout.fillWidth: true }
            Button {
                id: cancelButton
                objectName: "saveDialogCancel"
                flat: true
                KeyNavigation.tab: saveButton
                KeyNavigation.backtab: nameField
                text: L10n.localizations.dialogCancel
                onClicked: dialog.reject()
            }
            Button {
                id: saveButton
                objectName: "saveDialogSave"
                KeyNavigation.tab: upButton
                KeyNavigation.backtab: cancelButton
                text: L10n.localizations.editorSaveButton
                enabled: dialog.requests !== null && dialog.requests.canSave
                onClicked: dialog.save()
            }
        }
    }
}
