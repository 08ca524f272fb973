pragma Singleton
import QtQuick

// The dialogs and menus the screens open, shown over the window of the item they are given.
QtObject {
    id: adaptive

    // Made on first use, by address: a singleton cannot name types of its own module directly.
    property Component confirmDialog: null
    property Component contextMenu: null

    function component(existing: Component, file: string): Component {
        if (existing)
            return existing
        const made = Qt.createComponent(Qt.resolvedUrl(file))
        if (made.status === Component.Error)
            console.error(made.errorString())
        return made
    }

    // Asks for a confirmation. The promise resolves with true (confirmed), false (cancelled) or
    // undefined (dismissed otherwise).
    function showConfirmDialog(context: Item, title: string, contentText: string, cancelLabel: string,
                               confirmLabel: string, isDestructive: bool): var {
        confirmDialog = component(confirmDialog, "AdaptiveConfirmDialog.qml")
        return new Promise((resolve) => {
            const dialog = confirmDialog.createObject(context, {
                title: title,
                contentText: contentText,
                cancelLabel: cancelLabel,
                confirmLabel: confirmLabel,
                isDestructive: isDestructive === true
            })
            dialog.answered.connect((answer) => {
                resolve(answer)
                dialog.destroy()
            })
            dialog.open()
        })
    }

    // Whether a key pressed on a closed drop-down opens it: Enter, Return, Space or Alt+Down.
    function opensDropDown(event: KeyEvent): bool {
        return event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space
            || (event.key === Qt.Key_Down && (event.modifiers & Qt.AltModifier) !== 0)
    }

    // Shows a menu of entries ({label, icon, action}) at a point in global (screen) coordinates;
    // returns at once. An action is told whether its entry was chosen from the keyboard.
    function showContextMenu(context: Item, entries: var, globalPoint: point) {
        contextMenu = component(contextMenu, "AdaptiveContextMenu.qml")
        const menu = contextMenu.createObject(context, { entries: entries })
        // The menu belongs to the item it was opened for: when that item goes (its screen closed)
        // the menu goes with it and says it closed while it is being destroyed, when it has no
        // methods left to call. Only a menu closed by the user is destroyed here.
        menu.closed.connect(() => {
            if (menu && typeof menu.destroy === "function")
                menu.destroy()
        })
        menu.openAt(globalPoint)
    }
}
