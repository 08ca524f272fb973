import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Stands in for a screen that is not built yet: an app bar with the way back, and the screen's
// name in the middle.
Page {
    id: screen

    property routeMatch route

    objectName: "placeholderScreen"

    header: AppBar {
        title: screen.route.screen
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "construction"
            size: 40
            color: Theme.appColors.mutedText
        }
        Label {
            objectName: "placeholderName"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            Look.typography: Theme.textTheme.headlineSmall
            text: screen.route.screen
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "placeholderLocation"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            color: Theme.colors.onSurfaceVariant
            text: screen.route.location
            elide: Text.ElideMiddle
        }
    }
}
