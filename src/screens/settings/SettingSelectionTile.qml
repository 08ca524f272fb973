import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A heading (icon and title) above a segmented choice: one segment per option [{value, label}] in
// order, the current value selected. Choosing a segment reports its value.
ColumnLayout {
    id: tile

    property string iconName
    property string title
    property var options: []
    property var current

    signal chosen(var value)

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
            elide: Text.ElideRight
        }
    }
    AdaptiveSegmentedControl {
        objectName: tile.objectName + "Choice"
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.maximumWidth: tile.width - 32
        segments: tile.options
        selectedValue: tile.current
        onChosen: value => {
            if (value !== undefined && value !== null)
                tile.chosen(value)
        }
    }
}
