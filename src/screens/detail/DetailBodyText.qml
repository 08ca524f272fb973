import QtQuick
import Quorvelin

// The body of a captioned text: read-only, selectable, in the body face at the text scale; its
// links go out through `linkActivated`.
TextEdit {
    id: bodyText

    property real textScale: 1

    readOnly: true
    selectByMouse: true
    activeFocusOnPress: false
    wrapMode: TextEdit.Wrap
    color: Theme.contentBodyForeground
    selectionColor: Theme.colors.primaryContainer
    selectedTextColor: Theme.colors.onPrimaryContainer
    font.family: "Inter"
    font.pixelSize: Math.round(13 * bodyText.textScale)
    font.weight: Font.Medium

    HoverHandler {
        enabled: bodyText.hoveredLink.length > 0
        cursorShape: Qt.PointingHandCursor
    }
}
