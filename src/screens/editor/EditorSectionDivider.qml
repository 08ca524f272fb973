import QtQuick
import QtQuick.Layouts
import Quorvelin

// The caption line between the editor's sections: a rule, the caption in small spaced monospace
// capitals, a rule.
RowLayout {
    id: divider

    property string caption

    spacing: 12

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }
    Text {
        objectName: "editorSectionCaption"
        textFormat: Text.PlainText
        text: divider.caption
        font.family: "JetBrains Mono"
        font.pixelSize: 10
        font.letterSpacing: 2
        color: Theme.appColors.mutedText
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }
}
