import QtQuick
import QtQuick.Controls
import Quorvelin

// The link editor: "/link/new" adds an entry (the route's extra value may carry a prefill),
// "/link/:id/edit" edits a stored one. The editor's state lives in C++ and goes with this screen.
Page {
    id: screen

    property routeMatch route

    readonly property LinkEditorController editor: AppState.linkEditor(screen, route)

    objectName: "linkEditorScreen"
    // The bar's title ("Add Link", "Edit Link" …) names the window too.
    readonly property string screenTitle: view.item ? (view.item as LinkEditorView).title : ""
    // Every way back (Escape, Alt+Left, the Back key, the mouse's back button) leaves through the
    // editor, which asks before it throws typed input away.
    readonly property bool handlesBack: true

    function goBack() {
        if (view.item)
            (view.item as LinkEditorView).leave()
        else if (Navigation.router && Navigation.router.canPop)
            Navigation.router.pop()
    }

    // Without a run there is no editor, and nothing to show.
    Loader {
        id: view
        anchors.fill: parent
        focus: true
        Component.onCompleted: {
            if (screen.editor)
                setSource(Qt.resolvedUrl("LinkEditorView.qml"), { editor: screen.editor })
        }
    }
}
