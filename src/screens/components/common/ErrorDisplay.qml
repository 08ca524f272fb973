import QtQuick
import QtQuick.Controls
import Quorvelin

// A failed load: the error icon, the message (at most 4 lines) and Retry.
Item {
    id: view

    property string message

    signal retry()

    objectName: "errorDisplay"
    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, view.width - 64)
        spacing: 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: "circle-alert"
            size: 64
            color: Theme.colors.error
            Accessible.role: Accessible.Graphic
            Accessible.name: L10n.localizations.errorSemanticLabel
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "errorDisplayMessage"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            text: view.message
            font: Theme.textTheme.bodyLarge.font
            color: Theme.colors.onSurfaceVariant
        }
        Item { width: 1; height: 24 }
        Button {
            objectName: "errorDisplayRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.localizations.retryButton
            Look.accent: Theme.colors.secondaryContainer
            Look.foreground: Theme.colors.onSecondaryContainer
            onClicked: view.retry()
        }
    }
}
