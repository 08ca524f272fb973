import QtQuick
import QtQuick.Controls
import Quorvelin

// A settings row: the title, "On" or "Off", and a switch. A tap on the row or the switch asks for
// the opposite value; without a change action (`changeable` false) the row is disabled.
Item {
    id: tile

    property string title
    property bool value: false
    property bool changeable: true

    signal changeRequested(bool newValue)

    readonly property string stateText: value ? L10n.localizations.common_on : L10n.localizations.common_off

    objectName: "settingsSwitchTile"
    implicitWidth: 360
    implicitHeight: Math.max(56, titleText.implicitHeight + 16)
    enabled: changeable
    activeFocusOnTab: changeable

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: value
    Accessible.name: title + ", " + stateText
    Accessible.onToggleAction: tile.toggle()
    Accessible.onPressAction: tile.toggle()
    Keys.onSpacePressed: tile.toggle()
    Keys.onReturnPressed: tile.toggle()

    function toggle() {
        if (changeable)
            changeRequested(!value)
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.colors.onSurface
        opacity: !tile.enabled ? 0 : rowMouse.pressed ? 0.1 : rowMouse.containsMouse || tile.activeFocus ? 0.05 : 0
    }
    FocusRing {
        radius: 8
        shown: tile.activeFocus
    }
    MouseArea {
        id: rowMouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tile.toggle()
    }

    Text {
        id: titleText
        objectName: "settingsSwitchTitle"
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: stateLabel.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: tile.title
        wrapMode: Text.Wrap
        font: Theme.textTheme.bodyLarge.font
        color: Theme.colors.onSurface
        opacity: tile.enabled ? 1 : 0.38
        Accessible.ignored: true
    }
    Text {
        id: stateLabel
        objectName: "settingsSwitchState"
        textFormat: Text.PlainText
        anchors.right: toggle.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: tile.stateText
        font: Theme.textTheme.labelLarge.font
        color: Theme.colors.onSurfaceVariant
        Accessible.ignored: true
    }
    Switch {
        id: toggle
        objectName: "settingsSwitch"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        checked: tile.value
        focusPolicy: Qt.NoFocus
        Accessible.ignored: true
        // The value stays the caller's: a toggle asks, and the binding shows what the caller decided.
        onToggled: {
            const asked = checked
            checked = Qt.binding(() => tile.value)
            tile.changeRequested(asked)
        }
    }
}
