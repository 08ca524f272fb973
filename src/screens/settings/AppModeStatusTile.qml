import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The application's mode: offline, online or syncing, as a chip at the end of the row.
RowLayout {
    id: tile

    readonly property string mode: AppState.appMode ? AppState.appMode.modeName : "offline"
    readonly property color modeColor: mode === "syncing" ? Theme.colors.tertiary
                                     : mode === "online" ? Theme.colors.primary : Theme.colors.outline

    objectName: "appModeStatusTile"
    spacing: 12

    AppIcon {
        Layout.leftMargin: 16
        iconName: tile.mode === "syncing" ? "refresh-cw" : tile.mode === "online" ? "cloud-check" : "cloud-off"
        size: 22
        color: tile.modeColor
    }
    Label {
        Layout.fillWidth: true
        text: L10n.localizations.settingsAppMode
        Look.typography: Theme.textTheme.bodyLarge
        elide: Text.ElideRight
    }
    Rectangle {
        Layout.rightMargin: 16
        implicitWidth: chipText.implicitWidth + 20
        implicitHeight: chipText.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(tile.modeColor.r, tile.modeColor.g, tile.modeColor.b, 0.15)
        border.width: 1
        border.color: Qt.rgba(tile.modeColor.r, tile.modeColor.g, tile.modeColor.b, 0.4)
        Label {
            id: chipText
            objectName: "appModeChip"
            anchors.centerIn: parent
            text: tile.mode === "syncing" ? L10n.localizations.settingsAppModeSyncing
                : tile.mode === "online" ? L10n.localizations.settingsAppModeOnline
                : L10n.localizations.settingsAppModeOffline
            Look.typography: Theme.textTheme.labelMedium
        }
    }
}
