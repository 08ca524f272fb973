import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Scans an invite QR code with the platform's camera scanner and hands back its token
// (`scanned(token)`), then closes. Without a scanner (this desktop) the preview area says the code
// could not be read; the user closes the sheet and pastes the link.
BottomSheet {
    id: sheet

    signal scanned(string token)

    readonly property bool guest: !AppState.auth || AppState.auth.isGuest

    objectName: "qrScanSheet"
    topPadding: 20
    height: parent ? parent.height * 0.72 : 480

    // The scan, made when the sheet first opens (a closed sheet scans nothing) and kept for the
    // sheet's later openings.
    property QrScanFlow scan: null

    onOpened: {
        if (!scan)
            scan = AppState.qrScanFlow(sheet)
        if (scan)
            scan.start()
    }
    onClosed: if (scan) scan.stop()

    Connections {
        target: sheet.scan
        function onTokenDelivered(token: string) {
            sheet.scanned(token)
            sheet.close()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: !sheet.guest

        TeamFlowAppBar {
            Layout.fillWidth: true
            title: L10n.localizations.workspaceJoinTeamScanTitle
            hasBackAction: true
            onBackRequested: sheet.close()
        }
        Divider {
            Layout.fillWidth: true
        }
        Rectangle {
            objectName: "qrScanPreview"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: Theme.colors.surfaceContainerHighest

            Label {
                objectName: "qrScanUnavailable"
                anchors.centerIn: parent
                width: parent.width - 48
                visible: sheet.scan === null || sheet.scan.scannerFailed
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.colors.error
                text: L10n.localizations.workspaceJoinTeamScanFailed
            }
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                spacing: 6
                Label {
                    objectName: "qrScanError"
                    Layout.fillWidth: true
                    visible: sheet.scan !== null && sheet.scan.unreadableSeen
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: Theme.colors.error
                    text: L10n.localizations.workspaceJoinTeamScanFailed
                }
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    LucideIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        lucideName: "camera"
                        size: 18
                        color: Theme.colors.onSurfaceVariant
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        color: Theme.colors.onSurfaceVariant
                        text: L10n.localizations.workspaceJoinTeamScanHint
                    }
                }
            }
        }
    }
}
