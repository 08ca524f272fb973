import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The first thing an empty library shows: how to share into the application from another one (the
// desktop's texts), a privacy note, the help page and the way to paste a link instead.
Item {
    id: view

    signal pasteRequested()
    signal helpRequested()

    objectName: "homeShareEmptyState"
    implicitHeight: column.implicitHeight + 48

    component NumberedStep: RowLayout {
        id: step
        property int number: 1
        property string text
        property bool last: false
        default property alias picture: pictureSlot.data
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignTop
            width: 26
            height: 26
            radius: 13
            color: Theme.colors.primary
            Label {
                anchors.centerIn: parent
                text: step.number
                color: Theme.colors.onPrimary
                Look.typography: Theme.textTheme.labelLarge
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: step.text
            wrapMode: Text.Wrap
            maximumLineCount: step.last ? 1 : 3
            elide: Text.ElideRight
            Look.typography: Theme.textTheme.bodyMedium
        }
        Row {
            id: pictureSlot
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
        }
    }

    ColumnLayout {
        id: column
        objectName: "shareEmptyColumn"
        x: Math.max(16, (view.width - width) / 2)
        // Centred in the view when it has the room, else from the top (the view scrolls).
        y: Math.max(24, (view.height - implicitHeight) / 2)
        width: Math.min(view.width - 32, 480)
        spacing: 16

        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            iconName: "share-2"
            size: 56
            color: Theme.colors.primary
            Accessible.role: Accessible.Graphic
            Accessible.name: L10n.localizations.homeShareFtueTitle
        }
        Label {
            objectName: "shareEmptyTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.localizations.homeShareFtueTitle
            wrapMode: Text.Wrap
            Look.typography: Theme.textTheme.titleLarge
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.localizations.homeShareFtueSubtitle
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            Look.typography: Theme.textTheme.bodyMedium
        }
        NumberedStep {
            objectName: "shareStep1"
            Layout.fillWidth: true
            Layout.topMargin: 8
            number: 1
            text: L10n.localizations.homeShareFtueStep1Windows
            AppIcon { iconName: "earth"; size: 18; color: Theme.colors.primary }
            AppIcon { iconName: "folder"; size: 18; color: Theme.colors.primary }
            AppIcon { iconName: "image"; size: 18; color: Theme.colors.primary }
        }
        NumberedStep {
            objectName: "shareStep2"
            Layout.fillWidth: true
            number: 2
            text: L10n.localizations.homeShareFtueStep2Windows
            AppIcon { iconName: "share-2"; size: 18; color: Theme.colors.primary }
        }
        NumberedStep {
            objectName: "shareStep3"
            Layout.fillWidth: true
            number: 3
            last: true
            text: L10n.localizations.homeShareFtueStep3Other
            // The application's icon, small.
            Image {
                objectName: "shareStepAppIcon"
                width: 22
                height: 22
                sourceSize.width: 44
                sourceSize.height: 44
                source: "qrc:/Quorvelin/icons/quorvelin.svg"
                Accessible.role: Accessible.Graphic
                Accessible.name: "Quorvelin"
            }
        }
        Label {
            objectName: "shareFirstTimeHint"
            Layout.fillWidth: true
            text: L10n.localizations.homeShareFtueFirstTimeWindows
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
            Look.typography: Theme.textTheme.bodySmall
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            spacing: 8
            AppIcon { iconName: "lock"; size: 16; color: Theme.colors.onSurfaceVariant }
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.homeShareFtueTrust
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.bodySmall
            }
        }
        Button {
            objectName: "shareHelpLink"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: column.width
            flat: true
            text: L10n.localizations.homeShareFtueSupportLink
            onClicked: view.helpRequested()
        }
        OutlinedButton {
            objectName: "sharePasteLink"
            Layout.fillWidth: true
            text: L10n.localizations.homeShareFtuePasteUrl
            onClicked: view.pasteRequested()
        }
    }
}
