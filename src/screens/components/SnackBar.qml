import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// The snack bar: floating above the bottom edge, inverse surface, corners 8, the message in body
// medium on-inverse-surface and an optional action in inverse primary; a failure's bar stands on
// the error colour with its text and action in on-error. Whoever shows it decides
// how long it stays.
T.Popup {
    id: control

    property string text
    property string actionText
    // A failure: the bar stands on the error colour.
    property bool error: false
    signal actionTriggered()

    parent: T.Overlay.overlay
    width: parent ? Math.min(parent.width - 32, 560) : 560
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height - 16 : 0
    implicitHeight: Math.max(48, contentItem.implicitHeight + topPadding + bottomPadding)
    leftPadding: 16
    rightPadding: control.actionText.length > 0 ? 8 : 16
    topPadding: 6
    bottomPadding: 6
    closePolicy: T.Popup.CloseOnEscape

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 } }

    contentItem: RowLayout {
        spacing: 8
        Text {
            objectName: "snackBarText"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            text: control.text
            wrapMode: Text.Wrap
            font: Theme.textTheme.bodyMedium.font
            color: control.error ? Theme.colors.onError : Theme.colors.onInverseSurface
        }
        Button {
            objectName: "snackBarAction"
            visible: control.actionText.length > 0
            flat: true
            text: control.actionText
            Look.accent: control.error ? Theme.colors.onError : Theme.colors.inversePrimary
            onClicked: control.actionTriggered()
        }
    }

    background: Rectangle {
        objectName: "snackBarBackground"
        radius: 8
        color: control.error ? Theme.colors.error : Theme.colors.inverseSurface
    }
}
