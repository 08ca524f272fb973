import QtQuick
import QtQuick.Controls
import Quorvelin

// The bottom bar of the home list: which workspace is shown, and the way to switch. Hidden in
// workspace guest mode. Without a known active workspace it names the personal one.
WorkspaceGuestGate {
    id: footer

    // The latest active workspace ({id, name, kind}), or none.
    property var workspace: null

    signal switchRequested()

    readonly property bool team: workspace !== null && workspace !== undefined && workspace.kind === "team"
    readonly property string label: !workspace || workspace.kind === "personal" ? L10n.localizations.workspaceMyLinks
                                  : (workspace.name && workspace.name.length > 0 ? workspace.name : workspace.id)

    objectName: "workspaceListFooter"

    AnchoredPanel {
        width: footer.width
        panelHeight: 48
        horizontalPadding: 12

        Item {
            anchors.fill: parent
            LucideIcon {
                id: kindIcon
                objectName: "workspaceFooterIcon"
                anchors.verticalCenter: parent.verticalCenter
                lucideName: footer.team ? "users" : "user"
                size: 16
                color: Theme.colors.onSurfaceVariant
            }
            Text {
                objectName: "workspaceFooterLabel"
                textFormat: Text.PlainText
                anchors.left: kindIcon.right
                anchors.leftMargin: 8
                anchors.right: switchButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: footer.label
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.textTheme.titleMedium.font
                color: Theme.colors.onSurface
            }
            Button {
                id: switchButton
                objectName: "workspaceFooterSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: L10n.localizations.workspaceFooterSwitch
                font.family: Theme.fontFamily
                font.pixelSize: Theme.textTheme.titleSmall.font.pixelSize
                font.weight: Font.DemiBold
                onClicked: footer.switchRequested()
            }
        }
    }
}
