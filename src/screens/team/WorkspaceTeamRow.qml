import QtQuick
import Quorvelin

// A team of the workspace switcher, from the team list's roles: its entries and its members (0
// when the record has no count).
WorkspaceSwitcherRow {
    id: teamRow

    required property string workspaceId
    required property string name
    required property var memberCount

    readonly property WorkspaceEntryCount counter: AppState.workspaceEntryCount(teamRow, workspaceId, false)

    objectName: "workspaceRow_" + workspaceId
    width: parent ? parent.width : 0
    iconName: "users"
    label: name.length > 0 ? name : workspaceId
    entryCount: counter && !counter.loading && !counter.hasError ? counter.count : -1
    members: typeof memberCount === "number" ? memberCount : 0
}
