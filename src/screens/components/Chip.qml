import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The chip: surface container high (primary container when checked), corners 8, a border in
// outline variant (primary, 2 px, with keyboard focus), padding 8 by 4, the label in label medium
// on-surface variant.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: 8
    rightPadding: 8
    topPadding: 4
    bottomPadding: 4
    spacing: 4
    font: Theme.textTheme.labelMedium.font
    icon.width: 16
    icon.height: 16
    icon.color: checked ? Theme.colors.onPrimaryContainer : Theme.colors.onSurfaceVariant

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

    background: Rectangle {
        implicitHeight: 32
        radius: 8
        color: control.checked ? Theme.colors.primaryContainer : Theme.colors.surfaceContainerHigh
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.colors.primary : Theme.colors.outlineVariant

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
