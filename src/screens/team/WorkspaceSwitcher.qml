import QtQuick
import Quorvelin

// The workspace switcher with its follow-up: `show()` opens the sheet (not for a guest); choosing
// "Join team" there opens the join dialog once the sheet has gone.
Item {
    id: switcher

    objectName: "workspaceSwitcher"

    function show() {
        if (!AppState.auth || AppState.auth.isGuest)
            return
        sheet.open()
    }

    WorkspaceSwitcherSheet {
        id: sheet
        onFollowUp: what => {
            if (what === "joinTeam")
                joinDialog.open()
        }
    }

    JoinTeamDialog {
        id: joinDialog
    }
}
