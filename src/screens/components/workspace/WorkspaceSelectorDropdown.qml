import QtQuick
import QtQuick.Controls
import Quorvelin

// A pop-up choice of one workspace. Offers every workspace but the excluded one; a blocked one is
// listed with the suffix and cannot be chosen.
Item {
    id: selector

    // [{id, name, kind}] in order.
    property var workspaces: []
    property string currentId: ""
    property string excludedId: ""
    property var blockedIds: []
    property string blockedSuffix: ""

    signal selected(var workspace)

    readonly property var options: workspaces.filter(w => w.id !== excludedId)
    readonly property int currentIndex: CardRules.selectorCurrentIndex(options.map(w => w.id), currentId)
    readonly property var current: currentIndex >= 0 ? options[currentIndex] : null

    function labelFor(w) {
        if (!w)
            return ""
        const base = w.kind === "personal" ? L10n.localizations.workspaceMyLinks
                                           : (w.name && w.name.length > 0 ? w.name : w.id)
        return isBlocked(w) && blockedSuffix.length > 0 ? base + " — " + blockedSuffix : base
    }
    function isBlocked(w) { return w !== null && blockedIds.indexOf(w.id) >= 0 }

    objectName: "workspaceSelectorDropdown"
    implicitWidth: 280
    implicitHeight: 44
    activeFocusOnTab: true
    Accessible.role: Accessible.ComboBox
    Accessible.name: labelFor(current)
    Accessible.onPressAction: menu.open()
    Keys.onPressed: event => {
        if (Adaptive.opensDropDown(event)) {
            menu.open()
            event.accepted = true
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.colors.surface
        border.width: selector.activeFocus ? 2 : 1
        border.color: selector.activeFocus ? Theme.colors.primary : Theme.colors.outline

        LucideIcon {
            id: kindIcon
            objectName: "selectorKindIcon"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            lucideName: selector.current && selector.current.kind === "team" ? "users" : "user"
            size: 16
            color: Theme.colors.onSurfaceVariant
        }
        Text {
            objectName: "selectorLabel"
            textFormat: Text.PlainText
            anchors.left: kindIcon.right
            anchors.leftMargin: 8
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: selector.labelFor(selector.current)
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.bodyMedium.font.pixelSize
            font.weight: Font.Medium
            color: Theme.colors.onSurface
        }
        LucideIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            lucideName: "chevron-down"
            size: 18
            color: Theme.appColors.mutedText
        }
        MouseArea {
            anchors.fill: parent
            onClicked: menu.open()
        }
    }

    Menu {
        id: menu
        objectName: "selectorMenu"
        y: selector.height
        width: selector.width

        Repeater {
            model: selector.options
            // The linter of Qt 6.4 cannot see this file's ids inside a delegate; it is made in this
            // file's context, where they resolve.
            // qmllint disable unqualified
            MenuItem {
                required property var modelData
                required property int index
                objectName: "selectorOption" + index
                height: 48
                text: selector.labelFor(modelData)
                enabled: !selector.isBlocked(modelData)
                highlighted: index === selector.currentIndex
                onTriggered: selector.selected(modelData)
            }
            // qmllint enable unqualified
        }
    }
}
