import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// A menu entry: 48 high, the icon at 20 px, a gap of 12, the label in body large.
T.MenuItem {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: 16
    rightPadding: 16
    spacing: 12
    font: Theme.textTheme.bodyLarge.font
    icon.width: 20
    icon.height: 20
    icon.color: Theme.colors.onSurfaceVariant

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft
        icon: control.icon
        text: control.text
        font: control.font
        color: Theme.colors.onSurface
        opacity: control.enabled ? 1 : 0.38
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        color: Theme.colors.onSurface
        opacity: control.down ? 0.12 : control.highlighted ? 0.08 : 0
    }
}
