import QtQuick
import QtQuick.Controls
import Quorvelin

// A list row that does something on its own (opens a page, asks a question): unlike a row of a
// list view, which the view moves through with the arrows, it is a Tab stop with the focus ring of
// the row, and Enter, Return and Space run it as a click does. A row that opens a page of its own
// names an icon at its trailing end (a chevron); the text keeps clear of it.
ItemDelegate {
    id: row

    property string trailingIconName

    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
    rightPadding: trailingIconName.length > 0 ? 16 + trailingIcon.size + 8 : 16

    AppIcon {
        id: trailingIcon
        objectName: "actionRowTrailingIcon"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        visible: row.trailingIconName.length > 0
        iconName: row.trailingIconName
        size: 20
        opacity: row.enabled ? 1 : 0.38
    }
}
