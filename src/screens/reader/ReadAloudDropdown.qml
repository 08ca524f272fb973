import QtQuick
import QtQuick.Controls
import Quorvelin

// A drop-down of the read-aloud settings: [{value, label}] in order, the chosen one by index (-1
// shows the hint). Choosing an entry reports its value.
Item {
    id: dropdown

    property var options: []
    property int currentIndex: -1
    property string hint: ""
    property string accessibleName: ""

    signal chosen(var value)

    // What the menu lists; each entry carries its own action, so the delegates need nothing else.
    readonly property var entries: options.map((option, i) => ({
        label: option.label,
        current: i === currentIndex,
        pick: () => dropdown.chosen(option.value)
    }))
    readonly property string shownText: currentIndex >= 0 && currentIndex < options.length
                                        ? options[currentIndex].label : hint

    implicitWidth: 200
    implicitHeight: 40
    activeFocusOnTab: enabled
    opacity: enabled ? 1 : 0.38
    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName
    Accessible.description: shownText
    Accessible.onPressAction: menu.open()
    Keys.onPressed: event => {
        if (Adaptive.opensDropDown(event)) {
            menu.open()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.colors.surface
        border.width: dropdown.activeFocus ? 2 : 1
        border.color: dropdown.activeFocus ? Theme.colors.primary : Theme.colors.outline

        Text {
            objectName: "dropdownText"
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: dropdown.shownText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.textTheme.bodyMedium.font
            color: dropdown.currentIndex >= 0 ? Theme.colors.onSurface : Theme.appColors.mutedText
        }
        AppIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            iconName: "chevron-down"
            size: 18
            color: Theme.appColors.mutedText
        }
        MouseArea {
            anchors.fill: parent
            enabled: dropdown.enabled
            onClicked: menu.open()
        }
    }

    Menu {
        id: menu
        objectName: "dropdownMenu"
        y: dropdown.height
        width: dropdown.width

        Repeater {
            model: dropdown.entries
            MenuItem {
                required property var modelData
                required property int index
                objectName: "dropdownOption" + index
                text: modelData.label
                highlighted: modelData.current
                onTriggered: modelData.pick()
            }
        }
    }
}
