import QtQuick
import Quorvelin

// An empty list: a large faint icon (announced with the message) above the message.
Item {
    id: view

    property string iconName: "inbox"
    property string message

    objectName: "emptyState"
    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.max(0, view.width - 64)
        spacing: 16
        AppIcon {
            objectName: "emptyStateIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: view.iconName
            size: 64
            color: Qt.rgba(Theme.colors.onSurfaceVariant.r, Theme.colors.onSurfaceVariant.g,
                           Theme.colors.onSurfaceVariant.b, 102 / 255)
            Accessible.role: Accessible.Graphic
            Accessible.name: view.message
        }
        Text {
            objectName: "emptyStateMessage"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.message
            font: Theme.textTheme.bodyLarge.font
            color: Theme.colors.onSurfaceVariant
        }
    }
}
