import QtQuick
import QtQuick.Controls
import Quorvelin

// Shows the router's page stack: every page but home sits in the standard page wrapper; pushes and
// pops slide, a replaced stack cross-fades. Screens come from the catalogue by name.
StackView {
    id: view

    required property AppRouter router
    // The name of the screen on top (its bar's title; "" for a screen without one).
    readonly property string screenTitle: {
        const page = view.currentItem
        if (!page)
            return ""
        // A screen that names itself says so; one whose own name is empty (the profile outside
        // the account hub) is named by its bar.
        if (typeof page.screenTitle === "string" && page.screenTitle.length > 0)
            return page.screenTitle
        const bar = page.header
        return bar && bar.title !== undefined ? bar.title : ""
    }

    function pageFor(match: routeMatch): var {
        if (!match.wrapped)
            return { item: ScreenCatalog.source(match.screen), properties: { route: match } }
        return { item: adaptivePage, properties: { route: match, pageKey: match.pageKey } }
    }

    function show(change: int) {
        const page = pageFor(router.current)
        if (change === AppRouter.Push)
            view.push(page.item, page.properties)
        else if (change === AppRouter.Pop)
            view.pop()
        else if (view.depth === 0)
            view.push(page.item, page.properties, StackView.Immediate)
        else
            view.replace(null, page.item, page.properties)
    }

    Component {
        id: adaptivePage
        AdaptivePage {}
    }

    Connections {
        target: view.router
        function onPagesChanged(change) { view.show(change) }
    }

    Component.onCompleted: {
        const pages = router.pages
        for (let i = 0; i < pages.length; ++i) {
            const page = pageFor(pages[i])
            view.push(page.item, page.properties, StackView.Immediate)
        }
    }
}
