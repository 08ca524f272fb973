import QtQuick
import QtQuick.Layouts
import Quorvelin

// "Data handling": AI processing with its consent, AI on private items, and whether new links and
// files start private. Takes no room until the synchronised settings have a value.
ColumnLayout {
    id: section

    required property SettingsView view
    readonly property UserSettingsNotifier settings: AppState.userSettings
    readonly property bool consentGranted: AppState.aiConsent !== null && AppState.aiConsent.granted

    objectName: "privacySettingsSection"
    visible: settings !== null && !settings.loading && !settings.hasError
    spacing: 0

    SettingsSectionHeader {
        Layout.fillWidth: true
        text: L10n.localizations.settingsSectionData
    }
    ExpandableInfoBox {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        title: L10n.localizations.settingsDataHandlingInfoTitle
        body: L10n.localizations.settingsDataHandlingInfoBody
    }
    SettingsSwitchTile {
        objectName: "aiProcessingSwitch"
        Layout.fillWidth: true
        title: L10n.localizations.settingsAiProcessingTitle
        value: section.consentGranted
        // On asks the run's consent question again (whatever was stored before).
        onChangeRequested: newValue => {
            if (newValue)
                section.view.switchAiProcessingOn()
            else
                section.view.switchAiProcessingOff()
        }
    }
    SettingsSwitchTile {
        objectName: "aiPrivateSwitch"
        Layout.fillWidth: true
        title: L10n.localizations.settingsAllowAiOnPrivateItems
        value: section.settings !== null && section.settings.processPrivateEnabled
        changeable: section.consentGranted
        onChangeRequested: newValue => section.view.setProcessPrivate(newValue)
    }
    SettingsSwitchTile {
        objectName: "linksPrivateSwitch"
        Layout.fillWidth: true
        title: L10n.localizations.settingsNewLinksStartPrivate
        value: section.settings !== null && section.settings.defaultLinksPrivate
        onChangeRequested: newValue => section.view.setDefaultLinksPrivate(newValue)
    }
    SettingsSwitchTile {
        objectName: "filesPrivateSwitch"
        Layout.fillWidth: true
        title: L10n.localizations.settingsNewFilesStartPrivate
        value: section.settings !== null && section.settings.defaultFilesPrivate
        onChangeRequested: newValue => section.view.setDefaultFilesPrivate(newValue)
    }
}
