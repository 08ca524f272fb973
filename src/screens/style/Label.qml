import QtQuick
import QtQuick.Templates as T
import Quorvelin

// Text in one of the type scale's styles (`Look.typography`, body medium unless told), in
// on-surface.
T.Label {
    id: control

    color: Theme.colors.onSurface
    linkColor: Theme.colors.primary
    font: control.Look.typography.font
    lineHeight: control.Look.typography.lineHeight
    lineHeightMode: Text.ProportionalHeight
}
