import QtQuick
import QtQuick.Controls
import Quorvelin

// The start-up splash over the whole window: the application's name on the surface colour, held
// briefly while the first frames settle, then faded out. It runs once per process; the root view
// keeps the flag.
Item {
    id: overlay

    property bool active: false
    property string title
    signal completed()

    objectName: "splashOverlay"
    visible: active
    z: 1000

    Rectangle {
        id: layer
        anchors.fill: parent
        color: Theme.colors.surface

        Label {
            objectName: "splashTitle"
            anchors.centerIn: parent
            text: overlay.title
            Look.typography: Theme.textTheme.headlineMedium
            color: Theme.colors.primary
        }
        // Input under the splash waits for it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }

    SequentialAnimation {
        running: overlay.active
        PauseAnimation { duration: 350 }
        NumberAnimation { target: layer; property: "opacity"; from: 1; to: 0; duration: 250 }
        ScriptAction { script: overlay.completed() }
    }
}
