import QtQuick
import Quorvelin

// The top bar of the team screens and sheets: Back, the title centred in the serif face, and a
// 44 px slot for a trailing control.
Rectangle {
    id: bar

    property string title
    // A trailing control (placed in the slot), or none.
    property Item trailing: null
    // With a back action the screen handles Back; without one Back closes the page when the
    // navigation stack can.
    property bool hasBackAction: false

    signal backRequested()

    objectName: "teamFlowAppBar"
    implicitWidth: 360
    implicitHeight: 48
    color: Theme.colors.surface

    function goBack() {
        if (hasBackAction)
            backRequested()
        else if (Navigation.router && Navigation.router.canPop)
            Navigation.router.pop()
    }

    Item {
        id: back
        objectName: "teamFlowBack"
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(48, backRow.implicitWidth + 16)
        height: 48
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: L10n.localizations.navigationBack
        Accessible.onPressAction: bar.goBack()
        Keys.onSpacePressed: bar.goBack()
        Keys.onReturnPressed: bar.goBack()

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.colors.onSurface
            opacity: backMouse.pressed ? 0.12 : backMouse.containsMouse || back.activeFocus ? 0.08 : 0
        }
        FocusRing {
            radius: 12
            shown: back.activeFocus
        }
        Row {
            id: backRow
            anchors.centerIn: parent
            spacing: 6
            LucideIcon {
                anchors.verticalCenter: parent.verticalCenter
                lucideName: "arrow-left"
                size: 20
                color: Theme.colors.onSurface
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.localizations.navigationBack
                font: Theme.textTheme.bodyMedium.font
                color: Theme.colors.onSurface
            }
        }
        MouseArea {
            id: backMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: bar.goBack()
        }
    }

    Text {
        objectName: "teamFlowTitle"
        textFormat: Text.PlainText
        anchors.left: back.right
        anchors.right: slot.left
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: bar.title
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: "Newsreader"
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: Theme.colors.onSurface
        Accessible.role: Accessible.Heading
    }

    Item {
        id: slot
        objectName: "teamFlowTrailingSlot"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 48
        data: bar.trailing ? [bar.trailing] : []
    }
}
