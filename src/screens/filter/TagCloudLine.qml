import QtQuick
import Quorvelin

// One line of a tag cloud: its few chips side by side. A chip's keys go to the cloud, which moves
// the focus between lines; its chosen state is read by id, so choosing a tag remakes no chip.
Row {
    id: line

    required property int index
    required property int first
    required property var chips
    // The cloud's: its model, the chips' name before the tag id, whether they show counts.
    required property TagCloudModel cloudModel
    required property string chipPrefix
    required property bool showCount

    signal chipPicked(string tagId, bool selected)
    signal chipFocused(int cloudIndex)
    signal chipKey(int cloudIndex, var event)
    // The cloud's first chip was made (or goes).
    signal firstChipMade(Item chip)

    // The chip in that place of the line, or null.
    function chipAt(column: int): Item {
        return lineChips.itemAt(column)
    }

    spacing: 8

    Repeater {
        id: lineChips
        model: line.chips
        onItemAdded: (column, chip) => {
            if (line.index === 0 && column === 0)
                line.firstChipMade(chip)
        }
        onItemRemoved: (column, chip) => {
            if (line.index === 0 && column === 0)
                line.firstChipMade(null)
        }
        // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
        // this file's context, where they resolve.
        // qmllint disable unqualified
        delegate: TagSizedChip {
            required property var modelData
            required property int index
            readonly property int cloudIndex: line.first + index

            objectName: line.chipPrefix + modelData.id
            name: modelData.name
            linkCount: modelData.linkCount
            fontSize: modelData.fontSize
            showCount: line.showCount
            selected: line.cloudModel.selectionRevision >= 0 && line.cloudModel.isSelected(modelData.id)
            onActivated: line.chipPicked(modelData.id, selected)
            onActiveFocusChanged: if (activeFocus) line.chipFocused(cloudIndex)
            Keys.onPressed: event => line.chipKey(cloudIndex, event)
        }
        // qmllint enable unqualified
    }
}
