import QtQuick
import QtQuick.Controls
import Quorvelin

// The entries as cards in one layout. Cards are built for a window at the start of the list
// (LinkWindowModel) and, of those, only for what is on screen; scrolling near the end of the built
// part widens the window. The scroll bar stands for the whole list, the rows without a card yet at
// the cards' average height: dragged past the cards it has them built down to where it points,
// and the list reads the entries of the rows shown there alone. The wheel scrolls a desktop's
// distance per notch; dragging past the top, or a new turn of the wheel up while at the top, pulls
// to refresh; the list always scrolls, also when it is short, so that a short list can be pulled too.
//
// The list is one Tab stop: its current card. Up and Down, Home, End, Page Up and Page Down move
// the current card, which is the focused one; a click makes the clicked card current.
ListView {
    id: list

    property HomeScreenController controller: null
    // The entries to show: the link list or the search results.
    property LinkRowsModel links: null
    // 0 compact, 1 normal, 2 detailed.
    property int viewMode: 1
    property bool consentGranted: false
    property bool offline: false
    // Whether a card reacts to a long press (and a right click); without, no action is offered.
    property bool longPressEnabled: true
    // The cards' object names: this followed by the entry's id.
    property string cardNamePrefix: "linkCard_"
    // Dragged this far past the top, the pull starts a refresh.
    readonly property real pullDistance: 64
    // End was pressed: the last entry becomes current once its card is built.
    property bool endPending: false

    signal linkTapped(string id)
    // The current entry was deleted from its page: the entry that took its place is current now.
    signal currentEntryDeleted(string id)
    signal linkLongPressed(var link, point globalPosition)
    // A right click, or the Menu key or Shift+F10 on a card: the context menu, at once.
    signal contextMenuRequested(var link, point globalPosition)

    objectName: "linkList"
    clip: true
    boundsBehavior: Flickable.DragAndOvershootBounds
    topMargin: 4
    bottomMargin: 88
    // The list scrolls even when it is shorter than the view.
    flickableDirection: Flickable.VerticalFlick
    reuseItems: true
    // The current card is the Tab stop, not the view.
    activeFocusOnTab: false
    keyNavigationEnabled: true
    highlightFollowsCurrentItem: false
    readonly property LinkWindowModel windowModel: AppState.linkWindowModel(list)
    Binding {
        target: list.windowModel
        property: "source"
        value: list.links
    }
    Binding {
        target: list.windowModel
        property: "currentRow"
        value: list.currentIndex
    }
    model: list.windowModel
    readonly property int builtCount: list.windowModel.count
    // The view is made: a list set while it is being made needs no place of its own yet.
    property bool completed: false
    Component.onCompleted: completed = true

    // The cards stay and show the new entries; a different list is shown from its start, its
    // first card current. On the home screen the link list keeps its place while another list
    // (the search's results) takes the view, and comes back to it (HomeScreenController).
    Connections {
        target: list.windowModel
        function onListReplaced() { list.showFromStart() }
        function onSourceAboutToChange() {
            if (list.controller)
                list.controller.keepListPlace(list)
        }
        function onSourceChanged() {
            list.showFromStart()
            if (list.controller)
                list.controller.comeBackToListPlace(list)
        }
        // The current entry was deleted: the one that took its place is current, where it stood
        // (whole, and clear of the add button when the list has shrunk under it).
        function onCurrentEntryRemoved(row: int, id: string) {
            list.currentIndex = row
            list.showCurrent()
            list.currentEntryDeleted(id)
        }
    }
    // The entry opened from this list is being deleted on its page: its card's removal keeps the
    // list's place. Nothing else does: a filter or a sync that takes the current card away gives
    // another list, shown from its start.
    Connections {
        target: list.controller
        function onOpenedEntryDeleting(id: string, deleting: bool) {
            list.windowModel.keepPlaceOnRemoval(deleting ? id : "")
        }
    }
    // The view first takes in the rows just changed (its own positioning does): its origin before
    // that is the old list's, and a place worked out from it left the new cards out of reach.
    function showFromStart() {
        endPending = false
        if (!completed)
            return
        positionViewAtBeginning()
        contentY = originY - topMargin
        currentIndex = count > 0 ? 0 : -1
    }

    // Where the view stands, as an offset from the start of the whole list (the view's origin
    // moves as it learns the cards' heights), and the whole list's extent: the cards, their
    // margins, and the rows without a card yet at the cards' average height.
    readonly property int unbuiltRows: links ? Math.max(0, links.count - builtCount) : 0
    readonly property real rowHeight: builtCount > 0 ? contentHeight / builtCount : 0
    readonly property real wholeOffset: contentY - originY + topMargin
    readonly property real wholeExtent: topMargin + contentHeight + unbuiltRows * rowHeight + bottomMargin

    // Near the end of the cards more are built.
    onContentYChanged: {
        // From the view's own values: the binding of wholeOffset may not have taken in the move yet.
        list.windowModel.scrolled(contentY - originY + topMargin,
                                  Math.max(0, topMargin + contentHeight + bottomMargin - height))
        if (!activeFocus)
            followLater.restart()
        if (verticalOvershoot < -pullDistance && dragging && controller)
            controller.pullToRefresh()
    }

    // Takes the view to `offset` of the whole list: among the cards it moves there; past them the
    // cards are built down to that place first, and the view shows the row that stands there.
    function showOffset(offset: real) {
        showingOffset = true
        const row = list.windowModel.cardsForOffset(offset - topMargin, height, contentHeight, rowHeight)
        if (row < 0)
            contentY = originY - topMargin + offset
        else
            positionViewAtIndex(row, ListView.Beginning)
        showingOffset = false
    }
    // The view is being taken to where the scroll bar points: what that changes of the bar's own
    // place is the view's answer, not another move.
    property bool showingOffset: false

    ListScroller {
        id: scroller
        objectName: "linkListScroller"
        target: list
        paging: true
        pullDistance: list.pullDistance
        onPulled: if (list.controller) list.controller.pullToRefresh()
        // The list may hold more entries than it has cards for yet: those are built, and the
        // last one is made current once it stands.
        onMovedToEnd: {
            if (list.links && list.builtCount < list.links.count) {
                list.endPending = true
                list.windowModel.widenTo(list.links.count)
            }
        }
    }
    onCountChanged: {
        // A list that fills row by row has its first card current once there is one.
        if (currentIndex < 0 && count > 0)
            currentIndex = 0
        if (!endPending || count === 0)
            return
        currentIndex = count - 1
        positionViewAtEnd()
        showCurrent()
        if (!links || count >= links.count)
            endPending = false
    }
    // Whatever moves the current card keeps it in view while the list has the focus.
    onCurrentIndexChanged: {
        if (currentIndex >= 0 && activeFocus)
            showCurrent()
    }
    // The current card whole in view and above the view's bottom margin, where the add button
    // floats over the cards.
    function showCurrent() {
        positionViewAtIndex(currentIndex, ListView.Contain)
        if (!currentItem)
            return
        const covered = currentItem.y + currentItem.height - (contentY + height - bottomMargin)
        if (covered > 0)
            contentY += covered
    }

    function leaveList(forward: bool): bool { return scroller.leave(forward) }

    // Tab into a list scrolled away from its current card starts at the first card in view: while
    // the list does not hold the focus, a current card the view has left is given up for the
    // first card wholly in view (the view shows a new current card whole, so one cut at the top
    // would move it). Deciding it as the focus comes is too late: the window has already
    // scrolled the focused card into view by then.
    onActiveFocusChanged: if (!activeFocus) followView()
    // After a move, once the view has laid itself out at its new place.
    Timer {
        id: followLater
        interval: 0
        onTriggered: list.followView()
    }
    function followView() {
        if (activeFocus || !currentItem)
            return
        if (currentItem.y + currentItem.height > contentY && currentItem.y < contentY + height)
            return
        // The card at the top edge, unless it reaches above it; at the list's start the edge lies
        // in the margin above the first card, which is the first in view.
        const edge = Math.max(contentY, originY)
        let first = indexAt(width / 2, edge + 1)
        if (first >= 0 && first + 1 < count && indexAt(width / 2, edge - 1) === first)
            first += 1
        if (first >= 0)
            currentIndex = first
    }

    // The scroll bar of the whole list (not of the cards built so far, which the view's own bar
    // would stand for).
    ScrollBar {
        objectName: "linkListScrollBar"
        parent: list
        x: list.width - width
        height: list.height
        orientation: Qt.Vertical
        size: list.wholeExtent > 0 ? Math.min(1, list.height / list.wholeExtent) : 1
        // A long list's share of the track would leave a handle of a pixel or two.
        minimumSize: height > 0 ? Math.min(1, 32 / height) : 0
        position: list.wholeExtent > 0 ? list.wholeOffset / list.wholeExtent : 0
        // Always there while the list is longer than the view, as a desktop list shows it.
        policy: size < 1 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        // The bar follows the view through its bindings; pressed, it moves by the user's hand.
        onPositionChanged: {
            if (!pressed || list.showingOffset)
                return
            const offset = position * list.wholeExtent
            if (Math.abs(offset - list.wholeOffset) > 0.5)
                list.showOffset(offset)
        }
    }

    delegate: LinkCard {
        id: card
        required property int index
        required property var model
        // The roles of the same names fill the card's own properties.
        required categoryName
        required saverInitials
        required property bool entryRead
        readonly property WindowedLinkList owner: ListView.view as WindowedLinkList

        width: ListView.view.width
        link: model
        viewMode: owner ? owner.viewMode : 1
        longPressEnabled: owner === null || owner.longPressEnabled
        consentGranted: owner !== null && owner.consentGranted
        offline: owner !== null && owner.offline
        objectName: (owner ? owner.cardNamePrefix : "linkCard_") + card.model.id
        // Only the current card is a Tab stop, and it holds the list's focus. Read from the view's
        // index: a card put aside for reuse can keep the attached flag of when it was current.
        readonly property bool isCurrent: owner !== null && owner.currentIndex === card.index && ListView.isCurrentItem
        // Kept while the card still holds the focus: the item refuses (and warns) to leave the Tab
        // chain as the focused item, and the card that was current hears of the move before its
        // focus goes to the new one.
        activeFocusOnTab: isCurrent || activeFocus
        focus: isCurrent
        // The focused card is the current one, however it got the focus.
        onActiveFocusChanged: if (activeFocus && owner && owner.currentIndex !== card.index) owner.currentIndex = card.index
        // Tab and Shift+Tab leave the list from its current card: the focus chain would walk the
        // other cards, including those the view keeps aside for reuse. Shift+Tab may come as Tab
        // with Shift held.
        Keys.onTabPressed: event => {
            event.accepted = card.owner !== null && card.owner.leaveList((event.modifiers & Qt.ShiftModifier) === 0)
        }
        Keys.onBacktabPressed: event => { event.accepted = card.owner !== null && card.owner.leaveList(false) }
        onTapped: {
            if (!owner)
                return
            owner.currentIndex = card.index
            owner.linkTapped(card.model.id)
        }
        onLongPressed: globalPosition => { if (owner) owner.linkLongPressed(card.model, globalPosition) }
        onContextMenuRequested: globalPosition => { if (owner) owner.contextMenuRequested(card.model, globalPosition) }

        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: card.longPressEnabled
            onTapped: eventPoint => {
                if (card.owner)
                    card.owner.contextMenuRequested(card.model, card.mapToGlobal(eventPoint.position.x,
                                                                                 eventPoint.position.y))
            }
        }

        // A row whose entry has not arrived yet (the scroll bar took the view far down) shows as a
        // card's skeleton until it has.
        LinkCardSkeleton {
            visible: !card.entryRead
            x: 16
            y: 4
            width: card.width - 32
            height: card.height - 8
            viewMode: card.viewMode
        }

        // The separator between neighbours: a thin divider.
        Rectangle {
            visible: card.index > 0
            x: 16
            width: parent.width - 32
            height: 1
            color: Theme.colors.outlineVariant
            opacity: 0.5
        }
    }
}
