import QtQuick
import Quorvelin

// An empty view that can be pulled: it fills at least the height it is given and always scrolls,
// so that dragging it (or turning the wheel up) past the top refreshes like the lists do.
Flickable {
    id: view

    property HomeScreenController controller: null
    default property alias content: holder.data
    readonly property real pullDistance: 64

    contentWidth: width
    contentHeight: holder.height
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragAndOvershootBounds
    clip: true

    onVerticalOvershootChanged: {
        if (verticalOvershoot < -pullDistance && dragging && controller)
            controller.pullToRefresh()
    }

    ListScroller {
        target: view
        pullDistance: view.pullDistance
        onPulled: if (view.controller) view.controller.pullToRefresh()
    }

    // As tall as the tallest content wants, and always a little taller than the view.
    Item {
        id: holder
        width: view.width
        height: {
            let tallest = 0
            for (let i = 0; i < children.length; ++i)
                tallest = Math.max(tallest, children[i].implicitHeight)
            return Math.max(view.height + 1, tallest)
        }
    }
}
