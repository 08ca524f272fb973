import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Shown when the application could not start: what happened, that the saved links are safe, the
// error's text (selectable, to copy into a report) and a button that runs the start-up again. The
// button stays enabled, also while a retry runs.
Page {
    id: screen

    property string errorText
    signal retry()

    objectName: "startupFailureScreen"

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(flick.width - 48, 480)
            x: (flick.width - width) / 2
            y: Math.max(24, (flick.contentHeight - implicitHeight) / 2)
            spacing: 16

            AppIcon {
                objectName: "startupFailedIcon"
                Layout.alignment: Qt.AlignHCenter
                iconName: "circle-alert"
                size: 56
                color: Theme.colors.error
            }
            Label {
                objectName: "startupFailedTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Look.typography: Theme.textTheme.headlineSmall
                text: L10n.localizations.startupFailedTitle
            }
            Label {
                objectName: "startupFailedBody"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Look.typography: Theme.textTheme.bodyLarge
                color: Theme.colors.onSurfaceVariant
                text: L10n.localizations.startupFailedBody
            }
            TextEdit {
                objectName: "startupFailedError"
                Layout.fillWidth: true
                Layout.topMargin: 8
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                readOnly: true
                selectByMouse: true
                selectionColor: Theme.colors.primaryContainer
                selectedTextColor: Theme.colors.onPrimaryContainer
                font: Theme.textTheme.bodyMedium.font
                color: Theme.colors.error
                text: screen.errorText
            }
            Button {
                objectName: "startupFailedRetry"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                text: L10n.localizations.startupFailedRetry
                onClicked: screen.retry()
            }
        }
    }
}
