import QtQuick
import QtQuick.Templates as T
import Quorvelin

// The card: surface container low, no tint, flat, corners 12, a border in outline variant, and
// 16 of margin at the sides and 4 above and below (as insets, so a list of cards needs no spacing).
T.Frame {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    leftInset: 16
    rightInset: 16
    topInset: 4
    bottomInset: 4
    leftPadding: leftInset + 16
    rightPadding: rightInset + 16
    topPadding: topInset + 12
    bottomPadding: bottomInset + 12

    background: Rectangle {
        radius: 12
        color: Theme.colors.surfaceContainerLow
        border.width: 1
        border.color: Theme.colors.outlineVariant
    }
}
