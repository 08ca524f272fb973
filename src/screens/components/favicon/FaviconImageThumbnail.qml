import QtQuick
import Quorvelin

// A saved picture's favicon: the picture clipped to a circle, decoded at twice its size; a picture
// icon when it cannot be read; nothing until its path is resolved.
Item {
    id: thumb

    property string storedPath
    property real size: 32

    objectName: "faviconImageThumbnail"
    width: size
    height: size

    MediaFileSource {
        id: media
        storedPath: thumb.storedPath
    }

    Image {
        id: picture
        objectName: "faviconThumbnailImage"
        anchors.fill: parent
        visible: media.resolved && media.exists && status !== Image.Error
        asynchronous: true
        source: media.resolved && media.exists ? CardRules.circleImage(media.source) : ""
        sourceSize.width: Math.floor(2 * thumb.size)
        sourceSize.height: Math.floor(2 * thumb.size)
        Accessible.role: Accessible.Graphic
        Accessible.name: "Image thumbnail"
    }

    Rectangle {
        objectName: "faviconThumbnailUnavailable"
        anchors.fill: parent
        visible: media.resolved && (!media.exists || picture.status === Image.Error)
        radius: width / 2
        color: Theme.colors.secondaryContainer
        AppIcon {
            anchors.centerIn: parent
            iconName: "image"
            size: Math.round(thumb.size / 2)
            color: Theme.colors.onSecondaryContainer
        }
    }
}
