import QtQuick
import QtQuick.Controls
import Quorvelin

// Stands in for a part of the home screen that is not built yet (the share launcher, the
// workspace switcher): its name and what it was opened for. Escape or Close dismisses it.
Dialog {
    id: sheet

    property string name
    property string detail

    objectName: "homePlaceholderSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 360, 420)
    modal: true
    title: name
    standardButtons: Dialog.Close

    Label {
        objectName: "homePlaceholderDetail"
        width: parent.width
        text: sheet.detail
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
    }
}
