import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The tag field: the chosen tags as chips with a remove button, a field to add one (Enter adds
// the typed name, or the catalogue's tag of that name), and from two typed letters on the
// workspace's matching tags, chosen ones marked "Existing".
ColumnLayout {
    id: field

    required property LinkEditorController editor

    property string query: ""
    // Recomputed when the query, the chosen tags or the catalogue change.
    readonly property var suggestions: {
        field.editor.selectedTags
        field.catalogueRevision
        return field.editor.tagSuggestions(query)
    }
    property int catalogueRevision: 0
    // Escape closed the suggestions; typing opens them again.
    property bool suggestionsDismissed: false
    readonly property bool suggestionsShown: suggestions.length > 0 && !suggestionsDismissed
    // The suggestion Down and Up have moved to (-1: none); Enter takes it instead of the typed text.
    property int highlightedIndex: -1
    onSuggestionsChanged: highlightedIndex = -1

    function moveHighlight(step: int) {
        const count = field.suggestions.length
        if (!field.suggestionsShown)
            return
        field.highlightedIndex = Math.max(-1, Math.min(count - 1, field.highlightedIndex + step))
        if (field.highlightedIndex >= 0)
            list.positionViewAtIndex(field.highlightedIndex, ListView.Contain)
    }
    // The suggestions open under the field, which may stand at the window's bottom edge: the page
    // scrolls them into view while the user types there.
    function showSuggestions() {
        if (suggestionBox.visible && suggestionBox.height > 0 && input.activeFocus)
            ViewReveal.show(suggestionBox)
    }
    // A chip added (or taken away) moves the field down or up: it stays in sight while the user
    // types there.
    function keepInputInView() {
        if (input.activeFocus)
            ViewReveal.show(input)
    }
    function takeSuggestion(suggestion: var) {
        if (!suggestion.chosen)
            field.editor.addTag(suggestion.id)
        input.clear()
        field.query = ""
    }

    objectName: "tagInputField"
    spacing: 8

    Connections {
        target: field.editor
        function onTagCatalogChanged() { field.catalogueRevision++ }
    }

    Label {
        text: L10n.localizations.editorTagsLabel
        Look.typography: Theme.textTheme.labelMedium
        color: Theme.appColors.mutedText
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        visible: field.editor.selectedTags.length > 0
        onVisibleChanged: field.keepInputInView()
        onHeightChanged: field.keepInputInView()
        Repeater {
            model: field.editor.selectedTags
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
            // this file's context, where they resolve.
            // qmllint disable unqualified
            Rectangle {
                id: chip
                required property var modelData
                objectName: "tagChip_" + modelData.name
                implicitWidth: chipRow.implicitWidth + 20
                implicitHeight: 32
                radius: 8
                color: Theme.colors.surfaceContainerHigh
                border.width: 1
                border.color: Theme.colors.outlineVariant
                Row {
                    id: chipRow
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData.name
                        font: Theme.textTheme.labelLarge.font
                        color: Theme.colors.onSurface
                    }
                    ToolButton {
                        objectName: "tagChipRemove"
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 24
                        implicitHeight: 24
                        icon.source: Theme.iconSource("x")
                        icon.width: 14
                        icon.height: 14
                        display: AbstractButton.IconOnly
                        text: L10n.localizations.editorAttachmentRemove + " " + chip.modelData.name
                        onClicked: field.editor.removeTag(chip.modelData.id)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
    TextField {
        id: input
        objectName: "tagInput"
        Layout.fillWidth: true
        Look.label: L10n.localizations.tagAddLabel
        placeholderText: L10n.localizations.tagAddHint
        maximumLength: 64
        leftPadding: 40
        Accessible.name: L10n.localizations.tagAddLabel
        onTextEdited: {
            field.query = text.trim()
            field.suggestionsDismissed = false
        }
        Keys.onDownPressed: event => {
            event.accepted = field.suggestionsShown
            field.moveHighlight(1)
        }
        Keys.onUpPressed: event => {
            event.accepted = field.suggestionsShown
            field.moveHighlight(-1)
        }
        // Escape closes open suggestions and goes no further; with none open it leaves the editor
        // as anywhere else in it.
        Keys.onEscapePressed: event => {
            event.accepted = field.suggestionsShown
            if (field.suggestionsShown) {
                field.suggestionsDismissed = true
                field.highlightedIndex = -1
            }
        }
        onAccepted: {
            const index = field.suggestionsShown ? field.highlightedIndex : -1
            if (index >= 0 && index < field.suggestions.length) {
                field.takeSuggestion(field.suggestions[index])
            } else {
                field.editor.submitTag(text)
                input.clear()
                field.query = ""
            }
            input.forceActiveFocus()
        }
        AppIcon {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "tag"
            size: 18
        }
    }
    Rectangle {
        id: suggestionBox
        objectName: "tagSuggestions"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(180, list.contentHeight + 2)
        visible: field.suggestionsShown
        radius: 8
        color: Theme.colors.surface
        border.width: 1
        border.color: Theme.colors.outlineVariant
        clip: true
        onVisibleChanged: field.showSuggestions()
        onHeightChanged: field.showSuggestions()

        ListView {
            id: list
            anchors.fill: parent
            anchors.margins: 1
            model: field.suggestions
            boundsBehavior: Flickable.StopAtBounds
            // A desktop's distance per notch; at its ends the wheel moves the page.
            ListScroller {
                target: list
                nested: true
            }
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
            // this file's context, where they resolve.
            // qmllint disable unqualified
            delegate: ItemDelegate {
                id: row
                required property var modelData
                required property int index
                objectName: "tagSuggestion" + index
                width: ListView.view.width
                height: 40
                Accessible.name: modelData.name
                highlighted: index === field.highlightedIndex
                onClicked: {
                    if (modelData.chosen)
                        return
                    field.takeSuggestion(modelData)
                }
                contentItem: RowLayout {
                    spacing: 10
                    AppIcon {
                        iconName: row.modelData.chosen ? "circle-check" : "tag"
                        size: 18
                        color: row.modelData.chosen ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    }
                    Text {
                        objectName: "tagSuggestionName"
                        Layout.fillWidth: true
                        textFormat: Text.StyledText
                        text: {
                            const esc = s => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                            const m = row.modelData
                            return esc(m.before) + "<b><font color=\"" + Theme.colors.primary + "\">" + esc(m.match)
                                    + "</font></b>" + esc(m.after)
                        }
                        font: Theme.textTheme.bodyMedium.font
                        color: Theme.colors.onSurface
                        elide: Text.ElideRight
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: row.modelData.chosen
                        text: L10n.localizations.tagExistingMatch
                        font: Theme.textTheme.labelMedium.font
                        color: Theme.colors.primary
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
