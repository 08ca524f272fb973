import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Created and updated time, two lines; the label is for the screen reader only.
ColumnLayout {
    id: times

    property string created
    property string updated
    property bool light: false

    readonly property color tone: light ? Qt.rgba(1, 1, 1, 0.7) : Theme.colors.onSurfaceVariant

    spacing: 2

    RowLayout {
        spacing: 4
        Accessible.name: L10n.localizations.detailCreatedLabel + " " + times.created
        AppIcon {
            iconName: "calendar"
            size: 12
            color: times.tone
        }
        Label {
            objectName: "detailCreated"
            Layout.fillWidth: true
            text: times.created
            color: times.tone
            font.pixelSize: 11
            elide: Text.ElideRight
        }
    }
    RowLayout {
        spacing: 4
        Accessible.name: L10n.localizations.detailUpdatedLabel + " " + times.updated
        AppIcon {
            iconName: "history"
            size: 12
            color: times.tone
        }
        Label {
            objectName: "detailUpdated"
            Layout.fillWidth: true
            text: times.updated
            color: times.tone
            font.pixelSize: 11
            elide: Text.ElideRight
        }
    }
}
