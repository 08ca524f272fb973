import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Stands in for the read-aloud bar until it is built: the entry it was opened for and the way to
// close it (which marks the entry read).
Rectangle {
    id: bar

    property string linkId
    property string title

    signal closeRequested()

    objectName: "readAloudBar"
    implicitHeight: 56
    color: Theme.colors.surfaceContainerHigh
    border.width: 1
    border.color: Theme.colors.outlineVariant

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12
        Label {
            text: "ArticleReaderBar"
            color: Theme.colors.onSurfaceVariant
            Look.typography: Theme.textTheme.labelMedium
        }
        Label {
            objectName: "readAloudTitle"
            Layout.fillWidth: true
            text: bar.title
            elide: Text.ElideRight
            Look.typography: Theme.textTheme.bodyMedium
        }
        ToolButton {
            objectName: "readAloudClose"
            icon.source: Theme.iconSource("x")
            text: L10n.localizations.linksImportSummaryClose
            display: AbstractButton.IconOnly
            onClicked: bar.closeRequested()
        }
    }
}
