import QtQuick
import Quorvelin

// An empty view that can be pulled: it fills at least the height it is given and always scrolls,
// so that dragging it (or turning the wheel up) past the top refreshes like the lists do.
Flickable {
    id: view

    property HomeScreenController controller: null
    default property alias content: holder.data
    readonly property real pullDistance: 64
    property real wheelPull: 0

    contentWidth: width
    contentHeight: holder.height
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.DragAndOvershootBounds
    clip: true

    onVerticalOvershootChanged: {
        if (verticalOvershoot < -pullDistance && dragging && controller)
            controller.pullToRefresh()
    }

    WheelHandler {
        enabled: view.atYBeginning
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            if (event.angleDelta.y <= 0 && event.pixelDelta.y <= 0) {
                view.wheelPull = 0
                event.accepted = false
                return
            }
            view.wheelPull += event.pixelDelta.y > 0 ? event.pixelDelta.y : event.angleDelta.y / 2
            if (view.wheelPull >= view.pullDistance && view.controller) {
                view.wheelPull = 0
                view.controller.pullToRefresh()
            }
        }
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
