import QtQuick
import Quorvelin

// Takes the place of a view that could not be built: a warning sign and "Something went wrong",
// in the surrounding text colour.
Item {
    id: view

    property color textColor: Theme.colors.onSurface

    objectName: "fallbackErrorView"
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        AppIcon {
            anchors.verticalCenter: parent.verticalCenter
            iconName: "triangle-alert"
            size: 18
            color: view.textColor
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: "Something went wrong"
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: 13
            color: view.textColor
        }
    }
}
