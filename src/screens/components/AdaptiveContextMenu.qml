import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quorvelin

// A pop-up menu at a point of the screen. Each entry is an object with a `label`, an `icon` (the
// name of a bundled icon) and an `action` (a function without arguments); choosing one closes
// the menu and then runs its action.
Menu {
    id: menu

    property var entries: []
    property var chosen: null

    objectName: "adaptiveContextMenu"
    parent: T.Overlay.overlay

    // Opens the menu with its corner at the given point in global (screen) coordinates.
    function openAt(globalPoint: point) {
        const local = parent.mapFromGlobal(globalPoint.x, globalPoint.y)
        popup(local.x, local.y)
    }

    onClosed: {
        const action = chosen
        chosen = null
        if (action)
            action()
    }

    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            required property var modelData
            required property int index
            objectName: "contextMenuItem" + index
            text: modelData.label
            icon.source: modelData.icon ? Theme.iconSource(modelData.icon) : ""
            onTriggered: menu.chosen = modelData.action
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
