import QtQuick
import Quorvelin

// The initials of whoever saved a link: a 20 px primary circle, Inter 9 px bold on-primary.
Rectangle {
    id: chip

    property string initials

    objectName: "avatarChip"
    implicitWidth: 20
    implicitHeight: 20
    width: 20
    height: 20
    radius: 10
    color: Theme.colors.primary

    Accessible.role: Accessible.StaticText
    Accessible.name: initials

    Text {
        objectName: "avatarChipText"
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: chip.initials
        font.family: "Inter"
        font.pixelSize: 9
        font.weight: Font.Bold
        lineHeight: 1.0
        color: Theme.colors.onPrimary
        Accessible.ignored: true
    }
}
