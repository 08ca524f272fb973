import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The check box: an 18 px box with corners 2; unticked, a 2 px on-surface-variant border; ticked,
// filled with the primary colour and an on-primary tick. With keyboard focus a primary ring.
// The label in body large on-surface.
T.CheckBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: 6
    spacing: 12
    font: Theme.textTheme.bodyLarge.font

    indicator: Rectangle {
        implicitWidth: 28
        implicitHeight: 28
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 6
        color: "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.colors.primary

        Rectangle {
            anchors.centerIn: parent
            width: 18
            height: 18
            radius: 2
            color: control.checkState !== Qt.Unchecked ? Theme.colors.primary : "transparent"
            border.width: control.checkState !== Qt.Unchecked ? 0 : 2
            border.color: Theme.colors.onSurfaceVariant
            opacity: control.enabled ? 1 : 0.38

            IconImage {
                anchors.centerIn: parent
                visible: control.checkState === Qt.Checked
                source: Theme.iconSource("check")
                sourceSize.width: 14
                sourceSize.height: 14
                color: Theme.colors.onPrimary
            }
            Rectangle {
                anchors.centerIn: parent
                visible: control.checkState === Qt.PartiallyChecked
                width: 10
                height: 2
                color: Theme.colors.onPrimary
            }
        }
    }

    contentItem: CheckLabel {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: Theme.colors.onSurface
        opacity: control.enabled ? 1 : 0.38
    }
}
