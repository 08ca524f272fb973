import QtQuick
import Quorvelin

// The banner across the top of a detailed card of a document: its icon and a short fixed label.
Rectangle {
    id: banner

    property string sourceType

    readonly property string label: sourceType === "document_pdf" ? "PDF" : sourceType === "document_text" ? "Text"
                                  : sourceType === "document_markdown" ? "Markdown" : "File"

    objectName: "linkCardDocumentBanner"
    implicitHeight: 100
    color: Theme.colors.secondaryContainer

    Column {
        anchors.centerIn: parent
        spacing: 4
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            iconName: banner.sourceType === "document_pdf" ? "file-text" : banner.sourceType === "document_text" ? "text"
                    : banner.sourceType === "document_markdown" ? "file-code" : "file"
            size: 36
            color: Theme.colors.onSecondaryContainer
        }
        Text {
            objectName: "documentBannerLabel"
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: banner.label
            font: Theme.textTheme.labelMedium.font
            color: Theme.colors.onSecondaryContainer
        }
    }
}
