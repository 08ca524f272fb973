import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// An invite link as a QR code, for another device to scan, with the team's name under it.
BottomSheet {
    id: sheet

    property string link
    property string teamName

    objectName: "qrInviteSheet"
    topPadding: 20
    height: Math.min(content.implicitHeight + topPadding + bottomPadding, parent ? parent.height * 0.9 : 600)

    readonly property bool guest: !AppState.auth || AppState.auth.isGuest

    ColumnLayout {
        id: content
        width: sheet.availableWidth
        spacing: 12
        visible: !sheet.guest

        TeamFlowAppBar {
            Layout.fillWidth: true
            title: L10n.localizations.qrInviteTitle
            hasBackAction: true
            onBackRequested: sheet.close()
        }
        Divider {
            Layout.fillWidth: true
        }
        Rectangle {
            objectName: "qrInviteBox"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            width: 220
            height: 220
            radius: 16
            color: Theme.colors.surfaceContainerLowest
            border.width: 1
            border.color: Theme.colors.outlineVariant
            QrCodeView {
                objectName: "qrInviteCode"
                anchors.centerIn: parent
                width: 200
                height: 200
                margin: 8
                text: sheet.link
                color: Theme.colors.onSurface
                Accessible.role: Accessible.Graphic
                Accessible.name: L10n.localizations.qrInviteTitle
            }
        }
        Label {
            objectName: "qrInviteTeamName"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            Look.typography: Theme.textTheme.titleMedium
            text: sheet.teamName
        }
        Label {
            objectName: "qrInviteHint"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 8
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.appColors.mutedText
            text: L10n.localizations.qrInviteScanHint
        }
    }
}
