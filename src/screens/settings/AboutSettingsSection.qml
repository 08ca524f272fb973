import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// About: sharing the application, the version with its release notes, the environment, and the
// backend with its version.
ColumnLayout {
    id: section

    required property SettingsView view
    readonly property Settings facts: AppState.settings
    readonly property bool loaded: facts !== null && facts.hasValue && !facts.hasError

    objectName: "aboutSettingsSection"
    spacing: 4

    BusyIndicator {
        Layout.alignment: Qt.AlignHCenter
        visible: section.facts !== null && section.facts.loading && !section.facts.hasValue
        running: visible
    }
    RowLayout {
        objectName: "aboutError"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: section.facts !== null && section.facts.hasError
        spacing: 16
        AppIcon {
            iconName: "circle-alert"
            size: 22
            color: Theme.colors.error
        }
        ColumnLayout {
            Layout.fillWidth: true
            Label { text: L10n.localizations.appTitle }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: Theme.colors.error
                text: section.facts && section.facts.hasError
                      ? L10n.localizations.settingsErrorLoadingVersionInfo(section.facts.errorText) : ""
            }
        }
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: section.loaded
        spacing: 4

        Item {
            Layout.fillWidth: true
            implicitHeight: shareAppButton.implicitHeight
            // Sized by plain bindings on the section, not by the column's cached hints: a column
            // hidden until the facts arrive could keep the button at a width from before.
            Button {
                id: shareAppButton
                objectName: "shareAppButton"
                Keys.onReturnPressed: shareAppButton.clicked()
                x: 16
                width: Math.min(implicitWidth, section.width - 32)
                text: L10n.localizations.settingsShareApp
                icon.source: Theme.iconSource("share-2")
                onClicked: {
                    const origin = shareAppButton.mapToGlobal(0, 0)
                    section.view.shareApp(Qt.rect(origin.x, origin.y, shareAppButton.width, shareAppButton.height))
                }
            }
        }
        ItemDelegate {
            id: versionRow
            objectName: "versionRow"
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: versionRow.clicked()
            Layout.fillWidth: true
            Accessible.name: L10n.localizations.appTitle + ", "
                             + (section.loaded ? L10n.localizations.settingsVersion(section.facts.version) : "")
            onClicked: section.view.openReleaseNotes()
            contentItem: RowLayout {
                spacing: 16
                AppIcon { iconName: "info"; size: 22; color: Theme.colors.onSurfaceVariant }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: L10n.localizations.appTitle
                        Look.typography: Theme.textTheme.bodyLarge
                    }
                    Label {
                        objectName: "versionText"
                        Layout.fillWidth: true
                        text: section.loaded ? L10n.localizations.settingsVersion(section.facts.version) : ""
                        color: Theme.colors.onSurfaceVariant
                        Look.typography: Theme.textTheme.bodySmall
                    }
                }
                AppIcon {
                    iconName: "external-link"
                    size: 18
                    color: Theme.colors.onSurfaceVariant
                    Accessible.name: L10n.localizations.homeUpdateBannerReleaseNotes
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            spacing: 16
            AppIcon { iconName: "monitor-smartphone"; size: 22; color: Theme.colors.onSurfaceVariant }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.settingsAppEnvironment
                Look.typography: Theme.textTheme.bodyLarge
                elide: Text.ElideRight
            }
            Label {
                objectName: "environmentText"
                text: section.loaded ? section.facts.environment.toUpperCase() : ""
                font.weight: Font.Medium
                color: section.loaded && section.view !== null && section.view.isProductionEnvironment(section.facts.environment)
                       ? Theme.colors.primary : Theme.colors.tertiary
            }
        }
        RowLayout {
            id: backendRow
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 8
            Layout.topMargin: 8
            spacing: 16
            readonly property bool online: section.loaded && section.facts.isOnline
            AppIcon {
                Layout.alignment: Qt.AlignTop
                iconName: backendRow.online ? "cloud-check" : "cloud-off"
                size: 22
                color: backendRow.online ? Theme.colors.primary : Theme.colors.outline
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: L10n.localizations.settingsBackend; Look.typography: Theme.textTheme.bodyLarge }
                Label {
                    objectName: "apiBaseUrl"
                    Layout.fillWidth: true
                    text: section.loaded ? section.facts.apiBaseUrl : ""
                    elide: Text.ElideMiddle
                    color: Theme.colors.onSurfaceVariant
                    Look.typography: Theme.textTheme.bodySmall
                }
                Label {
                    objectName: "backendVersion"
                    readonly property bool known: section.loaded && section.facts.backendVersion.length > 0
                    visible: known || (section.loaded && section.facts.isOnline)
                    text: known ? L10n.localizations.settingsApiVersion(section.facts.backendVersion)
                                : L10n.localizations.settingsCheckingBackendVersion
                    // The theme's outline is a border colour, too faint for text on the page (1.4:1 light, 1.7:1 dark).
                    color: known ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    Look.typography: Theme.textTheme.bodySmall
                }
            }
            ToolButton {
                id: refreshButton
                objectName: "refreshBackendVersion"
                Keys.onReturnPressed: refreshButton.clicked()
                visible: backendRow.online
                icon.source: Theme.iconSource("refresh-cw")
                Accessible.name: L10n.localizations.settingsRefreshBackendVersionTooltip
                ToolTip.visible: hovered
                ToolTip.text: L10n.localizations.settingsRefreshBackendVersionTooltip
                onClicked: section.view.refreshBackendVersion()
            }
        }
    }
}
