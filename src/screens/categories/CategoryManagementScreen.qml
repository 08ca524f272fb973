import QtQuick
import QtQuick.Controls
import Quorvelin

// The categories of the global catalogue with the number of entries of each in the current list
// scope, most used first. Read-only. Reached through "/categories".
Page {
    id: screen

    property routeMatch route

    // Held untyped: the linter of Qt 6.4 does not see the members these list and switch classes inherit.
    readonly property var categories: AppState.categoryList
    readonly property string body: {
        if (!categories)
            return "loading"
        if (categories.hasError)
            return "error"
        if (!categories.hasValue)
            return "loading"
        return categories.count === 0 ? "empty" : "list"
    }

    objectName: "categoryManagementScreen"

    header: AppBar {
        title: L10n.localizations.categoriesScreenTitle
        scrolledUnder: !list.atYBeginning
    }

    // Each state is its own child; a change of state cross-fades.
    component Faded: Item {
        required property string shownIn
        property string current
        anchors.fill: parent
        opacity: current === shownIn ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }

    Faded {
        shownIn: "loading"
        current: screen.body
        LoadingIndicator {
            objectName: "categoriesLoading"
            anchors.centerIn: parent
            width: Math.min(parent.width, 320)
            message: L10n.localizations.categoriesLoadingMessage
        }
    }
    Faded {
        shownIn: "error"
        current: screen.body
        ErrorDisplay {
            objectName: "categoriesError"
            anchors.fill: parent
            message: screen.categories ? screen.categories.errorText : ""
            onRetry: screen.categories.reload()
        }
    }
    Faded {
        shownIn: "empty"
        current: screen.body
        EmptyState {
            objectName: "categoriesEmpty"
            anchors.fill: parent
            iconName: "shapes"
            message: L10n.localizations.categoriesEmptyState
        }
    }
    Faded {
        shownIn: "list"
        current: screen.body
        ListView {
            id: list
            objectName: "categoriesList"
            anchors.fill: parent
            anchors.topMargin: 8
            clip: true
            model: screen.categories
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: CategoryTile {
                required property string id
                required property string name
                required property int linkCount
                required property string color
                required property string icon

                objectName: "categoryTile_" + id
                width: ListView.view.width
                categoryName: name
                count: linkCount
                tint: CategoryLook.color(color)
                iconName: CategoryLook.iconName(icon)
            }
        }
    }
}
