import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Whether the link list shows translated titles: on stores "translated" and brings the
// translations in with a full sync; off stores "original".
ItemDelegate {
    id: tile

    required property SettingsView view
    readonly property bool translated: AppState.userSettings !== null
                                       && AppState.userSettings.listTextMode === "translated"

    objectName: "listTextModeTile"
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: tile.clicked()
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: translated
    Accessible.name: L10n.localizations.settingsListTextMode
    onClicked: tile.view.setListTranslated(!tile.translated)

    contentItem: RowLayout {
        spacing: 16
        AppIcon {
            iconName: "languages"
            size: 22
            color: Theme.colors.onSurfaceVariant
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.settingsListTextMode
                Look.typography: Theme.textTheme.bodyLarge
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "listTextModeSubtitle"
                Layout.fillWidth: true
                text: tile.translated ? L10n.localizations.settingsListTextTranslated
                                      : L10n.localizations.settingsListTextOriginal
                color: Theme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
                Look.typography: Theme.textTheme.bodySmall
            }
        }
        Switch {
            objectName: "listTextModeSwitch"
            checked: tile.translated
            focusPolicy: Qt.NoFocus
            onToggled: {
                checked = Qt.binding(() => tile.translated)
                tile.view.setListTranslated(!tile.translated)
            }
        }
    }
}
