import QtQuick
import QtQuick.Templates as T
import Quorvelin

// Text in one of the type scale's styles (`Look.typography`, body medium unless told), in
// on-surface. Plain text unless told: labels show titles, names and addresses from the server,
// imports and web pages, which Qt would otherwise read as HTML when they look like it (and load
// the pictures they name).
T.Label {
    id: control

    textFormat: Text.PlainText
    color: Theme.colors.onSurface
    linkColor: Theme.colors.primary
    font: control.Look.typography.font
    lineHeight: control.Look.typography.lineHeight
    lineHeightMode: Text.ProportionalHeight
}
