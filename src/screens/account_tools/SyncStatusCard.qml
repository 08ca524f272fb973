import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// How this device synchronises: the status dot and text, the forced full sync, the running phase,
// the last pass's error and failed phases, and when it last synchronised. It starts nothing by
// itself; its one action asks for a full sync.
Rectangle {
    id: card

    objectName: "syncStatusCard"
    implicitWidth: 480
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: Theme.colors.outlineVariant

    readonly property SyncStatusCardView view: AppState.syncStatusCard(card)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            Rectangle {
                objectName: "syncStatusDot"
                width: 12
                height: 12
                radius: 6
                color: card.view && card.view.kind === "syncing" ? Theme.colors.tertiary
                     : card.view && card.view.kind === "online" ? Theme.colors.primary : Theme.colors.outline
                Behavior on color { ColorAnimation { duration: 300 } }
            }
            Label {
                objectName: "syncStatusText"
                Layout.fillWidth: true
                text: card.view ? card.view.statusText : ""
                Look.typography: Theme.textTheme.titleMedium
                elide: Text.ElideRight
            }
            Button {
                id: syncNowButton
                objectName: "syncNowButton"
                Keys.onReturnPressed: syncNowButton.clicked()
                visible: card.view !== null && card.view.showSyncButton
                enabled: card.view !== null && card.view.canStartFullSync
                flat: true
                text: L10n.localizations.syncNowButton
                Accessible.name: text
                onClicked: card.view.startFullSync()
            }
        }

        Label {
            objectName: "syncPhase"
            visible: card.view !== null && card.view.phase.length > 0
            Layout.fillWidth: true
            text: card.view ? card.view.phase : ""
            color: Theme.colors.onSurfaceVariant
            Look.typography: Theme.textTheme.bodySmall
        }
        ProgressBar {
            objectName: "syncProgress"
            visible: card.view !== null && card.view.hasProgress
            Layout.fillWidth: true
            value: card.view ? card.view.progress : 0
        }
        Label {
            objectName: "syncError"
            visible: card.view !== null && card.view.errorText.length > 0
            Layout.fillWidth: true
            text: card.view ? card.view.errorText : ""
            color: Theme.colors.error
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
        RowLayout {
            objectName: "syncPartialFailure"
            visible: card.view !== null && card.view.failedPhasesText.length > 0
            Layout.fillWidth: true
            spacing: 12

            AppIcon {
                Layout.alignment: Qt.AlignTop
                iconName: "triangle-alert"
                size: 20
                color: Theme.colors.error
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: L10n.localizations.syncPartialFailureTitle
                    color: Theme.colors.error
                    Look.typography: Theme.textTheme.titleSmall
                }
                Label {
                    Layout.fillWidth: true
                    text: L10n.localizations.syncPartialFailureHint
                    wrapMode: Text.Wrap
                    Look.typography: Theme.textTheme.bodySmall
                }
                Label {
                    objectName: "syncFailedPhases"
                    Layout.fillWidth: true
                    text: card.view ? card.view.failedPhasesText : ""
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                    Look.typography: Theme.textTheme.bodySmall
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12

            AppIcon {
                Layout.alignment: Qt.AlignTop
                iconName: "history"
                size: 18
                color: Theme.colors.onSurfaceVariant
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "syncHistory"
                    Layout.fillWidth: true
                    text: card.view ? card.view.historyText : ""
                    color: Theme.colors.onSurfaceVariant
                    wrapMode: Text.Wrap
                    Look.typography: Theme.textTheme.bodySmall
                }
                Label {
                    objectName: "syncLastFull"
                    visible: card.view !== null && card.view.fullSyncText.length > 0
                    Layout.fillWidth: true
                    text: card.view ? card.view.fullSyncText : ""
                    color: Theme.colors.onSurfaceVariant
                    wrapMode: Text.Wrap
                    Look.typography: Theme.textTheme.bodySmall
                }
            }
        }
    }
}
