import QtQuick
import QtQuick.Controls.Basic as Basic
import Quorvelin

// The drop-down: the Basic one, which also opens on Enter, Return and Alt+Down, as it does on
// Space (the Basic one would step to the next choice on Alt+Down); the arrows then move through the
// choices, Enter takes one and Escape closes it.
Basic.ComboBox {
    id: control

    // The press of Enter opened the pop-up: its release is no choice (the Basic drop-down takes
    // the highlighted entry when Enter is let go).
    property bool openedByEnter: false

    function isEnter(event: KeyEvent): bool {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter
    }

    Keys.onPressed: event => {
        if (!control.popup.visible && !control.editable && event.key !== Qt.Key_Space
                && Adaptive.opensDropDown(event)) {
            control.openedByEnter = control.isEnter(event)
            control.popup.open()
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (control.openedByEnter && control.isEnter(event) && !event.isAutoRepeat) {
            control.openedByEnter = false
            event.accepted = true
        }
    }
}
