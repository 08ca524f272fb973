import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The switch: on, a primary track with an on-primary thumb; off, a surface-container-highest track
// with an outline border (1.5 px) and an on-surface thumb.
T.Switch {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 4
    spacing: 12
    font: Theme.textTheme.bodyLarge.font

    indicator: Rectangle {
        implicitWidth: 52
        implicitHeight: 32
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.colors.primary : Theme.colors.surfaceContainerHighest
        border.width: control.checked ? 0 : 1.5
        border.color: Theme.colors.outline
        opacity: control.enabled ? 1 : 0.38

        // The keyboard focus: a primary ring just outside the track.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            visible: control.visualFocus
            border.width: 2
            border.color: Theme.colors.primary
        }

        Rectangle {
            readonly property real size: control.checked || control.down ? 24 : 16
            x: control.checked ? parent.width - width - 4 : (parent.height - height) / 2
            y: (parent.height - height) / 2
            width: size
            height: size
            radius: size / 2
            color: control.checked ? Theme.colors.onPrimary : Theme.colors.onSurface
            Behavior on x { enabled: !control.down; NumberAnimation { duration: 120 } }
        }
    }

    contentItem: CheckLabel {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: Theme.colors.onSurface
    }
}
