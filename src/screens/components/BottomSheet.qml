import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The bottom sheet: rises from the bottom edge; surface, no tint, top corners 20, a drag handle
// in on-surface variant at alpha 102. On a wide window the sheet keeps to 640 in the middle (the
// drawer itself spans the window, so the dimmer does too).
//
// Its keys: as it opens, its first row (`firstRow`, else the first control Tab reaches in it) takes
// the focus, with the focus ring when the sheet was opened from the keyboard; the arrows move from
// control to control as Tab and Shift+Tab do, a focused row takes Enter, and Escape closes it.
T.Drawer {
    id: control

    property color backgroundColor: Theme.colors.surface
    readonly property real sheetWidth: Math.min(width, 640)
    // The row the keys start on; unset (or hidden, or disabled), the sheet's first Tab stop.
    property Item firstRow: null
    // Whether the focus came from the keyboard when the sheet was asked to open: its rows then show
    // where the focus is from the start, as they would after a Tab.
    property bool openedByKeys: false
    // Set before opening by a caller that knows the sheet was asked for from the keyboard while the
    // focus no longer shows it (a menu's entry chosen by keys, the menu gone); read at each opening.
    property bool askedByKeys: false

    focus: true

    onAboutToShow: {
        const focused = control.parent ? control.parent.Window.activeFocusItem : null
        control.openedByKeys = control.askedByKeys || (focused !== null && focused.visualFocus === true)
        control.askedByKeys = false
    }
    onOpened: {
        const row = control.firstRow && control.firstRow.visible && control.firstRow.enabled
                  ? control.firstRow : control.firstStop()
        if (row)
            row.forceActiveFocus(control.openedByKeys ? Qt.TabFocusReason : Qt.PopupFocusReason)
        else
            control.forceActiveFocus(Qt.PopupFocusReason)
    }

    // The first control of the sheet that Tab reaches, or null when it has none.
    function firstStop(): Item {
        const next = control.contentItem.nextItemInFocusChain(true)
        return next && control.holds(next) ? next : null
    }
    function holds(item: Item): bool {
        for (let i = item; i; i = i.parent) {
            if (i === control.contentItem)
                return true
        }
        return false
    }

    parent: T.Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 640
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    topPadding: 28
    leftPadding: (width - sheetWidth) / 2
    rightPadding: (width - sheetWidth) / 2
    bottomPadding: 16
    modal: true

    enter: Transition { SmoothedAnimation { velocity: 5 } }
    exit: Transition { SmoothedAnimation { velocity: 5 } }

    // The rows' own keys come first (a drop-down's arrows, a text's cursor); the arrows they leave
    // walk the sheet's Tab chain, which ends at the sheet's edges and starts again.
    contentItem: Item {
        Keys.onPressed: event => {
            if ((event.modifiers & ~Qt.KeypadModifier) !== Qt.NoModifier)
                return
            const forward = event.key === Qt.Key_Down || event.key === Qt.Key_Right
            if (!forward && event.key !== Qt.Key_Up && event.key !== Qt.Key_Left)
                return
            const from = Window.activeFocusItem
            const next = from ? from.nextItemInFocusChain(forward) : null
            if (!next || next === from || !control.holds(next))
                return
            event.accepted = true
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        }
    }

    background: Item {
        Rectangle {
            width: control.sheetWidth
            height: parent.height + 20 // round only the top corners
            anchors.horizontalCenter: parent.horizontalCenter
            radius: 20
            color: control.backgroundColor
        }
        Rectangle {
            objectName: "bottomSheetHandle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            width: 32
            height: 4
            radius: 2
            color: Qt.rgba(Theme.colors.onSurfaceVariant.r, Theme.colors.onSurfaceVariant.g,
                           Theme.colors.onSurfaceVariant.b, 102 / 255)
        }
    }

    T.Overlay.modal: Rectangle {
        color: Color.transparent(Theme.colors.scrim, 0.32)
    }
}
