import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// The progress of a team's dissolve, from the team's run-wide controller: "n of m moved" under a
// bar in the error colour. It closes with true by itself once the dissolve is done; its button
// (Close when done, else Cancel) closes it, and a Cancel leaves the dissolve running; it has the
// focus, so Enter presses it, and Escape is a Cancel too. A press outside does not close it.
Dialog {
    id: dialog

    property WorkspaceDissolveController controller: null
    property bool closedDone: false

    signal finished(bool done)

    readonly property int shownTotal: controller ? TeamRules.dissolveTotal(controller.done, controller.total) : 0
    readonly property int shownDone: controller ? TeamRules.dissolveDone(controller.done, controller.total) : 0
    readonly property real fraction: controller ? TeamRules.dissolveFraction(controller.done, controller.total) : 0
    // (Read with the counts, so the binding follows the controller's state.)
    readonly property bool isDone: controller ? controller.total >= 0 && TeamRules.dissolveFinished(controller) : false

    objectName: "dissolveProgressDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 460) : 460
    modal: true
    closePolicy: T.Popup.CloseOnEscape
    Look.defaultButton: action
    title: L10n.localizations.teamSettingsDissolveProgressTitle

    onAboutToShow: closedDone = false
    onIsDoneChanged: if (isDone && visible) closeWith(true)
    onClosed: finished(closedDone)

    function closeWith(done: bool) {
        closedDone = done
        close()
    }

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 12
        ProgressBar {
            objectName: "dissolveProgressBar"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: dialog.fraction
            indeterminate: dialog.fraction <= 0
            palette.highlight: Theme.colors.error
            palette.dark: Theme.colors.error
        }
        Label {
            objectName: "dissolveProgressDetail"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            text: dialog.shownTotal < 1 ? L10n.localizations.teamSettingsDissolveProgressStarting
                                        : L10n.localizations.teamSettingsDissolveProgressDetail(dialog.shownDone, dialog.shownTotal)
        }
    }

    footer: Item {
        implicitHeight: action.implicitHeight + 32
        implicitWidth: action.implicitWidth + 48
        Button {
            id: action
            objectName: "dissolveProgressAction"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            anchors.topMargin: 8
            flat: true
            text: dialog.isDone ? L10n.localizations.teamSettingsDissolveCloseButton
                                : L10n.localizations.teamSettingsDissolveCancelButton
            onClicked: dialog.closeWith(dialog.isDone)
        }
    }
}
