import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The home screen's top bar: the way back to a sharing app (only after a share), the title, the
// entry count and the connection dot; then filter, search and the menu of layouts, Account and
// Settings.
ToolBar {
    id: bar

    property string title: "Quorvelin"
    property int count: 0
    // No pill until the count is the list's: a number the cards below contradict misleads.
    property bool countKnown: true
    property bool filterActive: false
    property bool searchOpen: false
    // 0 compact, 1 normal, 2 detailed.
    property int viewMode: 1
    property bool showBack: false

    signal backRequested()
    signal filterRequested()
    signal searchRequested()
    signal viewModeChosen(int mode)
    signal accountRequested()
    signal settingsRequested()

    objectName: "homeAppBar"

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.showBack ? 4 : 16
        anchors.rightMargin: 8
        spacing: 8

        ToolButton {
            objectName: "homeBack"
            visible: bar.showBack
            icon.source: Theme.iconSource("arrow-left")
            icon.color: Theme.colors.onSurface
            text: L10n.localizations.homeAppBarBackTooltip
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            onClicked: bar.backRequested()
        }
        Label {
            objectName: "homeTitle"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth
            Layout.minimumWidth: 40
            text: bar.title
            font.family: "Newsreader"
            font.pixelSize: 24
            font.weight: Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
            verticalAlignment: Text.AlignVCenter
        }
        Rectangle {
            objectName: "homeCountPill"
            visible: bar.countKnown
            implicitWidth: Math.max(countText.implicitWidth + 16, 24)
            implicitHeight: 20
            radius: 10
            color: Theme.colors.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: countText.text
            Text {
                id: countText
                objectName: "homeCount"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: String(bar.count)
                color: Theme.colors.onPrimary
                font: Theme.textTheme.labelMedium.font
            }
        }
        ConnectivityIndicator {
            objectName: "homeConnectivity"
            online: AppState.connectivity !== null && AppState.connectivity.hasValue ? AppState.connectivity.online : null
        }
        Item { Layout.fillWidth: true }

        ToolButton {
            id: filterButton
            objectName: "homeFilterButton"
            icon.source: Theme.iconSource("sliders-horizontal")
            icon.color: bar.filterActive ? Theme.colors.primary : Theme.appColors.mutedText
            text: L10n.localizations.filterSemanticLabel
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            onClicked: bar.filterRequested()
            Rectangle {
                objectName: "homeFilterDot"
                visible: bar.filterActive
                x: parent.width - width - 8
                y: 8
                width: 7
                height: 7
                radius: 3.5
                color: Theme.colors.primary
            }
        }
        ToolButton {
            objectName: "homeSearchButton"
            icon.source: Theme.iconSource("search")
            icon.color: bar.searchOpen ? Theme.colors.primary : Theme.appColors.mutedText
            text: L10n.localizations.searchSemanticLabelShort
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: DesktopTexts.withShortcut(text, DesktopTexts.search)
            onClicked: bar.searchRequested()
        }
        ToolButton {
            id: moreButton
            objectName: "homeMoreButton"
            icon.source: Theme.iconSource("ellipsis-vertical")
            icon.color: Theme.colors.onSurface
            text: L10n.localizations.detailMoreActions
            display: AbstractButton.IconOnly
            onClicked: menu.popup(moreButton, 0, moreButton.height)

            Menu {
                id: menu
                objectName: "homeMoreMenu"

                component ModeItem: MenuItem {
                    id: modeItem
                    property bool current: false
                    property string iconName
                    icon.source: Theme.iconSource(iconName)
                    AppIcon {
                        visible: modeItem.current
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: "check"
                        size: 18
                        color: Theme.colors.primary
                    }
                }

                ModeItem {
                    objectName: "homeMenuCompact"
                    current: bar.viewMode === 0
                    onTriggered: bar.viewModeChosen(0)
                    iconName: "list"
                    text: L10n.localizations.viewModeCompact
                }
                ModeItem {
                    objectName: "homeMenuNormal"
                    current: bar.viewMode === 1
                    onTriggered: bar.viewModeChosen(1)
                    iconName: "layout-list"
                    text: L10n.localizations.viewModeNormal
                }
                ModeItem {
                    objectName: "homeMenuDetailed"
                    current: bar.viewMode === 2
                    onTriggered: bar.viewModeChosen(2)
                    iconName: "rows-2"
                    text: L10n.localizations.viewModeDetailed
                }
                MenuSeparator {}
                MenuItem {
                    objectName: "homeMenuAccount"
                    icon.source: Theme.iconSource("user")
                    text: L10n.localizations.accountHubTitle
                    onTriggered: bar.accountRequested()
                }
                MenuItem {
                    objectName: "homeMenuSettings"
                    icon.source: Theme.iconSource("settings")
                    text: L10n.localizations.settingsTitle
                    onTriggered: bar.settingsRequested()
                }
            }
        }
    }
}
