import QtQuick
import Quorvelin

// A panel fixed to the bottom of a screen: the anchored-panel background, a hairline on top in
// the outline variant, the child inside the padding, at a fixed height when one is given.
Rectangle {
    id: panel

    property real horizontalPadding: 16
    property real verticalPadding: 0
    // A fixed height, or 0 for the child's own.
    property real panelHeight: 0
    default property alias content: holder.data

    objectName: "anchoredPanel"
    implicitWidth: 360
    implicitHeight: panelHeight > 0 ? panelHeight
                                    : (holder.children.length > 0 ? holder.children[0].implicitHeight : 0)
                                      + 2 * verticalPadding + 1
    color: Theme.anchoredPanelBackground

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.colors.outlineVariant
    }

    Item {
        id: holder
        anchors.fill: parent
        anchors.topMargin: 1 + panel.verticalPadding
        anchors.bottomMargin: panel.verticalPadding
        anchors.leftMargin: panel.horizontalPadding
        anchors.rightMargin: panel.horizontalPadding
    }
}
