import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The page of "/sync/debug-log": the local diagnostic log, searchable and filtered by category,
// newest first; lines can be selected, copied, shared as a text file, and the log cleared. Only in
// the development environment, where the log runs.
Page {
    id: screen

    property routeMatch route
    readonly property DevDiagLogModel diagLog: AppState.devDiagLog(screen)

    objectName: "devDiagLogScreen"

    // A filter chip: "All" (-1) or one category.
    component CategoryChip: Chip {
        id: chip
        property int category
        property DevDiagLogModel source
        objectName: "diagChip" + (category + 1)
        checkable: true
        checked: source !== null && source.categoryFilter === category
        // Read through the model's catalogue, so the label follows it (and its first setting).
        text: source && source.localizations ? source.categoryLabel(category) : ""
        Keys.onReturnPressed: chip.clicked()
        onClicked: {
            checked = Qt.binding(() => chip.source !== null && chip.source.categoryFilter === chip.category)
            chip.source.tapCategory(chip.category)
        }
    }

    header: AppBar {
        title: L10n.localizations.devDiagTitle
        scrolledUnder: !list.atYBeginning

        Button {
            id: selectToggle
            objectName: "diagSelectToggle"
            Keys.onReturnPressed: selectToggle.clicked()
            visible: screen.diagLog !== null && screen.diagLog.enabled
            flat: true
            text: screen.diagLog && screen.diagLog.selectionMode ? L10n.localizations.devDiagDone : L10n.localizations.devDiagSelect
            onClicked: screen.diagLog.setSelectionMode(!screen.diagLog.selectionMode)
        }
    }

    Label {
        objectName: "diagUnavailable"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: screen.diagLog === null || !screen.diagLog.enabled
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: L10n.localizations.devDiagUnavailable
    }

    ColumnLayout {
        anchors.fill: parent
        visible: screen.diagLog !== null && screen.diagLog.enabled
        spacing: 8

        TextField {
            id: search
            objectName: "diagSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            placeholderText: L10n.localizations.devDiagSearchHint
            leftPadding: 40
            rightPadding: clearSearch.visible ? 40 : 12
            Accessible.name: L10n.localizations.devDiagSearchHint
            onTextChanged: {
                if (screen.diagLog)
                    screen.diagLog.query = text
            }

            AppIcon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                iconName: "search"
                size: 18
                color: Theme.colors.onSurfaceVariant
            }
            ToolButton {
                id: clearSearch
                objectName: "diagSearchClear"
                Keys.onReturnPressed: clearSearch.clicked()
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: search.text.length > 0
                icon.source: Theme.iconSource("x")
                Accessible.name: L10n.localizations.devDiagSearchHint
                onClicked: search.clear()
            }
        }

        Flickable {
            id: chipStrip
            Layout.fillWidth: true
            Layout.preferredHeight: chips.implicitHeight
            contentWidth: chips.implicitWidth + 32
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ListScroller {
                target: chipStrip
                horizontal: true
            }
            Row {
                id: chips
                x: 16
                spacing: 8
                CategoryChip { category: -1; source: screen.diagLog }
                CategoryChip { category: 0; source: screen.diagLog }
                CategoryChip { category: 1; source: screen.diagLog }
                CategoryChip { category: 2; source: screen.diagLog }
                CategoryChip { category: 3; source: screen.diagLog }
                CategoryChip { category: 4; source: screen.diagLog }
                CategoryChip { category: 5; source: screen.diagLog }
            }
        }

        ListView {
            id: list
            objectName: "diagList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.diagLog
            boundsBehavior: Flickable.StopAtBounds
            footer: Item { height: 16 }
            keyNavigationEnabled: true
            ScrollBar.vertical: ScrollBar {
                objectName: "diagListScrollBar"
                policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            }
            // The wheel a desktop's distance; Home, End, Page Up and Page Down move the current row.
            ListScroller {
                target: list
                paging: true
            }
            onCountChanged: if (currentIndex < 0 && count > 0) currentIndex = 0
            onCurrentIndexChanged: {
                if (currentIndex >= 0 && list.activeFocus)
                    positionViewAtIndex(currentIndex, ListView.Contain)
            }
            // A row made for the move gets its final height only once its texts have their width
            // and style (and the rows made with it move it down as they get theirs): the view
            // follows, or the row's foot stays below the view's edge.
            Connections {
                target: list.currentItem
                function onHeightChanged() { list.keepCurrentInView() }
                function onYChanged() { list.keepCurrentInView() }
            }
            function keepCurrentInView() {
                if (list.currentIndex >= 0 && list.activeFocus)
                    list.positionViewAtIndex(list.currentIndex, ListView.Contain)
            }

            delegate: Rectangle {
                id: row
                required property int index
                required property var entryId
                required property string header
                required property string message
                required property string detail
                required property bool isError
                required property bool selected
                readonly property DevDiagLogModel source: ListView.view ? ListView.view.model as DevDiagLogModel : null

                objectName: "diagRow" + index
                width: ListView.view.width
                implicitHeight: rowLayout.implicitHeight + 16
                color: isError ? Qt.rgba(Theme.colors.errorContainer.r, Theme.colors.errorContainer.g, Theme.colors.errorContainer.b, 0.35) : "transparent"
                // The list is one Tab stop: its current row, which holds the list's focus; Space
                // or Enter on it does what a click does.
                // Kept while the row still holds the focus (the item refuses to leave the Tab
                // chain as the focused item): the row that was current hears of the move first.
                activeFocusOnTab: ListView.isCurrentItem || activeFocus
                focus: ListView.isCurrentItem
                border.width: activeFocus ? 2 : 0
                border.color: Theme.colors.primary
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        row.source.toggleSelected(row.entryId)
                        event.accepted = true
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        row.ListView.view.currentIndex = row.index
                        row.source.toggleSelected(row.entryId)
                    }
                    onPressAndHold: {
                        if (!row.source.selectionMode)
                            row.source.setSelectionMode(true)
                        row.source.toggleSelected(row.entryId)
                    }
                }
                RowLayout {
                    id: rowLayout
                    x: 16
                    y: 8
                    width: parent.width - 32
                    spacing: 8
                    CheckBox {
                        id: rowCheck
                        objectName: "diagRowCheck"
                        activeFocusOnTab: false
                        Keys.onReturnPressed: { rowCheck.toggle(); rowCheck.toggled() }
                        Layout.alignment: Qt.AlignTop
                        visible: row.source !== null && row.source.selectionMode
                        checked: row.selected
                        onToggled: {
                            checked = Qt.binding(() => row.selected)
                            row.source.toggleSelected(row.entryId)
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.header
                            color: Theme.colors.onSurfaceVariant
                            elide: Text.ElideRight
                            Look.typography: Theme.textTheme.labelSmall
                        }
                        TextEdit {
                            objectName: "diagMessage"
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            text: row.message
                            color: Theme.colors.onSurface
                            selectionColor: Theme.colors.primaryContainer
                            selectedTextColor: Theme.colors.onPrimaryContainer
                            font: Theme.textTheme.bodyMedium.font
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            visible: row.detail.length > 0
                            readOnly: true
                            selectByMouse: true
                            wrapMode: Text.Wrap
                            text: row.detail
                            color: Theme.colors.onSurfaceVariant
                            selectionColor: Theme.colors.primaryContainer
                            selectedTextColor: Theme.colors.onPrimaryContainer
                            font: Theme.textTheme.bodySmall.font
                        }
                    }
                }
            }

            Label {
                objectName: "diagEmpty"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 420)
                visible: list.count === 0
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                text: L10n.localizations.devDiagEmpty
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: bar.implicitHeight + 16
            color: Theme.colors.surfaceContainer
            RowLayout {
                id: bar
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Button {
                    id: copySelected
                    objectName: "diagCopySelected"
                    Keys.onReturnPressed: copySelected.clicked()
                    visible: screen.diagLog !== null && screen.diagLog.selectionMode && screen.diagLog.selectedCount > 0
                    text: L10n.localizations.devDiagCopySelected
                    icon.source: Theme.iconSource("copy")
                    onClicked: screen.diagLog.copySelected()
                }
                Button {
                    id: copyView
                    objectName: "diagCopyView"
                    Keys.onReturnPressed: copyView.clicked()
                    visible: screen.diagLog !== null && !(screen.diagLog.selectionMode && screen.diagLog.selectedCount > 0)
                    enabled: screen.diagLog !== null && screen.diagLog.count > 0
                    text: L10n.localizations.devDiagCopyFiltered
                    icon.source: Theme.iconSource("copy")
                    onClicked: screen.diagLog.copyView()
                }
                Button {
                    id: shareFile
                    objectName: "diagShareFile"
                    Keys.onReturnPressed: shareFile.clicked()
                    visible: screen.diagLog !== null && !(screen.diagLog.selectionMode && screen.diagLog.selectedCount > 0)
                    enabled: screen.diagLog !== null && screen.diagLog.count > 0
                    flat: true
                    text: L10n.localizations.devDiagShareFile
                    icon.source: Theme.iconSource("share-2")
                    onClicked: screen.diagLog.shareFile()
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: clearButton
                    objectName: "diagClear"
                    Keys.onReturnPressed: clearButton.clicked()
                    enabled: screen.diagLog !== null && screen.diagLog.totalCount > 0
                    flat: true
                    text: L10n.localizations.devDiagClear
                    icon.source: Theme.iconSource("trash-2")
                    icon.color: Theme.colors.error
                    onClicked: clearDialog.open()
                }
            }
        }
    }

    AdaptiveConfirmDialog {
        id: clearDialog
        objectName: "diagClearDialog"
        title: L10n.localizations.devDiagClearTitle
        contentText: L10n.localizations.devDiagClearBody
        cancelLabel: L10n.localizations.dialogCancel
        confirmLabel: L10n.localizations.devDiagClearConfirm
        isDestructive: true
        onAnswered: answer => {
            if (answer === true)
                screen.diagLog.clearLog()
            clearDialog.answer = undefined
        }
    }
}
