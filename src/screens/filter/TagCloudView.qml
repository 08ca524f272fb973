import QtQuick
import QtQuick.Controls
import Quorvelin

// A cloud of tag chips in lines, of which only the lines in sight are made: the sheet's and the
// filter screen's. A chip takes the focus as a control does; the arrows move it to the chip before
// or after it (Up and Left back, Down and Right on), Home and End to the first and last chip, Page
// Up and Page Down a view's height of lines, and each move brings the chip's line into sight. Tab
// walks the chips too (`tabWalksChips`) or leaves the cloud at once; past the last chip (or before
// the first) the keys go on to the controls around it.
ListView {
    id: cloud

    // What the cloud shows: the tags (untyped: the linter of Qt 6.4 does not see the list classes'
    // members), the chosen ids, and which of the tags.
    property alias tags: chipModel.tags
    property alias selectedIds: chipModel.selectedIds
    property alias usedOnly: chipModel.usedOnly
    property alias search: chipModel.search
    property alias showCount: chipModel.showCount
    readonly property TagCloudModel chips: chipModel
    // The chips' objectName before the tag's id.
    property string chipPrefix: "tagCloudChip_"
    property bool tabWalksChips: true
    // The chip the keys stand on (or stood on before its line left the view).
    property int current: 0
    // The first chip while its line is made: the sheet's first row.
    property Item firstChip: null
    readonly property real lineHeight: 32
    property real sidePadding: 24

    signal picked(string tagId, bool selected)

    // Brings the chip's line into sight and gives the chip the focus.
    function focusChip(index: int, reason: int): bool {
        const line = cloud.chips.lineOf(index)
        if (line < 0)
            return false
        cloud.current = index
        cloud.positionViewAtIndex(line, ListView.Contain)
        const row = cloud.itemAtIndex(line) as TagCloudLine
        const chip = row ? row.chipAt(index - row.first) : null
        if (!chip)
            return false
        chip.forceActiveFocus(reason)
        return true
    }

    // The keys of a chip (or of the view after the chip's line left it).
    function keyOn(index: int, event: var) {
        if ((event.modifiers & ~(Qt.KeypadModifier | Qt.ShiftModifier)) !== Qt.NoModifier)
            return
        const shift = (event.modifiers & Qt.ShiftModifier) !== 0
        const last = cloud.chips.chipCount - 1
        let target = -1
        let forward = true
        let tab = false
        if (shift && event.key !== Qt.Key_Backtab)
            return
        switch (event.key) {
        case Qt.Key_Right:
        case Qt.Key_Down:
            target = index + 1
            break
        case Qt.Key_Left:
        case Qt.Key_Up:
            target = index - 1
            forward = false
            break
        case Qt.Key_Tab:
            tab = true
            target = cloud.tabWalksChips ? index + 1 : last + 1
            break
        case Qt.Key_Backtab:
            tab = true
            forward = false
            target = cloud.tabWalksChips ? index - 1 : -1
            break
        case Qt.Key_Home:
            target = 0
            break
        case Qt.Key_End:
            target = last
            break
        case Qt.Key_PageDown:
        case Qt.Key_PageUp: {
            const lines = Math.max(1, Math.floor(cloud.height / (cloud.lineHeight + cloud.spacing)) - 1)
            const line = cloud.chips.lineOf(index)
            const column = index - cloud.chips.firstOf(line)
            const to = Math.max(0, Math.min(cloud.count - 1, line + (event.key === Qt.Key_PageDown ? lines : -lines)))
            target = cloud.chips.firstOf(to) + Math.min(column, cloud.chips.chipsIn(to) - 1)
            break
        }
        default:
            return
        }
        event.accepted = true
        if (target >= 0 && target <= last) {
            cloud.focusChip(target, forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
            return
        }
        // Past either end: the controls around the cloud, as the Tab chain goes on from it; an arrow
        // with nothing there stays.
        if (!scroller.leave(forward) && tab)
            event.accepted = false
    }

    objectName: "tagCloud"
    model: chipModel
    spacing: 8
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    keyNavigationEnabled: false
    activeFocusOnTab: false
    ScrollBar.vertical: ScrollBar { objectName: "tagCloudScroll" }
    // A desktop's distance per notch; at its ends the wheel moves the page.
    ListScroller {
        id: scroller
        target: cloud
        nested: true
    }
    Keys.onPressed: event => cloud.keyOn(cloud.current, event)
    TagCloudModel {
        id: chipModel
        lineWidth: Math.max(0, cloud.width - 2 * cloud.sidePadding)
    }

    // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
    // this file's context, where they resolve.
    // qmllint disable unqualified
    delegate: TagCloudLine {
        x: cloud.sidePadding
        height: cloud.lineHeight
        cloudModel: chipModel
        chipPrefix: cloud.chipPrefix
        showCount: cloud.showCount
        onChipPicked: (tagId, selected) => cloud.picked(tagId, selected)
        onChipFocused: index => cloud.current = index
        onChipKey: (index, event) => cloud.keyOn(index, event)
        onFirstChipMade: chip => cloud.firstChip = chip
    }
    // qmllint enable unqualified
}
