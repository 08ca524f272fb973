import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The sync block: a heading that fits the width, the sync status card and the processing
// statistics below it.
ColumnLayout {
    id: block

    objectName: "profileSyncStorageBlock"
    spacing: 12

    Label {
        objectName: "syncSectionHeading"
        Layout.fillWidth: true
        text: block.width >= 480 ? L10n.localizations.profileSyncSection : L10n.localizations.profileSyncSectionShort
        Look.typography: Theme.textTheme.titleMedium
        color: Theme.colors.primary
        elide: Text.ElideRight
    }
    SyncStatusCard {
        Layout.fillWidth: true
    }
    LinkProcessingStatsSection {
        Layout.fillWidth: true
    }
}
