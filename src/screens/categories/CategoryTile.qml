import QtQuick
import QtQuick.Controls
import Quorvelin

// One row of the category screen: a round badge in the category's colour (faint) holding its
// icon (full colour), the name on one line and the number of entries.
Item {
    id: tile

    property string categoryName
    property int count: 0
    property color tint
    property string iconName: "folder"

    readonly property string countText: CategoryLook.countText(L10n.localizations, count)

    implicitHeight: 72
    implicitWidth: 360
    activeFocusOnTab: true

    Accessible.role: Accessible.ListItem
    Accessible.name: categoryName + ", " + countText

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.onSurface
        opacity: tile.activeFocus ? 0.08 : 0
    }
    FocusRing {
        shown: tile.activeFocus
    }

    Rectangle {
        id: badge
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, 30 / 255)
        Accessible.ignored: true

        AppIcon {
            objectName: "categoryIcon"
            anchors.centerIn: parent
            iconName: tile.iconName
            size: 20
            color: tile.tint
        }
    }
    Column {
        anchors.left: badge.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Label {
            objectName: "categoryName"
            width: parent.width
            text: tile.categoryName
            elide: Text.ElideRight
            maximumLineCount: 1
            Look.typography: Theme.textTheme.bodyLarge
        }
        Label {
            objectName: "categoryCount"
            width: parent.width
            text: tile.countText
            elide: Text.ElideRight
            color: Theme.appColors.mutedText
            Look.typography: Theme.textTheme.bodyMedium
        }
    }
}
