import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Names a new team, creates it, makes it the active workspace and opens its settings in its place
// (with the nudge to invite members). "/teams/new".
Page {
    id: screen

    readonly property TeamActions actions: AppState.teamActions(screen)
    readonly property bool creating: screen.actions !== null && screen.actions.busy

    property routeMatch route

    readonly property bool guest: !AppState.auth || AppState.auth.isGuest
    // Outlives the screen: the answer may come after the user has left it.
    readonly property var life: ({ onScreen: true })

    objectName: "createTeamScreen"

    // The screen still stands and is the page on top.
    function shownNow(life): bool {
        if (!life.onScreen)
            return false
        const router = Navigation.router
        return router !== null && router.current.pageKey === screen.route.pageKey
    }

    function submit() {
        if (screen.creating || guest || !screen.actions)
            return
        const life = screen.life
        screen.actions.createTeamAsync(nameField.text).then(function(result) {
            // Popping and pushing for a page the user has left would act on another page.
            if (!screen.shownNow(life))
                return
            if (!result.ok) {
                if (AppState.messenger)
                    AppState.messenger.showText(L10n.localizations.createTeamFailed)
                return
            }
            const team = result.value
            const router = Navigation.router
            if (!router)
                return
            const location = router.namedLocation("team-settings", { workspaceId: team.id },
                                                  { name: team.name, nudge: "1" })
            // The settings take the create screen's place: Back returns to where it was opened from.
            router.pop()
            router.push(location)
        })
    }

    Component.onDestruction: life.onScreen = false

    header: ColumnLayout {
        spacing: 0
        visible: !screen.guest
        TeamFlowAppBar {
            Layout.fillWidth: true
            title: L10n.localizations.createTeamTitle
        }
        Divider {
            Layout.fillWidth: true
        }
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: footerBar.height
        visible: !screen.guest
        contentWidth: availableWidth

        ColumnLayout {
            x: Math.max(24, (scroller.availableWidth - width) / 2)
            width: Math.min(scroller.availableWidth - 48, 480)
            spacing: 12

            Item { implicitHeight: 16 }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 64
                height: 64
                radius: 16
                color: Theme.colors.primaryContainer
                LucideIcon {
                    anchors.centerIn: parent
                    lucideName: "users"
                    size: 32
                    color: Theme.colors.onPrimaryContainer
                }
            }
            Label {
                objectName: "createTeamHeading"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Look.typography: Theme.textTheme.titleLarge
                text: L10n.localizations.createTeamHeading
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: Theme.appColors.mutedText
                text: L10n.localizations.createTeamDescription
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Look.typography: Theme.textTheme.labelLarge
                text: L10n.localizations.createTeamNameLabel
            }
            TextField {
                id: nameField
                objectName: "createTeamNameField"
                Layout.fillWidth: true
                placeholderText: L10n.localizations.createTeamNameHint
                Accessible.name: L10n.localizations.createTeamNameLabel
                focus: true
                // At most 64 user-perceived characters: typing or pasting more keeps the first 64.
                onTextEdited: {
                    const capped = TeamRules.capGraphemes(text, TeamRules.teamNameMax)
                    if (capped !== text) {
                        const at = Math.min(cursorPosition, capped.length)
                        text = capped
                        cursorPosition = at
                    }
                }
                onAccepted: screen.submit()
            }
        }
    }

    Item {
        id: footerBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: createButton.implicitHeight + 32
        visible: !screen.guest

        Button {
            id: createButton
            objectName: "createTeamButton"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 480)
            enabled: !screen.creating
            text: screen.creating ? "" : L10n.localizations.createTeamButton
            Accessible.name: L10n.localizations.createTeamButton
            onClicked: screen.submit()
            BusyIndicator {
                objectName: "createTeamBusy"
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: screen.creating
                running: visible
            }
        }
    }
}
