import QtQuick
import QtQuick.Shapes
import Quorvelin

// Loading: a turning arc in the primary colour (announced with the message) above the message.
Item {
    id: view

    property string message

    objectName: "loadingIndicator"
    implicitWidth: Math.max(spinner.width, label.implicitWidth)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        width: view.width
        spacing: 16

        Shape {
            id: spinner
            objectName: "loadingSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            Accessible.role: Accessible.ProgressBar
            Accessible.name: view.message
            ShapePath {
                strokeWidth: 4
                strokeColor: Theme.colors.primary
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 18; centerY: 18; radiusX: 16; radiusY: 16; startAngle: 0; sweepAngle: 270 }
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: view.visible
            }
        }
        Text {
            id: label
            objectName: "loadingIndicatorMessage"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.message
            font: Theme.textTheme.bodyMedium.font
            color: Theme.colors.onSurfaceVariant
        }
    }
}
