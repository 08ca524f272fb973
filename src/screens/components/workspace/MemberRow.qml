import QtQuick
import Quorvelin

// A team member: initials in a 36 px circle, the name, the role with the e-mail address, and a
// cross when the member can be removed.
Item {
    id: row

    property string name
    property string roleLabel
    property string email: ""
    // Whether the cross shows (the screen gives a remove action, or none).
    property bool removable: false

    signal removeRequested()

    readonly property string trimmedEmail: email.trim()

    objectName: "memberRow"
    implicitWidth: 320
    implicitHeight: Math.max(36, column.implicitHeight) + 4

    Rectangle {
        id: avatar
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 36
        height: 36
        radius: 18
        color: Theme.colors.surfaceContainerHigh
        Text {
            objectName: "memberInitials"
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: CardRules.avatarInitials(row.name)
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.bodyMedium.font.pixelSize
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
        }
    }

    Column {
        id: column
        anchors.left: avatar.right
        anchors.leftMargin: 10
        anchors.right: remove.visible ? remove.left : parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter

        Text {
            objectName: "memberName"
            textFormat: Text.PlainText
            width: parent.width
            text: row.name
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.textTheme.titleMedium.font.pixelSize
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
        }
        // The role in bold, then " <address>" in a lighter style, together on one line.
        Item {
            objectName: "memberRoleLine"
            width: parent.width
            height: roleText.implicitHeight

            Text {
                id: roleText
                objectName: "memberRole"
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, parent.width)
                text: row.roleLabel
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.textTheme.labelLarge.font.pixelSize
                font.weight: Font.Bold
                color: Theme.colors.onSurface
            }
            Text {
                objectName: "memberEmail"
                textFormat: Text.PlainText
                visible: row.trimmedEmail.length > 0
                anchors.left: roleText.right
                anchors.right: parent.right
                anchors.baseline: roleText.baseline
                text: " <" + row.trimmedEmail + ">"
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.fontFamily
                font.pixelSize: Theme.textTheme.bodySmall.font.pixelSize
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    Item {
        id: remove
        objectName: "memberRemove"
        visible: row.removable
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        width: 28
        height: 28
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: row.name
        Accessible.onPressAction: row.removeRequested()
        Keys.onSpacePressed: row.removeRequested()
        Keys.onReturnPressed: row.removeRequested()

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.colors.onSurface
            opacity: removeMouse.pressed ? 0.12 : removeMouse.containsMouse || remove.activeFocus ? 0.08 : 0
        }
        FocusRing {
            radius: 14
            shown: remove.activeFocus
        }
        LucideIcon {
            anchors.centerIn: parent
            lucideName: "x"
            size: 16
            color: Theme.appColors.mutedText
        }
        MouseArea {
            id: removeMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: row.removeRequested()
        }
    }
}
