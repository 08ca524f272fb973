import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A heading (icon and title) above a full-width drop-down of labels; an optional hint below.
ColumnLayout {
    id: tile

    property string iconName
    property string title
    property var labels: []
    property int currentIndex: 0
    property string hint

    signal chosen(int index)

    spacing: 8

    RowLayout {
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 8
        spacing: 12
        AppIcon {
            iconName: tile.iconName
            size: 20
            color: Theme.colors.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            text: tile.title
            Look.typography: Theme.textTheme.titleSmall
            wrapMode: Text.Wrap
        }
    }
    ComboBox {
        objectName: tile.objectName + "Box"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        model: tile.labels
        currentIndex: tile.currentIndex
        // New names (another language) put the drop-down back on its first entry: show the
        // tile's choice again.
        onModelChanged: currentIndex = Qt.binding(() => tile.currentIndex)
        Accessible.name: tile.title
        onActivated: index => tile.chosen(index)
    }
    Label {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        visible: tile.hint.length > 0
        text: tile.hint
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
        Look.typography: Theme.textTheme.bodySmall
    }
}
