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
    readonly property bool hasTarget: editor.hasMoveTarget
    readonly property string role: editor.sourceRole
    // The open move-or-copy sheet, if any.
    property var sheet: null

    function openSheet(copy) {
        if (sheet)
            return
        const made = sheetComponent.createObject(section, {
            linkId: editor.linkId,
            sourceWorkspaceId: editor.sourceWorkspaceId,
            copy: copy,
            isPrivate: editor.entryIsPrivate,
            sourceType: editor.entrySourceType
        })
        made.done.connect(succeeded => {
            section.sheet = null
            made.destroy()
            if (succeeded)
                section.editor.closeAfterMoveCopy()
        })
        sheet = made
        made.open()
    }

    objectName: "editLinkWorkspaceSection"
    spacing: 0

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
        radius: 10
        icon.source: Theme.iconSource(CardRules.lucideIconFile("move"))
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
        radius: 10
        icon.source: Theme.iconSource(CardRules.lucideIconFile("copy"))
        text: L10n.localizations.moveCopyActionCopy
        font.weight: Font.DemiBold
        ToolTip.visible: hovered && !section.online
        ToolTip.text: L10n.localizations.moveRequiresOnline
        onClicked: section.openSheet(true)
    }

    Component {
        id: sheetComponent
        MoveCopyLinkSheet {}
    }
}
