import QtQuick
import QtQuick.Controls
import Quorvelin

// The wait of a merge, or why it failed.
Page {
    id: screen

    property routeMatch route
    readonly property AccountMergeController merge: AppState.accountMerge
    readonly property bool failed: merge !== null && merge.stageName === "failed"

    objectName: "accountLinkConfirmScreen"

    header: AppBar {
        showBack: true
        onBackRequested: {
            const router = Navigation.router
            if (router && router.canPop)
                router.pop()
            else if (router)
                router.go("/profile")
        }
    }

    BusyIndicator {
        objectName: "accountLinkConfirmWaiting"
        anchors.centerIn: parent
        visible: !screen.failed
        running: visible
    }
    Label {
        objectName: "accountLinkConfirmError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        visible: screen.failed
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.colors.error
        text: screen.merge ? screen.merge.errorText : ""
    }
}
