import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The search field: a flat pill (corners 28) in surface container high, padding 16 at the sides,
// text and hint in body large.
T.TextField {
    id: control

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    leftPadding: 16
    rightPadding: 16
    font: Theme.textTheme.bodyLarge.font
    color: Theme.colors.onSurface
    placeholderTextColor: Theme.colors.onSurfaceVariant
    selectionColor: Theme.colors.primaryContainer
    selectedTextColor: Theme.colors.onPrimaryContainer
    verticalAlignment: TextInput.AlignVCenter

    PlaceholderText {
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 360
        implicitHeight: 56
        radius: 28
        color: Theme.colors.surfaceContainerHigh
    }
}
