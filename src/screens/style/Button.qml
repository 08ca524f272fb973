import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The filled button: primary background, on-primary label in label large, corners 12, padding 24
// by 12, at least 48 by 48. `flat` makes it a text button in the primary colour. `Look.accent`
// and `Look.foreground` recolour it (a destructive confirmation uses the error colours).
T.Button {
    id: control

    readonly property color fillColor: control.Look.accent ?? Theme.colors.primary
    readonly property color labelColor: flat ? fillColor : control.Look.foreground ?? Theme.colors.onPrimary

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: flat ? 12 : 24
    rightPadding: flat ? 12 : 24
    topPadding: 12
    bottomPadding: 12
    spacing: 8
    font: Theme.textTheme.labelLarge.font
    icon.width: 18
    icon.height: 18
    icon.color: enabled ? labelColor : Theme.colors.onSurface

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
        implicitWidth: 48
        implicitHeight: 48
        radius: 12
        color: control.flat ? "transparent"
                            : control.enabled ? control.fillColor
                                              : Qt.rgba(Theme.colors.onSurface.r, Theme.colors.onSurface.g,
                                                        Theme.colors.onSurface.b, 0.12)
        border.width: control.visualFocus ? 2 : 0
        border.color: control.flat ? control.fillColor : Theme.colors.onSurface

        // State layer: the label's colour at 8 % on hover, 12 % pressed.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.labelColor
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
