import QtQuick
import Quorvelin

// The standard page every route but home shows its screen in: the screen named by the route fills
// it, and the back action (the Back key, the mouse's back button) returns to the page below.
Page {
    id: page

    required property routeMatch route
    property string pageKey

    objectName: "adaptivePage"

    function back() {
        const router = Navigation.router
        if (router && router.canPop)
            router.pop()
    }

    Loader {
        id: screen
        objectName: "screenLoader"
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource(ScreenCatalog.source(page.route.screen), { route: page.route })
        onStatusChanged: {
            if (status === Loader.Error)
                sourceComponent = fallback
        }
    }

    Component {
        id: fallback
        FallbackErrorView {}
    }

    Shortcut {
        sequences: [StandardKey.Back]
        enabled: page.StackView.status === StackView.Active
        onActivated: page.back()
    }

    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: page.back()
    }
}
