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

    font: Theme.textTheme.bodyLarge.font
    leftPadding: 16
    rightPadding: 16 + (indicator ? indicator.width : 0)
    topPadding: 8
    bottomPadding: 8

    // The rows in the theme's colours: the highlighted one on primary container with its text in
    // on-surface, readable on the light and the dark theme (the Basic rows set the highlighted
    // text in on-primary over a surface colour, dark on dark in the dark theme).
    delegate: ItemDelegate {
        required property var modelData
        required property int index
        objectName: "comboBoxRow" + index
        width: ListView.view ? ListView.view.width : implicitWidth
        text: control.textRole ? modelData[control.textRole] : modelData
        font.weight: control.currentIndex === index ? Font.DemiBold : Font.Normal
        highlighted: control.highlightedIndex === index
        hoverEnabled: control.hoverEnabled
    }

    // The chosen text, whole and centred in the field's height in any font.
    contentItem: Text {
        text: control.displayText
        font: control.font
        color: Theme.colors.onSurface
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: control.enabled ? 1 : 0.38
    }

    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 48
        radius: 12
        color: Qt.rgba(Theme.colors.surfaceContainerHigh.r, Theme.colors.surfaceContainerHigh.g,
                       Theme.colors.surfaceContainerHigh.b, control.down ? 1 : 0.6)
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.colors.primary : Theme.colors.outline
    }

    // Below the field, never over its text, in the menu's colours: as high as the window leaves
    // room for (the list scrolls), or above the field where there is little room below and more
    // above. A list too long for the room below would otherwise be pushed up over the field.
    //
    // The room is measured as the list opens and again when the window changes size while it is
    // open (kept from the opening, the room of a list above its field reached past the top edge of
    // a window made lower). Whatever was measured, the list is never higher than the window, and
    // its margins keep it inside: a page scrolled under the open list moves it to the edge, no
    // further.
    property real popupRoom: 0
    property bool popupAbove: false
    popup.topMargin: 8
    popup.bottomMargin: 8
    popup.height: Math.min(popup.contentItem.implicitHeight + popup.topPadding + popup.bottomPadding, popupRoom,
                           Math.max(0, control.Window.height - popup.topMargin - popup.bottomMargin))
    popup.y: popupAbove ? -popup.height - 4 : control.height + 4
    function placePopup() {
        const window = control.Window.window
        if (!window)
            return
        const top = control.mapToItem(null, 0, 0).y
        const margin = 8
        const below = window.height - (top + control.height + 4) - margin
        const above = top - 4 - margin
        control.popupAbove = below < 200 && above > below
        control.popupRoom = Math.max(0, control.popupAbove ? above : below)
    }
    Connections {
        target: control.popup
        function onAboutToShow() { control.placePopup() }
    }
    // Measured again once the window's new size has been laid out (the field has moved with it).
    Connections {
        target: control.Window.window
        enabled: control.popup.visible
        function onHeightChanged() { control.placeAfterLayout() }
        function onWidthChanged() { control.placeAfterLayout() }
    }
    property bool placePending: false
    function placeAfterLayout() {
        const window = control.Window.window
        if (!window || control.placePending)
            return
        control.placePending = true
        window.frameSwapped.connect(control.placeOnce)
    }
    function placeOnce() {
        const window = control.Window.window
        if (window)
            window.frameSwapped.disconnect(control.placeOnce)
        control.placePending = false
        if (control.popup.visible)
            control.placePopup()
    }
    popup.background: Rectangle {
        radius: 8
        color: Theme.colors.surfaceContainerLow
        border.width: 1
        border.color: Theme.colors.outlineVariant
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
