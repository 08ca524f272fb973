import QtQuick
import QtQuick.Templates as T
import Quorvelin

T.MenuSeparator {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    topPadding: 8
    bottomPadding: 8

    contentItem: Rectangle {
        implicitWidth: 188
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }
}
