import QtQuick
import QtQuick.Controls.impl
import Quorvelin

// One of the bundled icons, by name, tinted.
IconImage {
    property string iconName
    property int size: 24

    source: iconName.length > 0 ? Theme.iconSource(iconName) : ""
    sourceSize.width: size
    sourceSize.height: size
    width: size
    height: size
    color: Theme.colors.onSurfaceVariant
}
