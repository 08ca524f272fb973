import QtQuick
import QtQuick.Controls
import Quorvelin

// The dense search field of a filter section: a search icon, the hint, at most 200 characters,
// and a small clear button while it holds text. Its text is the section's search text.
TextField {
    id: field

    objectName: "filterSearchField"
    maximumLength: 200
    leftPadding: 40
    rightPadding: clear.visible ? 40 : 12
    topPadding: 8
    bottomPadding: 8
    font: Theme.textTheme.bodyMedium.font
    EnterKey.type: Qt.EnterKeySearch
    Accessible.name: placeholderText

    AppIcon {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        iconName: "search"
        size: 18
    }
    ToolButton {
        id: clear
        objectName: "filterSearchClear"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        visible: field.length > 0
        icon.source: Theme.iconSource("x")
        icon.width: 16
        icon.height: 16
        text: L10n.localizations.clearSearchTooltip
        display: AbstractButton.IconOnly
        focusPolicy: Qt.TabFocus
        onClicked: field.clear()
    }
}
