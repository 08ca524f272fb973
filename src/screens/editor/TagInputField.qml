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
    // Escape closed the suggestions; typing opens them again.
    property bool suggestionsDismissed: false
    readonly property bool suggestionsShown: suggestionRows.count > 0 && !suggestionsDismissed
    // The suggestion Down and Up have moved to (-1: none); Enter takes it instead of the typed text.
    property int highlightedIndex: -1

    function moveHighlight(step: int) {
        const count = suggestionRows.count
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
    function takeSuggestion(tagId: string, chosen: bool) {
        if (!chosen)
            field.editor.addTag(tagId)
        input.clear()
        field.query = ""
    }

    objectName: "tagInputField"
    spacing: 8

    // Recomputed when the query, the chosen tags or the catalogue change; the list builds the rows
    // in sight only.
    EditorTagSuggestionsModel {
        id: suggestionRows
        tags: field.editor.chosenTags
        query: field.query
        onModelReset: field.highlightedIndex = -1
    }

    Label {
        text: L10n.localizations.editorTagsLabel
        Look.typography: Theme.textTheme.labelMedium
        color: Theme.appColors.mutedText
    }
    // The chosen tags as chips wrapped over lines, a line a row: the list builds the lines in
    // sight only (an entry may carry a hundred thousand tags), and beyond a few lines it scrolls.
    // One Tab stop: the arrows, Home, End and the page keys move between the chips, Delete and
    // Backspace take the current one out.
    ListView {
        id: chipList
        objectName: "tagChips"
        // The chip the keys stand on.
        property int currentChip: 0
        readonly property int lineHeight: 32
        readonly property int maxLines: 5

        function showChip(chip: int) {
            currentChip = Math.max(0, Math.min(chipLines.chipCount - 1, chip))
            const line = chipLines.lineOf(currentChip)
            if (line >= 0)
                positionViewAtIndex(line, ListView.Contain)
        }
        function toLine(step: int) {
            const line = chipLines.lineOf(currentChip) + step
            showChip(chipLines.chipNear(Math.max(0, Math.min(count - 1, line)), chipLines.chipMiddle(currentChip)))
        }
        function removeCurrent() {
            const at = currentChip
            field.editor.removeTag(chipLines.tagIdAt(at))
            if (chipLines.chipCount === 0)
                input.forceActiveFocus()
            else
                showChip(at)
        }

        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(0, Math.min(count, maxLines) * (lineHeight + spacing) - spacing)
        visible: chipLines.chipCount > 0
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: L10n.localizations.editorTagsLabel
        onVisibleChanged: field.keepInputInView()
        onHeightChanged: field.keepInputInView()
        onActiveFocusChanged: {
            if (activeFocus)
                showChip(currentChip)
        }
        // Shown while there are more lines than the list shows, so that they are seen to be there.
        ScrollBar.vertical: ScrollBar {
            policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        ListScroller {
            target: chipList
            nested: true
        }
        Keys.onPressed: event => {
            const pageLines = Math.max(1, Math.floor((height + spacing) / (lineHeight + spacing)))
            switch (event.key) {
            case Qt.Key_Left: showChip(currentChip - 1); break
            case Qt.Key_Right: showChip(currentChip + 1); break
            case Qt.Key_Up: toLine(-1); break
            case Qt.Key_Down: toLine(1); break
            case Qt.Key_PageUp: toLine(-pageLines); break
            case Qt.Key_PageDown: toLine(pageLines); break
            case Qt.Key_Home: showChip(0); break
            case Qt.Key_End: showChip(chipLines.chipCount - 1); break
            case Qt.Key_Delete:
            case Qt.Key_Backspace: removeCurrent(); break
            default: return
            }
            event.accepted = true
        }
        model: EditorTagChipsModel {
            id: chipLines
            tags: field.editor.chosenTags
            font: Theme.textTheme.labelLarge.font
            // Clear of the scroll bar, which stands over the lines' ends.
            lineWidth: Math.max(0, chipList.width - 12)
        }
        // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
        // this file's context, where they resolve.
        // qmllint disable unqualified
        delegate: Row {
            id: line
            required property var chips
            spacing: 8
            height: chipList.lineHeight
            Repeater {
                model: line.chips
                Rectangle {
                    id: chip
                    required property var modelData
                    readonly property bool current: chipList.activeFocus && modelData.index === chipList.currentChip
                    objectName: "tagChip_" + modelData.name
                    implicitWidth: chipRow.implicitWidth + 20
                    implicitHeight: 32
                    radius: 8
                    color: Theme.colors.surfaceContainerHigh
                    border.width: current ? 2 : 1
                    border.color: current ? Theme.colors.primary : Theme.colors.outlineVariant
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
                            // The keys reach the chips through the list, a single stop.
                            focusPolicy: Qt.NoFocus
                            icon.source: Theme.iconSource("x")
                            icon.width: 14
                            icon.height: 14
                            display: AbstractButton.IconOnly
                            text: L10n.localizations.editorAttachmentRemove + " " + chip.modelData.name
                            onClicked: field.editor.removeTag(chip.modelData.id)
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified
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
            if (index >= 0 && index < suggestionRows.count) {
                field.takeSuggestion(suggestionRows.tagIdAt(index), suggestionRows.chosenAt(index))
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
            model: suggestionRows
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
                required property string tagId
                required property string name
                required property bool chosen
                required property string before
                required property string match
                required property string after
                required property int index
                objectName: "tagSuggestion" + index
                width: ListView.view.width
                height: 40
                Accessible.name: name
                highlighted: index === field.highlightedIndex
                onClicked: {
                    if (chosen)
                        return
                    field.takeSuggestion(tagId, chosen)
                }
                contentItem: RowLayout {
                    spacing: 10
                    AppIcon {
                        iconName: row.chosen ? "circle-check" : "tag"
                        size: 18
                        color: row.chosen ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    }
                    Text {
                        objectName: "tagSuggestionName"
                        Layout.fillWidth: true
                        textFormat: Text.StyledText
                        text: {
                            const esc = s => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                            return esc(row.before) + "<b><font color=\"" + Theme.colors.primary + "\">" + esc(row.match)
                                    + "</font></b>" + esc(row.after)
                        }
                        font: Theme.textTheme.bodyMedium.font
                        color: Theme.colors.onSurface
                        elide: Text.ElideRight
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: row.chosen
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
