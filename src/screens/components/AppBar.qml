import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The app bar of a screen: the way back when there is a page below, the title (start-aligned, in
// title large), and the screen's actions at the end. Flat; a hairline shows once content scrolls
// under it.
ToolBar {
    id: bar

    property string title
    property bool showBack: Navigation.router !== null && Navigation.router.canPop
    property bool scrolledUnder: false
    // Back pops the page; a screen that decides itself how it is left (it may ask first) turns this
    // off and handles backRequested.
    property bool popsOnBack: true
    default property alias actions: actionRow.data

    signal backRequested()

    Look.scrolledUnder: scrolledUnder

    onBackRequested: {
        if (bar.popsOnBack && Navigation.router)
            Navigation.router.pop()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: bar.showBack ? 4 : 16
        anchors.rightMargin: 8
        spacing: 4

        ToolButton {
            objectName: "appBarBack"
            visible: bar.showBack
            icon.source: Theme.iconSource("arrow-left")
            text: L10n.localizations.navigationBack
            display: AbstractButton.IconOnly
            ToolTip.text: DesktopTexts.withShortcut(text, DesktopTexts.back)
            onClicked: bar.backRequested()
        }
        Label {
            objectName: "appBarTitle"
            Layout.fillWidth: true
            text: bar.title
            Look.typography: Theme.textTheme.titleLarge
            lineHeight: 1
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        RowLayout {
            id: actionRow
            spacing: 4
        }
    }
}
