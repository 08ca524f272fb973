import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A stored entry's workspace section: "Move this link …" and "Copy this link …", each opening the
// move-or-copy sheet. Shown only when another workspace is there to go to; a successful move or
// copy closes the editor.
ColumnLayout {
    id: section

    required property LinkEditorController editor

    readonly property bool online: AppState.connectivity !== null && AppState.connectivity.online
    readonly property bool hasTarget: !editor.workspacesLoading
        && editor.workspaceOptions.some(w => w.id !== editor.sourceWorkspaceId)
    readonly property var members: editor.sourceIsTeam && editor.sourceWorkspaceId.length > 0
                                   ? AppState.teamMembers(section, editor.sourceWorkspaceId) : null
    property string role: ""
    // The open move-or-copy sheet, if any.
    readonly property var sheet: sheetLoader.item

    function openSheet(copy) {
        sheetLoader.copy = copy
        sheetLoader.active = true
    }

    objectName: "editLinkWorkspaceSection"
    spacing: 0

    // The user's role in a team source: the first member row of the user.
    Repeater {
        model: section.members
        Item {
            required property var model
            Component.onCompleted: {
                if (section.role.length === 0 && AppState.session && model.userId === AppState.session.userId)
                    section.role = model.role
            }
        }
    }

    Item { implicitHeight: 8; visible: section.hasTarget }
    EditorSectionDivider {
        Layout.fillWidth: true
        visible: section.hasTarget
        caption: L10n.localizations.editorWorkspaceSection
    }
    Item { implicitHeight: 12; visible: section.hasTarget }
    OutlinedButton {
        objectName: "moveLinkButton"
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        visible: section.hasTarget
        enabled: section.editor.mayMove(section.role, section.online)
        icon.source: Theme.iconSource("move")
        text: L10n.localizations.moveCopyActionMove
        font.weight: Font.DemiBold
        ToolTip.visible: hovered && !section.online
        ToolTip.text: L10n.localizations.moveRequiresOnline
        onClicked: section.openSheet(false)
    }
    Item { implicitHeight: 10; visible: section.hasTarget }
    OutlinedButton {
        objectName: "copyLinkButton"
        Layout.fillWidth: true
        Layout.preferredHeight: 48
        visible: section.hasTarget
        enabled: section.online
        icon.source: Theme.iconSource("copy")
        text: L10n.localizations.moveCopyActionCopy
        font.weight: Font.DemiBold
        ToolTip.visible: hovered && !section.online
        ToolTip.text: L10n.localizations.moveRequiresOnline
        onClicked: section.openSheet(true)
    }

    Loader {
        id: sheetLoader
        property bool copy: false
        active: false
        sourceComponent: MoveCopyLinkSheet {
            linkId: section.editor.linkId
            sourceWorkspaceId: section.editor.sourceWorkspaceId
            copy: sheetLoader.copy
            isPrivate: section.editor.entryIsPrivate
            sourceType: section.editor.entrySourceType
            onDone: succeeded => {
                sheetLoader.active = false
                if (succeeded)
                    section.editor.closeAfterMoveCopy()
            }
        }
        onLoaded: item.open()
    }
}
