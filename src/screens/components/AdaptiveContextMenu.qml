import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Quorvelin

// A pop-up menu at a point of the screen. Each entry is an object with a `label`, an `icon` (the
// name of a bundled icon) and an `action` (a function); choosing one closes the menu and then runs
// its action, told whether the entry was chosen from the keyboard (what the action opens shows
// its focus then, though the menu that had it is gone).
Menu {
    id: menu

    property var entries: []
    property var chosen: null
    property bool chosenByKeys: false

    objectName: "adaptiveContextMenu"
    parent: T.Overlay.overlay

    // Opens the menu with its corner at the given point in global (screen) coordinates.
    function openAt(globalPoint: point) {
        const local = parent.mapFromGlobal(globalPoint.x, globalPoint.y)
        popup(local.x, local.y)
    }

    onClosed: {
        const action = chosen
        const byKeys = chosenByKeys
        chosen = null
        chosenByKeys = false
        if (action)
            action(byKeys)
    }

    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            required property var modelData
            required property int index
            objectName: "contextMenuItem" + index
            text: modelData.label
            icon.source: modelData.icon ? Theme.iconSource(modelData.icon) : ""
            onTriggered: {
                menu.chosen = modelData.action
                menu.chosenByKeys = visualFocus
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
