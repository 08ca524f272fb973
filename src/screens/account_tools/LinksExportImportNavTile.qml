import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The entry that opens the export and import page.
ItemDelegate {
    id: tile

    objectName: "linksExportImportNavTile"
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: tile.clicked()
    implicitHeight: 64
    Accessible.name: L10n.localizations.linksExportImportOpenButton

    contentItem: RowLayout {
        spacing: 16
        AppIcon {
            iconName: "arrow-right-left"
            size: 22
            color: Theme.colors.onSurfaceVariant
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.linksExportImportOpenButton
                elide: Text.ElideRight
                Look.typography: Theme.textTheme.bodyLarge
            }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.linksExportImportOpenSubtitle
                color: Theme.colors.onSurfaceVariant
                elide: Text.ElideRight
                Look.typography: Theme.textTheme.bodySmall
            }
        }
        AppIcon {
            iconName: "chevron-right"
            size: 20
            color: Theme.colors.onSurfaceVariant
        }
    }

    onClicked: Navigation.router.push("/account/export-import")
}
