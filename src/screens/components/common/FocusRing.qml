import QtQuick
import Quorvelin

// The keyboard focus of a control drawn by hand: a primary ring over the control's area, shown
// while `shown` holds (a faint wash alone is lost in dark mode).
Rectangle {
    property bool shown: false

    anchors.fill: parent
    color: "transparent"
    visible: shown
    border.width: 2
    border.color: Theme.colors.primary
}
