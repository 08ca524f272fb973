import QtQuick
import Quorvelin

// Tells the run which web address the page on screen belongs to, so the clipboard offer leaves it
// alone. Claims its turn when made; publishes the trimmed text at most once per frame after each
// change; leaves the last address published when it goes.
QtObject {
    id: binding

    property string text
    property int claimNumber: 0
    property bool publishScheduled: false
    property bool alive: true
    // Several changes before the next frame give one publish.
    property Timer publishTimer: Timer {
        interval: 0
        onTriggered: binding.publish()
    }

    function schedulePublish() {
        if (publishScheduled)
            return
        publishScheduled = true
        publishTimer.restart()
    }
    function publish() {
        publishScheduled = false
        const notifier = AppState.openLinkUrl
        if (!alive || !notifier)
            return
        notifier.setUrl(claimNumber, text.trim())
    }

    onTextChanged: schedulePublish()
    Component.onCompleted: {
        const notifier = AppState.openLinkUrl
        if (notifier)
            claimNumber = notifier.claim()
        schedulePublish()
    }
    Component.onDestruction: alive = false
}
