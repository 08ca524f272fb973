import QtQuick
import Quorvelin

// The entries as cards in one layout. Cards are built for a window at the start of the list
// (LinkWindowModel) and, of those, only for what is on screen; scrolling near the end of the built
// part widens the window. Dragging or wheeling past the top pulls to refresh; the list always
// scrolls, also when it is short, so that a short list can be pulled too.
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
    property real wheelPull: 0

    signal linkTapped(string id)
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
    activeFocusOnTab: true
    keyNavigationEnabled: true
    highlightFollowsCurrentItem: false
    model: LinkWindowModel {
        id: windowModel
        source: list.links
        appState: AppState
    }
    readonly property int builtCount: windowModel.count

    // The cards stay and show the new entries; a different list is shown from its start.
    Connections {
        target: windowModel
        function onListReplaced() { list.contentY = list.originY - list.topMargin }
    }

    // The card count the view last moved for: the first move after a change of the count is the
    // view settling on the new list, not the user scrolling.
    property int settledCount: 0

    onContentYChanged: {
        if (count !== settledCount) {
            settledCount = count
            return
        }
        windowModel.scrolled(contentY + topMargin, Math.max(0, contentHeight + topMargin + bottomMargin - height))
        if (verticalOvershoot < -pullDistance && dragging && controller)
            controller.pullToRefresh()
    }

    // A wheel or touchpad turned up while the list is at its top pulls as far as a drag would.
    WheelHandler {
        objectName: "linkListWheel"
        enabled: list.atYBeginning
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            if (event.angleDelta.y <= 0 && event.pixelDelta.y <= 0) {
                list.wheelPull = 0
                event.accepted = false
                return
            }
            list.wheelPull += event.pixelDelta.y > 0 ? event.pixelDelta.y : event.angleDelta.y / 2
            if (list.wheelPull >= list.pullDistance && list.controller) {
                list.wheelPull = 0
                list.controller.pullToRefresh()
            }
        }
    }

    delegate: LinkCard {
        id: card
        required property int index
        required property var model
        // The roles of the same names fill the card's own properties.
        required categoryName
        required saverInitials
        readonly property WindowedLinkList owner: ListView.view as WindowedLinkList

        width: ListView.view.width
        link: model
        viewMode: owner ? owner.viewMode : 1
        longPressEnabled: owner === null || owner.longPressEnabled
        consentGranted: owner !== null && owner.consentGranted
        offline: owner !== null && owner.offline
        objectName: (owner ? owner.cardNamePrefix : "linkCard_") + card.model.id
        onTapped: if (owner) owner.linkTapped(card.model.id)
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
