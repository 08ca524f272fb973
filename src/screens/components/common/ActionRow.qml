import QtQuick
import QtQuick.Controls

// A list row that does something on its own (opens a page, asks a question): unlike a row of a
// list view, which the view moves through with the arrows, it is a Tab stop with the focus ring of
// the row, and Enter, Return and Space run it as a click does.
ItemDelegate {
    id: row

    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: row.clicked()
    Keys.onEnterPressed: row.clicked()
}
