import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// "Share as": one row per way of sharing the entry; choosing one closes the sheet first and then
// hands the choice on (`chosen`). Escape or a press outside closes it without a choice.
BottomSheet {
    id: sheet

    // [{mode, label}] in the order offered.
    property var choices: []

    signal chosen(string mode)

    objectName: "linkShareOptionsSheet"

    property string pendingMode
    function choose(mode: string) {
        pendingMode = mode
        close()
    }
    onClosed: {
        const mode = pendingMode
        pendingMode = ""
        if (mode.length > 0)
            chosen(mode)
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 0
        Label {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.bottomMargin: 8
            text: L10n.localizations.linkShareSheetTitle
            Look.typography: Theme.textTheme.titleMedium
        }
        Repeater {
            id: rows
            model: sheet.choices
            // A row only knows its own choice; the sheet hears of a pick through `picked`.
            onItemAdded: (index, item) => {
                item.picked.connect(sheet.choose)
                item.showDivider = index < sheet.choices.length - 1
            }
            delegate: ColumnLayout {
                id: row
                required property var modelData
                property bool showDivider: false
                signal picked(string mode)
                Layout.fillWidth: true
                spacing: 0
                ItemDelegate {
                    id: choice
                    objectName: "shareMode_" + row.modelData.mode
                    Layout.fillWidth: true
                    text: row.modelData.label
                    // A row is a Tab stop (list rows are not, by default): the sheet is used by keys too.
                    focusPolicy: Qt.StrongFocus
                    Keys.onReturnPressed: choice.clicked()
                    Keys.onEnterPressed: choice.clicked()
                    onClicked: row.picked(row.modelData.mode)
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 1
                    visible: row.showDivider
                    color: Theme.colors.outlineVariant
                }
            }
        }
        Item {
            implicitHeight: 8
        }
    }
}
