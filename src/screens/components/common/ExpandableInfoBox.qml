import QtQuick
import Quorvelin

// A collapsible note: an info icon, the title and a chevron; open, the body below it.
Item {
    id: box

    property string title
    property string body
    property bool expanded: false

    objectName: "expandableInfoBox"
    implicitWidth: 320
    implicitHeight: header.height + (expanded ? bodyText.implicitHeight + 8 : 0)
    clip: true

    Behavior on implicitHeight { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

    Item {
        id: header
        objectName: "expandableInfoHeader"
        width: parent.width
        height: 48
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: box.title
        Accessible.onPressAction: box.expanded = !box.expanded
        Keys.onSpacePressed: box.expanded = !box.expanded
        Keys.onReturnPressed: box.expanded = !box.expanded

        Rectangle {
            anchors.fill: parent
            radius: 8
            color: Theme.colors.onSurface
            opacity: headerMouse.pressed ? 0.1 : headerMouse.containsMouse || header.activeFocus ? 0.05 : 0
        }
        FocusRing {
            radius: 8
            shown: header.activeFocus
        }
        AppIcon {
            id: info
            anchors.verticalCenter: parent.verticalCenter
            iconName: "info"
            size: 20
            color: Theme.colors.primary
        }
        Text {
            textFormat: Text.PlainText
            anchors.left: info.right
            anchors.leftMargin: 12
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: box.title
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.bodyMedium.font.pixelSize
            font.weight: Font.Medium
            color: Theme.colors.onSurface
        }
        AppIcon {
            id: chevron
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            iconName: "chevron-down"
            size: 20
            rotation: box.expanded ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 150 } }
        }
        MouseArea {
            id: headerMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: box.expanded = !box.expanded
        }
    }

    Text {
        id: bodyText
        objectName: "expandableInfoBody"
        textFormat: Text.PlainText
        anchors.top: header.bottom
        width: parent.width
        visible: box.expanded
        text: box.body
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
        font: Theme.textTheme.bodySmall.font
        color: Theme.colors.onSurfaceVariant
    }
}
