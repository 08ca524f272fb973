import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// A full-width sign-in button, 52 high, corners 12: filled, as a platform's own sign-in button is
// (black with a white label on either theme), or outlined. While loading, a small ring stands where
// the icon was.
Button {
    id: control

    property bool filled: false
    // The fill and the label of a filled button; the icon takes the label's colour.
    readonly property color fillColor: "black"
    readonly property color labelColor: filled ? "white" : Theme.colors.onSurface
    property bool loading: false
    property Component iconDelegate

    implicitHeight: 52
    Layout.fillWidth: true
    Accessible.name: text

    contentItem: RowLayout {
        spacing: 12
        Item {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Layout.alignment: Qt.AlignVCenter
            Loader {
                anchors.centerIn: parent
                active: !control.loading
                sourceComponent: control.iconDelegate
            }
            BusyIndicator {
                objectName: "signInProgress"
                anchors.fill: parent
                visible: control.loading
                running: visible
                palette.dark: control.filled ? control.labelColor : Theme.colors.primary
            }
        }
        Label {
            Layout.fillWidth: true
            text: control.text
            elide: Text.ElideRight
            color: control.labelColor
            Look.typography: Theme.textTheme.labelLarge
            opacity: control.enabled ? 1 : 0.6
        }
    }

    background: Rectangle {
        implicitHeight: 52
        radius: 12
        objectName: "signInButtonFill"
        color: control.filled ? control.fillColor : "transparent"
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.colors.primary : control.filled ? control.fillColor : Theme.colors.outline
        opacity: control.enabled ? 1 : 0.6

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.filled ? control.labelColor : Theme.colors.primary
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered ? 0.08 : 0
        }
    }
}
