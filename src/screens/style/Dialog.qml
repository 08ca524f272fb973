import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The dialog: surface container low, corners 20, no tint; the title in headline small on-surface,
// the content in body medium.
//
// Its keys: the button set as `Look.defaultButton` takes the focus as the dialog opens, so Enter
// presses it (a focused button takes Enter) and Tab moves on to the others; Escape cancels through
// the close policy. A dialog that opens on a field of its own leaves it unset: Enter in the field
// is its default. The default button shows its focus ring from the start, however the dialog was
// opened: the ring, not the filled colour, tells which button Enter presses.
T.Dialog {
    id: control

    onOpened: {
        const button = control.Look.defaultButton
        if (!button || !button.enabled || !button.visible)
            return
        // Opened again, the dialog gives the focus back to the button that held it last, for no key
        // (no ring), before this runs: the button takes it anew, as Tab gives it.
        if (button.activeFocus)
            button.focus = false
        button.forceActiveFocus(Qt.TabFocusReason)
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))

    padding: 24
    topPadding: 16
    bottomPadding: 8
    font: Theme.textTheme.bodyMedium.font

    background: Rectangle {
        implicitWidth: 312
        radius: 20
        color: Theme.colors.surfaceContainerLow
        border.width: 1
        border.color: Theme.colors.outlineVariant
    }

    header: Label {
        text: control.title
        visible: control.title.length > 0
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        Look.typography: Theme.textTheme.headlineSmall
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    T.Overlay.modal: Rectangle {
        color: Color.transparent(Theme.colors.scrim, 0.32)
    }

    T.Overlay.modeless: Rectangle {
        color: Color.transparent(Theme.colors.scrim, 0.12)
    }
}
