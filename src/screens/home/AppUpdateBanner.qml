import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A newer version: its number, the release notes, the way to get it, and dismissal for that
// version. Takes no room unless the banner rule holds and the check named a version.
Item {
    id: banner

    required property HomeScreenController controller

    readonly property AppUpdate update: AppState.appUpdate
    readonly property bool shown: AppState.appUpdate !== null && AppState.appUpdate.showBanner
                                  && update !== null && update.latestVersion.length > 0
    readonly property bool hasTarget: update !== null && (update.storeLink.length > 0 || update.downloadUrl.length > 0)
    readonly property color foreground: Theme.colors.onSecondaryContainer
    // The width of the text column: the box less its padding, the icon, the close button and the gaps.
    readonly property real versionLineRoom: box.width - 20 - 22 - 2 * 12 - dismiss.implicitWidth

    objectName: "appUpdateBanner"
    visible: shown
    implicitHeight: shown ? box.implicitHeight + 8 : 0

    Rectangle {
        id: box
        x: 12
        y: 4
        width: banner.width - 24
        implicitHeight: row.implicitHeight + 20
        height: implicitHeight
        radius: 12
        color: Theme.colors.secondaryContainer

        RowLayout {
            id: row
            x: 12
            y: 10
            width: parent.width - 20
            spacing: 12

            AppIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                iconName: "circle-arrow-up"
                size: 22
                color: banner.foreground
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "updateBannerTitle"
                    Layout.fillWidth: true
                    text: L10n.localizations.homeUpdateBannerTitle
                    Look.typography: Theme.textTheme.labelLarge
                    font.weight: Font.DemiBold
                    color: banner.foreground
                    wrapMode: Text.Wrap
                }
                // The version, then the release notes beside it while both fit, else below it. The
                // room is taken from the box, not from this column (whose width follows it).
                GridLayout {
                    Layout.fillWidth: true
                    columns: banner.versionLineRoom >= version.implicitWidth + columnSpacing + notes.implicitWidth ? 2 : 1
                    columnSpacing: 8
                    rowSpacing: 0
                    Label {
                        id: version
                        objectName: "updateBannerVersion"
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignLeft
                        Layout.maximumWidth: Math.max(0, banner.versionLineRoom)
                        text: banner.update ? banner.update.latestVersion : ""
                        Look.typography: Theme.textTheme.bodySmall
                        color: banner.foreground
                        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                    }
                    Button {
                        id: notes
                        objectName: "updateBannerReleaseNotes"
                        Layout.alignment: Qt.AlignVCenter | Qt.AlignLeft
                        flat: true
                        padding: 4
                        text: L10n.localizations.homeUpdateBannerReleaseNotes
                        Look.accent: banner.foreground
                        onClicked: banner.controller.openReleaseNotes()
                    }
                }
                Button {
                    objectName: "updateBannerUpdate"
                    visible: banner.hasTarget
                    flat: true
                    padding: 4
                    text: L10n.localizations.homeUpdateBannerCta
                    Look.accent: banner.foreground
                    onClicked: banner.controller.openUpdate()
                }
            }
            ToolButton {
                id: dismiss
                objectName: "updateBannerDismiss"
                Layout.alignment: Qt.AlignTop
                icon.source: Theme.iconSource("x")
                icon.color: banner.foreground
                text: L10n.localizations.homeUpdateBannerDismiss
                display: AbstractButton.IconOnly
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: text
                onClicked: {
                    if (banner.update && banner.update.latestVersion.length > 0)
                        AppState.dismissedUpdate.dismiss(banner.update.latestVersion)
                }
            }
        }
    }
}
