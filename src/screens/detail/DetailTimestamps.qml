import QtQuick
import QtQuick.Controls
import Quorvelin

// Created and updated time, two lines; the label is for the screen reader only. Narrower than
// the lines need, both shrink together to fit, anchored at the left (nothing is cut).
Item {
    id: times

    property string created
    property string updated
    property bool light: false

    readonly property color tone: light ? Qt.rgba(1, 1, 1, 0.7) : Theme.colors.onSurfaceVariant
    readonly property real naturalWidth: Math.max(createdRow.implicitWidth, updatedRow.implicitWidth)
    // 1 while the lines fit (or nothing bounds the width), else the share of their width there is.
    readonly property real fit: width > 0 && naturalWidth > width ? width / naturalWidth : 1

    implicitWidth: naturalWidth
    implicitHeight: lines.implicitHeight * fit

    Column {
        id: lines
        objectName: "detailTimestampLines"
        spacing: 2
        scale: times.fit
        transformOrigin: Item.TopLeft

        Row {
            id: createdRow
            spacing: 4
            Accessible.name: L10n.localizations.detailCreatedLabel + " " + times.created
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                iconName: "calendar"
                size: 12
                color: times.tone
            }
            Label {
                objectName: "detailCreated"
                text: times.created
                color: times.tone
                font.pixelSize: 11
            }
        }
        Row {
            id: updatedRow
            spacing: 4
            Accessible.name: L10n.localizations.detailUpdatedLabel + " " + times.updated
            AppIcon {
                anchors.verticalCenter: parent.verticalCenter
                iconName: "history"
                size: 12
                color: times.tone
            }
            Label {
                objectName: "detailUpdated"
                text: times.updated
                color: times.tone
                font.pixelSize: 11
            }
        }
    }
}
