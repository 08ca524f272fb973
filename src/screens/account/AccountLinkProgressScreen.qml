import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The merge's progress on the server, its success or its failure with another try or the
// cancellation. The way back is closed while the server merges.
Page {
    id: screen

    property routeMatch route
    readonly property AccountMergeController merge: AppState.accountMerge
    readonly property AccountActions actions: AppState.accountActions(screen)
    readonly property string stage: merge ? merge.stageName : "idle"
    readonly property bool running: stage === "executing" || stage === "confirming"
    // The page's back action (the Back key, the mouse's back button) asks this.
    readonly property bool blocksBack: running
    property bool pendingLink: false

    objectName: "accountLinkProgressScreen"

    onStageChanged: if (stage === "cancelled") leaveCancelled.start()

    // After the frame: a cancelled merge leaves for the profile.
    Timer {
        id: leaveCancelled
        interval: 0
        onTriggered: {
            if (Navigation.router)
                Navigation.router.go("/profile")
        }
    }
    Component.onCompleted: {
        if (actions)
            actions.pendingLinkStoredAsync().then(result => {
                if (screen.actions && result.ok)
                    screen.pendingLink = result.value
            })
    }

    header: AppBar {
        title: L10n.localizations.accountLinkProgressTitle
        showBack: !screen.running && Navigation.router !== null && Navigation.router.canPop
    }

    BusyIndicator {
        objectName: "accountLinkProgressWaiting"
        anchors.centerIn: parent
        visible: !screen.running && screen.stage !== "done" && screen.stage !== "failed"
                 && screen.stage !== "cancelled"
        running: visible
    }

    // ---- executing ----
    ColumnLayout {
        objectName: "accountLinkExecuting"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: screen.running
        spacing: 16
        readonly property bool known: screen.merge !== null && screen.merge.stepTotal >= 1
        readonly property real fraction: known ? screen.merge.stepDone / screen.merge.stepTotal : 0

        ProgressRing {
            objectName: "accountLinkRing"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            indeterminate: !parent.known
            value: parent.fraction
        }
        Label {
            objectName: "accountLinkStep"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: parent.known
            text: parent.known ? L10n.localizations.accountLinkProgressStep(screen.merge.stepDone, screen.merge.stepTotal) : ""
        }
        Label {
            objectName: "accountLinkPhase"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            visible: screen.merge !== null && screen.merge.phase.length > 0
            // The server's own words for its step: shown as they arrive.
            text: screen.merge ? screen.merge.phase : ""
            color: Theme.colors.onSurfaceVariant
        }
        ProgressBar {
            objectName: "accountLinkBar"
            Layout.fillWidth: true
            visible: parent.known
            value: parent.fraction
        }
    }

    // ---- done ----
    ColumnLayout {
        objectName: "accountLinkDone"
        anchors.fill: parent
        anchors.margins: 24
        visible: screen.stage === "done"
        spacing: 16

        Item { Layout.fillHeight: true }
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "circle-check-big"
            size: 64
            color: Theme.colors.primary
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.localizations.accountLinkProgressSuccessTitle
            Look.typography: Theme.textTheme.titleLarge
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.localizations.accountLinkProgressSuccessBody
        }
        ExpandableInfoBox {
            objectName: "accountLinkPendingHint"
            Layout.fillWidth: true
            visible: screen.pendingLink
            expanded: true
            title: L10n.localizations.accountLinkProgressPendingHint
        }
        Item { Layout.fillHeight: true }
        Button {
            objectName: "accountLinkDoneButton"
            Layout.fillWidth: true
            text: L10n.localizations.accountLinkProgressDoneButton
            onClicked: Navigation.router.go("/profile")
        }
    }

    // ---- failed ----
    ColumnLayout {
        objectName: "accountLinkFailed"
        anchors.fill: parent
        anchors.margins: 24
        visible: screen.stage === "failed"
        spacing: 16

        Item { Layout.fillHeight: true }
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "circle-x"
            size: 64
            color: Theme.colors.error
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.localizations.accountLinkProgressFailedTitle
            Look.typography: Theme.textTheme.titleLarge
        }
        Label {
            objectName: "accountLinkFailedText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: screen.merge ? screen.merge.errorText : ""
            color: Theme.colors.onSurfaceVariant
        }
        Item { Layout.fillHeight: true }
        Button {
            objectName: "accountLinkRetry"
            Layout.fillWidth: true
            text: L10n.localizations.accountLinkProgressRetryButton
            onClicked: screen.actions.retryMergeAsync()
        }
        OutlinedButton {
            objectName: "accountLinkCancelMerge"
            Layout.fillWidth: true
            text: L10n.localizations.dialogCancel
            onClicked: {
                screen.actions.cancelMerge()
                Navigation.router.go("/profile")
            }
        }
    }
}
