import QtQuick

// Shows its child only outside workspace guest mode; in guest mode it takes no room at all.
Item {
    id: gate

    property bool guestMode: false
    default property alias content: holder.data

    readonly property Item child: holder.children.length > 0 ? holder.children[0] : null

    objectName: "workspaceGuestGate"
    implicitWidth: guestMode || !child ? 0 : child.implicitWidth
    implicitHeight: guestMode || !child ? 0 : child.implicitHeight
    visible: !guestMode

    Item {
        id: holder
        anchors.fill: parent
    }
}
