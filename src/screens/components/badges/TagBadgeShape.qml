import QtQuick
import Quorvelin

// The shape the tag and category badges share: 20 high, 6 by 2 of padding, corners 4, one line of
// text at line height 1.0. The badge is announced by its own label, not by its text.
Rectangle {
    id: badge

    property alias text: label.text
    property alias textColor: label.color
    property alias textWeight: label.font.weight
    property alias textSize: label.font.pixelSize
    property string accessibleName

    implicitWidth: label.implicitWidth + 12
    implicitHeight: 20
    radius: 4

    Accessible.role: Accessible.StaticText
    Accessible.name: accessibleName

    Text {
        id: label
        objectName: "badgeText"
        textFormat: Text.PlainText
        anchors.verticalCenter: parent.verticalCenter
        x: 6
        width: Math.max(0, badge.width - 12)
        font.family: Theme.fontFamily
        font.pixelSize: 11
        lineHeight: 1.0
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.ignored: true
    }
}
