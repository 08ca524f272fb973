import QtQuick
import Quorvelin

// A document's favicon: its kind's icon on the secondary container.
Rectangle {
    id: circle

    property string sourceType
    property real size: 32

    objectName: "faviconDocumentIcon"
    width: size
    height: size
    radius: size / 2
    color: Theme.colors.secondaryContainer

    Accessible.role: Accessible.Graphic
    Accessible.name: sourceType === "document_pdf" ? "PDF" : sourceType === "document_text" ? "Text"
                   : sourceType === "document_markdown" ? "Markdown" : "File"

    AppIcon {
        anchors.centerIn: parent
        iconName: circle.sourceType === "document_pdf" ? "file-text" : circle.sourceType === "document_text" ? "text"
                : circle.sourceType === "document_markdown" ? "file-code" : "file"
        size: Math.round(circle.size / 2)
        color: Theme.colors.onSecondaryContainer
    }
}
