import QtQuick
import QtQuick.Layouts
import Quorvelin

// One workspace of the switcher: icon, name, its entries and members ("–" when unknown), and a
// check when it is the active one. A tap (or Enter / Space) selects it.
Rectangle {
    id: row

    property string iconName
    property string label
    // A number, or -1 for none.
    property int entryCount: -1
    property int members: -1
    property bool selected: false
    property bool primaryIcon: false

    signal activated()

    implicitHeight: 48
    radius: 10
    color: selected ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.10)
                    : mouse.containsMouse ? Qt.rgba(Theme.colors.onSurface.r, Theme.colors.onSurface.g,
                                                    Theme.colors.onSurface.b, 0.05) : "transparent"
    border.width: activeFocus ? 2 : 0
    border.color: Theme.colors.primary
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: row.activated()
    Keys.onSpacePressed: row.activated()
    Keys.onReturnPressed: row.activated()
    Keys.onEnterPressed: row.activated()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 8
        spacing: 10
        LucideIcon {
            lucideName: row.iconName
            size: 20
            color: row.primaryIcon ? Theme.colors.primary : Theme.colors.onSurfaceVariant
        }
        Text {
            objectName: "workspaceRowLabel"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: row.label
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.bodyLarge.font.pixelSize
            font.weight: row.selected ? Font.DemiBold : Font.Normal
            color: Theme.colors.onSurface
        }
        Text {
            objectName: "workspaceRowEntries"
            textFormat: Text.PlainText
            Layout.preferredWidth: 64
            horizontalAlignment: Text.AlignRight
            text: row.entryCount >= 0 ? String(row.entryCount) : "–"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.bodyMedium.font.pixelSize
            color: Theme.colors.onSurfaceVariant
        }
        Text {
            objectName: "workspaceRowMembers"
            textFormat: Text.PlainText
            Layout.preferredWidth: 72
            horizontalAlignment: Text.AlignRight
            text: row.members >= 0 ? String(row.members) : "–"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.bodyMedium.font.pixelSize
            color: Theme.colors.onSurfaceVariant
        }
        Item {
            Layout.preferredWidth: 24
            implicitHeight: 24
            LucideIcon {
                objectName: "workspaceRowCheck"
                anchors.centerIn: parent
                visible: row.selected
                lucideName: "check"
                size: 20
                color: Theme.colors.primary
            }
        }
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activated()
    }
}
