import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Says that the page's content could not be read in full (a paywall, blocked, unavailable).
Rectangle {
    id: notice

    property string message

    objectName: "contentAccessNotice"
    visible: message.length > 0
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: Theme.colors.tertiaryContainer
    Accessible.name: message

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        AppIcon {
            Layout.alignment: Qt.AlignTop
            iconName: "lock"
            size: 16
            color: Theme.colors.onTertiaryContainer
        }
        Label {
            objectName: "contentAccessNoticeText"
            Layout.fillWidth: true
            text: notice.message
            wrapMode: Text.Wrap
            lineHeight: 1.4
            color: Theme.colors.onTertiaryContainer
            Look.typography: Theme.textTheme.bodySmall
        }
    }
}
