import QtQuick
import Quorvelin

// A chip of the filters: a button that shows whether its filter is chosen and is activated by a
// click, Space or Enter.
Chip {
    id: chip

    property string iconName
    property bool selected: false

    signal activated()

    checked: selected
    checkable: false
    icon.source: iconName.length > 0 ? Theme.iconSource(iconName) : ""
    focusPolicy: Qt.StrongFocus

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected

    onClicked: activated()
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
}
