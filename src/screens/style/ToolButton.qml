import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// An icon button: 40 px round, the icon (24 px) in on-surface variant, a light wash on hover and
// press. Its text, when it shows only the icon, is the tool tip.
T.ToolButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    spacing: 8
    icon.width: 24
    icon.height: 24
    icon.color: checked ? Theme.colors.primary : Theme.colors.onSurfaceVariant
    font: Theme.textTheme.labelLarge.font

    // A press hides the tool tip until the pointer leaves: what the press opened (a menu, a
    // sheet) is not to be covered by it.
    property bool toolTipHeld: false
    ToolTip.visible: hovered && !toolTipHeld && display === T.AbstractButton.IconOnly && text.length > 0
    ToolTip.text: text
    ToolTip.delay: 600

    // Enter and Return press a focused button as Space does. A button that takes those keys itself
    // (its own Keys.onReturnPressed) keeps them: the specific handler runs first and accepts.
    Keys.onPressed: event => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier && !event.isAutoRepeat) {
            event.accepted = true
            if (control.checkable)
                control.toggle()
            control.clicked()
        }
    }

    Connections {
        target: control
        function onPressedChanged() {
            if (control.pressed)
                control.toolTipHeld = true
        }
        function onHoveredChanged() {
            if (!control.hovered)
                control.toolTipHeld = false
        }
    }

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.icon.color
        opacity: control.enabled ? 1 : 0.38
    }

    // The keyboard focus: a ring in primary, plain enough to find in light and dark; the state's
    // shade fills the shape beneath it.
    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: height / 2
        color: "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.colors.primary

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            z: -1
            color: Theme.colors.onSurface
            opacity: control.down ? 0.12 : (control.hovered || control.visualFocus) ? 0.08 : 0
        }
    }
}
