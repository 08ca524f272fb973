import QtQuick
import QtQuick.Controls
import Quorvelin

// The page of "/account/export-import": the export and import section, scrolling.
Page {
    id: screen

    property routeMatch route

    objectName: "linksExportImportScreen"

    header: AppBar {
        title: L10n.localizations.linksExportImportSectionTitle
        scrolledUnder: !flick.atYBeginning
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: section.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        LinksExportImportSection {
            id: section
            x: Math.max(0, (flick.width - width) / 2)
            y: 16
            width: Math.min(flick.width, 720)
        }
    }
}
