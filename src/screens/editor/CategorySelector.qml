import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The entry's category: "None" or one of the catalogue's categories, each with its colour dot.
// A category id the catalogue does not hold shows "None".
Item {
    id: selector

    property string selectedId

    signal categoryChosen(string categoryId)

    readonly property var catalogue: AppState.categoryList
    // The rows made so far: a page built in the background makes them after the count is known,
    // and the entry's category is found only once its row is there.
    property int madeRows: 0
    readonly property var currentRow: {
        const list = catalogue
        const made = madeRows
        if (!list || selectedId.length === 0 || made === 0)
            return null
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row && row.categoryId === selectedId)
                return row
        }
        return null
    }

    objectName: "categorySelector"
    implicitHeight: 56
    implicitWidth: 280

    // The catalogue's rows, read once per row for the label and the menu.
    Repeater {
        id: rows
        model: selector.catalogue
        onItemAdded: selector.madeRows += 1
        onItemRemoved: selector.madeRows -= 1
        Item {
            required property var model
            readonly property string categoryId: model.id
            readonly property string categoryName: model.name
            readonly property string colorText: model.color ? String(model.color) : ""
        }
    }

    ProgressBar {
        indeterminate: true
        anchors.centerIn: parent
        width: parent.width
        visible: !selector.catalogue || selector.catalogue.loading && !selector.catalogue.hasValue
    }
    Label {
        objectName: "categoryLoadFailed"
        anchors.verticalCenter: parent.verticalCenter
        visible: !!selector.catalogue && selector.catalogue.hasError && !selector.catalogue.hasValue
        text: L10n.localizations.categorySelectorLoadFailed
        color: Theme.colors.error
    }
    Rectangle {
        id: box
        objectName: "categoryDropDown"
        anchors.fill: parent
        visible: !!selector.catalogue && selector.catalogue.hasValue
        radius: 12
        color: Theme.colors.surface
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.colors.primary : Theme.colors.outline
        activeFocusOnTab: true
        Accessible.role: Accessible.ComboBox
        Accessible.name: L10n.localizations.categorySelectorLabel
        Keys.onPressed: event => {
            if (Adaptive.opensDropDown(event)) {
                menu.open()
                event.accepted = true
            }
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            AppIcon {
                iconName: "folder"
                size: 20
            }
            Column {
                Layout.fillWidth: true
                Text {
                    textFormat: Text.PlainText
                    text: L10n.localizations.categorySelectorLabel
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                Row {
                    spacing: 8
                    Rectangle {
                        visible: selector.currentRow !== null
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        radius: 6
                        color: EditorViewRules.categoryColor(selector.currentRow ? selector.currentRow.colorText : "",
                                                             Theme.colors.outline)
                    }
                    Text {
                        objectName: "categoryCurrent"
                        textFormat: Text.PlainText
                        text: selector.currentRow ? selector.currentRow.categoryName
                                                  : L10n.localizations.categorySelectorNone
                        font: Theme.textTheme.bodyLarge.font
                        color: Theme.colors.onSurface
                    }
                }
            }
            LucideIcon {
                lucideName: "chevron-down"
                size: 18
                color: Theme.appColors.mutedText
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: menu.open()
        }
        Menu {
            id: menu
            objectName: "categoryMenu"
            y: box.height
            width: box.width

            MenuItem {
                objectName: "categoryOption_none"
                text: L10n.localizations.categorySelectorNone
                onTriggered: selector.categoryChosen("")
            }
            Repeater {
                model: selector.catalogue
                // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
                // this file's context, where they resolve.
                // qmllint disable unqualified
                MenuItem {
                    id: option
                    required property var model
                    objectName: "categoryOption_" + model.id
                    text: model.name
                    leftPadding: 36
                    onTriggered: selector.categoryChosen(option.model.id)
                    Rectangle {
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        radius: 6
                        color: EditorViewRules.categoryColor(option.model.color ? String(option.model.color) : "",
                                                             Theme.colors.outline)
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
