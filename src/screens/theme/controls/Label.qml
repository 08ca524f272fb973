import QtQuick
import QtQuick.Templates as T
import Quorvelin

// Text in one of the type scale's styles (body medium unless told), in on-surface.
T.Label {
    property textStyle typography: Theme.textTheme.bodyMedium

    color: Theme.colors.onSurface
    linkColor: Theme.colors.primary
    font: typography.font
    lineHeight: typography.lineHeight
    lineHeightMode: Text.ProportionalHeight
}
