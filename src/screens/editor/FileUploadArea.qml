import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Quorvelin

// The box a file is attached from: a dashed outline, the upload icon, the title and the hint. A
// click (or Enter/Space) opens the window's file dialog for png, jpg, jpeg, pdf, txt and md; the
// picked file's path goes to `picked`.
Item {
    id: area

    // The area's own way to the window's open dialog.
    readonly property OpenFileChooser chooser: AppState.openFileChooser(area)

    signal picked(string path)

    function choose() {
        if (area.chooser)
            area.chooser.choose(L10n.localizations.editorFileUploadTitle,
                                ["png", "jpg", "jpeg", "pdf", "txt", "md"])
    }

    objectName: "fileUploadArea"
    implicitHeight: row.implicitHeight + 24
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: L10n.localizations.editorFileUploadTitle
    Accessible.onPressAction: area.choose()
    Keys.onSpacePressed: area.choose()
    Keys.onReturnPressed: area.choose()
    ToolTip.visible: mouse.containsMouse
    ToolTip.text: L10n.localizations.editorFileUploadFormats

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.colors.surfaceContainerHigh
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            id: outline
            strokeColor: area.activeFocus ? Theme.colors.primary : Theme.colors.outline
            strokeWidth: area.activeFocus ? 2 : 1.5
            strokeStyle: ShapePath.DashLine
            // Dashes of 6 with gaps of 4 (the pattern counts in stroke widths).
            dashPattern: [6 / outline.strokeWidth, 4 / outline.strokeWidth]
            fillColor: "transparent"
            startX: 12; startY: 0
            PathLine { x: area.width - 12; y: 0 }
            PathArc { x: area.width; y: 12; radiusX: 12; radiusY: 12 }
            PathLine { x: area.width; y: area.height - 12 }
            PathArc { x: area.width - 12; y: area.height; radiusX: 12; radiusY: 12 }
            PathLine { x: 12; y: area.height }
            PathArc { x: 0; y: area.height - 12; radiusX: 12; radiusY: 12 }
            PathLine { x: 0; y: 12 }
            PathArc { x: 12; y: 0; radiusX: 12; radiusY: 12 }
        }
    }
    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        AppIcon {
            iconName: "cloud-upload"
            size: 28
            color: Theme.colors.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "fileUploadTitle"
                Layout.fillWidth: true
                text: L10n.localizations.editorFileUploadTitle
                Look.typography: Theme.textTheme.titleSmall
                font.weight: Font.DemiBold
            }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.editorFileUploadSubtitle
                Look.typography: Theme.textTheme.bodySmall
                color: Theme.colors.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: area.choose()
    }
    Connections {
        target: area.chooser
        function onChosen(path) { area.picked(path) }
    }
}
