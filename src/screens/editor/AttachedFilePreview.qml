import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The attached file: its kind's icon, its name, "size • type", and a round button that removes it.
Rectangle {
    id: preview

    property string fileName
    property string sizeLabel
    property string typeLabel
    property string iconName: "file"

    signal removeRequested()

    objectName: "attachedFilePreview"
    implicitHeight: row.implicitHeight + 24
    radius: 8
    color: Theme.colors.surface
    border.width: 1
    border.color: Theme.colors.outline

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 8
            color: Theme.colors.surfaceContainerHigh
            AppIcon {
                objectName: "attachmentIcon"
                anchors.centerIn: parent
                iconName: preview.iconName
                size: 20
                color: Theme.colors.onSurfaceVariant
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "attachmentName"
                Layout.fillWidth: true
                text: preview.fileName
                font.weight: Font.Medium
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "attachmentMeta"
                Layout.fillWidth: true
                text: preview.sizeLabel.length > 0 && preview.typeLabel.length > 0
                      ? preview.sizeLabel + " • " + preview.typeLabel : preview.sizeLabel + preview.typeLabel
                font.pixelSize: 11
                color: Theme.colors.onSurfaceVariant
            }
        }
        // A round 28 by 28 button on the high surface container.
        ToolButton {
            id: remove
            objectName: "attachmentRemove"
            implicitWidth: 28
            implicitHeight: 28
            padding: 7
            icon.source: Theme.iconSource("x")
            icon.width: 14
            icon.height: 14
            icon.color: Theme.colors.onSurface
            text: L10n.localizations.editorAttachmentRemove
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: text
            onClicked: preview.removeRequested()
            background: Rectangle {
                radius: 14
                color: remove.down ? Qt.darker(Theme.colors.surfaceContainerHigh, 1.08) : Theme.colors.surfaceContainerHigh
                border.width: remove.visualFocus ? 2 : 0
                border.color: Theme.colors.primary
            }
        }
    }
}
