import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A sign-in method's button: outlined, full width, 44 high (56 with an e-mail line); the icon, or
// a small ring while busy; destructive ones in the error colour.
Button {
    id: control

    property string email
    property string iconName
    property bool google: false
    property bool busy: false
    property bool destructive: false
    readonly property color tint: destructive ? Theme.colors.error : Theme.colors.onSurface

    Layout.fillWidth: true
    implicitHeight: email.length > 0 ? 56 : 44
    enabled: !busy
    Accessible.name: email.length > 0 ? text + ", " + email : text

    contentItem: RowLayout {
        spacing: 12
        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            GoogleLogoIcon {
                anchors.centerIn: parent
                visible: control.google && !control.busy
                size: 18
            }
            AppIcon {
                anchors.centerIn: parent
                visible: !control.google && !control.busy
                iconName: control.iconName
                size: 18
                color: control.tint
            }
            BusyIndicator {
                objectName: "connectBusy"
                anchors.fill: parent
                visible: control.busy
                running: visible
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                Layout.fillWidth: true
                text: control.text
                color: control.tint
                elide: Text.ElideRight
                Look.typography: Theme.textTheme.labelLarge
            }
            Label {
                objectName: "connectEmail"
                Layout.fillWidth: true
                visible: control.email.length > 0
                text: control.email
                color: Theme.colors.onSurfaceVariant
                elide: Text.ElideRight
                Look.typography: Theme.textTheme.bodySmall
            }
        }
    }

    background: Rectangle {
        radius: 12
        color: "transparent"
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.colors.primary
                                          : control.destructive ? Theme.colors.error : Theme.colors.outline
        opacity: control.enabled ? 1 : 0.6
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.tint
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
