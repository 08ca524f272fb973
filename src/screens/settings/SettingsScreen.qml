import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The page of "/settings": every preference in one scrolling list. Each row reads the run's state
// and writes a change straight back; there is nothing to save.
Page {
    id: screen

    property routeMatch route

    objectName: "settingsScreen"

    readonly property SettingsView view: AppState.settingsView(screen)

    header: AppBar {
        title: L10n.localizations.settingsTitle
        scrolledUnder: !flick.atYBeginning
    }

    component RowDivider: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: list.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: list
            x: Math.max(0, (flick.width - width) / 2)
            y: 8
            width: Math.min(flick.width, 720)
            spacing: 0

            AppModeStatusTile {
                Layout.fillWidth: true
                Layout.topMargin: 8
            }
            RowDivider {}

            SettingsSectionHeader {
                Layout.fillWidth: true
                text: L10n.localizations.settingsSectionSavingLinks
            }
            SettingsDropdownTile {
                objectName: "shareBehaviourTile"
                Layout.fillWidth: true
                iconName: "share-2"
                title: L10n.localizations.settingsSectionShareBehaviour
                labels: [L10n.localizations.settingsShareBehaviourDirectAdd,
                         L10n.localizations.settingsShareBehaviourShowDialog]
                currentIndex: screen.view ? screen.view.shareBehaviourIndex : 1
                onChosen: index => screen.view.setShareBehaviour(index)
            }
            SettingsDropdownTile {
                objectName: "defaultWorkspaceTile"
                Layout.fillWidth: true
                visible: screen.view !== null && screen.view.showsDefaultWorkspace
                iconName: "bookmark"
                title: L10n.localizations.settingsSectionDefaultSaveWorkspace
                labels: screen.view ? screen.view.workspaceLabels : []
                currentIndex: screen.view ? screen.view.workspaceIndex : 0
                hint: L10n.localizations.settingsDefaultSaveWorkspaceHint
                onChosen: index => screen.view.setDefaultWorkspace(index)
            }
            RowDivider {}

            PrivacySettingsSection {
                Layout.fillWidth: true
                view: screen.view
            }
            RowDivider {}

            SettingsSectionHeader {
                Layout.fillWidth: true
                text: L10n.localizations.settingsSectionLibrary
            }
            SettingSelectionTile {
                objectName: "viewModeTile"
                Layout.fillWidth: true
                iconName: "list-checks"
                title: L10n.localizations.settingsDefaultListView
                options: [{ value: 0, label: L10n.localizations.viewModeCompact },
                          { value: 1, label: L10n.localizations.viewModeNormal },
                          { value: 2, label: L10n.localizations.viewModeDetailed }]
                current: screen.view ? screen.view.viewModeIndex : 1
                onChosen: value => screen.view.setViewMode(value)
            }
            SettingsDropdownTile {
                objectName: "sortTile"
                Layout.fillWidth: true
                iconName: "arrow-up-down"
                title: L10n.localizations.filterSectionSortBy
                labels: screen.view && screen.view.localizations ? screen.view.sortLabels() : []
                currentIndex: screen.view ? screen.view.sortIndex : 0
                onChosen: index => screen.view.setSortIndex(index)
            }
            RowDivider {}

            SettingsSectionHeader {
                Layout.fillWidth: true
                text: L10n.localizations.settingsSectionAppearance
            }
            SettingSelectionTile {
                objectName: "themeTile"
                Layout.fillWidth: true
                iconName: "palette"
                title: L10n.localizations.settingsTheme
                options: [{ value: 0, label: L10n.localizations.themeModeSystem },
                          { value: 1, label: L10n.localizations.themeModeLight },
                          { value: 2, label: L10n.localizations.themeModeDark }]
                current: screen.view ? screen.view.themeModeIndex : 0
                onChosen: value => screen.view.setThemeMode(value)
            }
            Item { implicitHeight: 8 }
            SettingsDropdownTile {
                objectName: "languageTile"
                Layout.fillWidth: true
                iconName: "globe"
                title: L10n.localizations.settingsLanguage
                labels: screen.view && screen.view.localizations ? screen.view.languageLabels() : []
                currentIndex: screen.view ? screen.view.languageIndex : 0
                onChosen: index => screen.view.setLanguage(index)
            }
            ListTextModeTile {
                Layout.fillWidth: true
                Layout.topMargin: 4
                view: screen.view
            }
            Item { implicitHeight: 8 }
            ColumnLayout {
                id: fontTile
                objectName: "fontSizeTile"
                readonly property real scale: AppState.fontSize ? AppState.fontSize.fontSizeScale : 1.2
                Layout.fillWidth: true
                spacing: 8
                RowLayout {
                    Layout.leftMargin: 16
                    spacing: 12
                    AppIcon { iconName: "a-large-small"; size: 20; color: Theme.colors.onSurfaceVariant }
                    Label { text: L10n.localizations.settingsFontSize; Look.typography: Theme.textTheme.titleSmall }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: preview.implicitHeight + 24
                    radius: 12
                    color: Theme.colors.surfaceContainerHigh
                    Text {
                        id: preview
                        objectName: "fontSizePreview"
                        textFormat: Text.PlainText
                        x: 12
                        y: 12
                        width: parent.width - 24
                        text: L10n.localizations.settingsFontSizePreview
                        font.family: "Inter"
                        font.weight: Font.Normal
                        font.pixelSize: 13 * fontTile.scale
                        lineHeight: 1.5
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                        color: Theme.colors.onSurface
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 8
                    AppIcon { iconName: "a-large-small"; size: 14; color: Theme.colors.onSurfaceVariant }
                    Slider {
                        id: slider
                        objectName: "fontSizeSlider"
                        Layout.fillWidth: true
                        from: 0.8
                        to: 1.6
                        stepSize: 0.1
                        snapMode: Slider.SnapAlways
                        value: fontTile.scale
                        Accessible.name: L10n.localizations.settingsFontSize
                        onMoved: screen.view.setFontScale(Math.round(value * 10) / 10)
                        ToolTip {
                            parent: slider.handle
                            visible: slider.pressed
                            text: screen.view ? screen.view.fontScaleLabel(slider.value) : ""
                        }
                    }
                    AppIcon { iconName: "a-large-small"; size: 22; color: Theme.colors.onSurfaceVariant }
                }
            }
            RowDivider {}

            // Its rows line up with the other sections' rows.
            ReadAloudSettingsSection {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
            }
            RowDivider {}

            SettingsSectionHeader {
                Layout.fillWidth: true
                text: L10n.localizations.settingsSectionOrganize
            }
            ItemDelegate {
                id: categoriesRow
                objectName: "categoriesRow"
                focusPolicy: Qt.StrongFocus
                Keys.onReturnPressed: categoriesRow.clicked()
                Layout.fillWidth: true
                Accessible.name: L10n.localizations.manageCategories
                onClicked: Navigation.router.push("/categories")
                contentItem: RowLayout {
                    spacing: 16
                    AppIcon { iconName: "shapes"; size: 22; color: Theme.colors.onSurfaceVariant }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.localizations.manageCategories
                        Look.typography: Theme.textTheme.bodyLarge
                    }
                    AppIcon { iconName: "chevron-right"; size: 20; color: Theme.colors.onSurfaceVariant }
                }
            }
            RowDivider {}

            SettingsSectionHeader {
                Layout.fillWidth: true
                text: L10n.localizations.settingsSectionAbout
            }
            AboutSettingsSection {
                Layout.fillWidth: true
                view: screen.view
            }
        }
    }
}
