import QtQuick
import QtQuick.Controls
import Quorvelin

// The standard page every route but home shows its screen in: the screen named by the route fills
// it, and the back action (the Back key, the mouse's back button) returns to the page below.
Page {
    id: page

    required property routeMatch route
    property string pageKey
    // The page is on top and done sliding in.
    readonly property bool isActive: StackView.status === StackView.Active
    // The screen's name for the window's title: what the screen says, else its bar's title.
    readonly property string screenTitle: {
        const shown = screen.item
        if (!shown)
            return ""
        // A screen that names itself says so; one whose own name is empty (the profile outside
        // the account hub) is named by its bar.
        if (typeof shown.screenTitle === "string" && shown.screenTitle.length > 0)
            return shown.screenTitle
        const bar = shown.header
        return bar && bar.title !== undefined ? bar.title : ""
    }

    objectName: "adaptivePage"

    // A screen that must not be left now (a step runs) says so with `blocksBack`; one that decides
    // itself how it is left (an editor asks before it throws input away) says `handlesBack` and
    // leaves through its `goBack()`, whichever way back the user took.
    function blocksBack(shown): bool {
        return shown ? shown.blocksBack === true : false
    }
    function handlesBack(shown): bool {
        return shown ? shown.handlesBack === true : false
    }
    function goBackThrough(shown) {
        shown.goBack()
    }
    function back() {
        if (blocksBack(screen.item))
            return
        if (handlesBack(screen.item)) {
            goBackThrough(screen.item)
            return
        }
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

    // Escape that nothing inside the screen took (a field, a list) goes back like the back button.
    // Dialogs, sheets and menus live in the window's overlay and close on Escape themselves.
    Keys.onEscapePressed: event => {
        const router = Navigation.router
        if (router && router.canPop && !blocksBack(screen.item))
            page.back()
        else
            event.accepted = false
    }

    // The page's keys that nothing inside the screen took (a button has no use for them; a text
    // field keeps its own) scroll the screen's page: the arrows a line, the page keys a page, Home
    // and End to either end.
    Keys.onPressed: event => {
        event.accepted = PageScroller.scrollByKey(screen, event.key, event.modifiers)
    }

    // The platform's Back sequence also holds Backspace, which would pop the page under a user
    // who only meant to delete something: Alt+Left and the Back key only.
    Shortcut {
        sequences: ["Alt+Left", "Back"]
        enabled: page.isActive
        onActivated: page.back()
    }

    // Over the screen, taking the mouse's back button only; every other press reaches the screen.
    MouseArea {
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.BackButton
        onClicked: page.back()
    }
}
