import QtQuick
import Quorvelin

// A single choice among a few segments ([{value, label, icon}] in order, the icon optional) in one
// outlined pill; the chosen segment is filled, without a check mark. Choosing a segment reports
// its value.
Rectangle {
    id: control

    property var segments: []
    property var selectedValue

    signal chosen(var value)

    objectName: "adaptiveSegmentedControl"
    implicitWidth: row.implicitWidth + 4
    implicitHeight: 44
    radius: height / 2
    color: Theme.colors.surface
    border.width: 1
    border.color: Theme.colors.outline

    Row {
        id: row
        x: 2
        y: 2
        height: parent.height - 4

        Repeater {
            model: control.segments
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
            // this file's context, where they resolve.
            // qmllint disable unqualified
            Item {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === control.selectedValue

                objectName: "segment" + index
                implicitWidth: Math.max(72, label.implicitWidth + 32)
                width: implicitWidth
                height: row.height
                activeFocusOnTab: true
                Accessible.role: Accessible.RadioButton
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.name: modelData.label
                Accessible.onPressAction: control.chosen(modelData.value)
                Keys.onSpacePressed: control.chosen(modelData.value)
                Keys.onReturnPressed: control.chosen(modelData.value)

                Rectangle {
                    visible: segment.index > 0
                    width: 1
                    height: parent.height - 12
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.colors.outlineVariant
                }
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: segment.selected ? Theme.colors.primaryContainer : Theme.colors.onSurface
                    opacity: segment.selected ? 1 : segMouse.containsMouse || segment.activeFocus ? 0.06 : 0
                }
                // Apart from the fill: drawn in it, the ring took the faint fill's opacity.
                FocusRing {
                    objectName: "segmentFocusRing"
                    radius: height / 2
                    shown: segment.activeFocus
                }
                Row {
                    id: label
                    anchors.centerIn: parent
                    spacing: 8
                    AppIcon {
                        objectName: "segmentIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: (segment.modelData.icon || "").length > 0
                        iconName: segment.modelData.icon || ""
                        size: 18
                        color: segment.selected ? Theme.colors.onPrimaryContainer : Theme.colors.onSurface
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: segment.modelData.label
                        font: Theme.textTheme.titleMedium.font
                        color: segment.selected ? Theme.colors.onPrimaryContainer : Theme.colors.onSurface
                    }
                }
                MouseArea {
                    id: segMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: control.chosen(segment.modelData.value)
                }
            }
            // qmllint enable unqualified
        }
    }
}
