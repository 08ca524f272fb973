import QtQuick
import Quorvelin

// The picture across the top of a detailed card, 100 high, decoded 200 pixels wide and cropped to
// fill; an empty box until its path is resolved, a placeholder when it cannot be read.
Item {
    id: thumb

    property string storedPath
    property string accessibleName

    objectName: "linkCardThumbnail"
    implicitHeight: 100

    MediaFileSource {
        id: media
        storedPath: thumb.storedPath
    }

    Image {
        id: picture
        objectName: "linkCardThumbnailImage"
        anchors.fill: parent
        visible: media.resolved && media.exists && status !== Image.Error
        asynchronous: true
        source: media.resolved && media.exists ? media.source : ""
        sourceSize.width: 200
        fillMode: Image.PreserveAspectCrop
        clip: true
        Accessible.role: Accessible.Graphic
        Accessible.name: thumb.accessibleName
    }

    Rectangle {
        objectName: "linkCardImageUnavailable"
        anchors.fill: parent
        visible: media.resolved && (!media.exists || picture.status === Image.Error)
        color: Theme.colors.surfaceContainerHighest
        Accessible.role: Accessible.Graphic
        Accessible.name: L10n.localizations.linkCardImageUnavailable
        AppIcon {
            anchors.centerIn: parent
            iconName: "image-off"
            size: 40
            color: Theme.colors.onSurfaceVariant
        }
    }
}
