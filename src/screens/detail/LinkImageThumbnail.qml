import QtQuick
import QtQuick.Controls
import Quorvelin

// The entry's image, fitted whole into a rounded box 180 high (360 wide from 600 available on,
// else the full width); decoded at 540 pixels high, off the UI thread. A broken-image icon when it
// cannot be decoded.
AbstractButton {
    id: thumb

    property url source
    property real spaceWidth: 360
    property string semanticLabel

    objectName: "linkImageThumbnail"
    implicitWidth: spaceWidth >= 600 ? 360 : spaceWidth
    implicitHeight: 180
    Accessible.role: Accessible.Button
    Accessible.name: semanticLabel
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 12
        color: Theme.colors.surfaceContainerHighest
        border.width: thumb.visualFocus ? 2 : 0
        border.color: Theme.colors.primary
    }
    Image {
        id: image
        objectName: "linkImageThumbnailImage"
        anchors.fill: parent
        anchors.margins: 2
        source: thumb.source
        sourceSize.height: 540
        asynchronous: true
        fillMode: Image.PreserveAspectFit
    }
    AppIcon {
        objectName: "linkImageThumbnailBroken"
        anchors.centerIn: parent
        visible: image.status === Image.Error
        iconName: "image-off"
        size: 40
        color: Theme.colors.onSurfaceVariant
    }
}
