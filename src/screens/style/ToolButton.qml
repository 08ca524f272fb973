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

    ToolTip.visible: hovered && display === T.AbstractButton.IconOnly && text.length > 0
    ToolTip.text: text
    ToolTip.delay: 600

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
