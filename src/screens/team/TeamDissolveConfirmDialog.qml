import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Quorvelin

// Asks before a team is dissolved into the owner's personal workspace: what happens to its links
// and, with other members, how many lose access. Answers through `answered(true)`; anything else
// (Cancel, Escape, a press outside) answers false.
Dialog {
    id: dialog

    property int memberCount: 0
    property bool answer: false

    signal answered(bool yes)

    objectName: "dissolveConfirmDialog"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 48, 440) : 440
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    Look.defaultButton: yesButton
    title: L10n.localizations.teamSettingsDissolveConfirmTitle

    onClosed: answered(answer)

    ColumnLayout {
        width: dialog.availableWidth
        spacing: 8

        Label {
            Layout.fillWidth: true
            text: L10n.localizations.teamSettingsDissolveConfirmBody
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
        }
        Repeater {
            model: [L10n.localizations.teamSettingsDissolveBulletLinks,
                    L10n.localizations.teamSettingsDissolveBulletPrivate,
                    L10n.localizations.teamSettingsDissolveBulletForeign,
                    L10n.localizations.teamSettingsDissolveBulletGone]
            delegate: RowLayout {
                id: bullet
                required property string modelData
                Layout.fillWidth: true
                spacing: 8
                LucideIcon {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 4
                    lucideName: "circle"
                    size: 10
                    color: Theme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "dissolveBullet"
                    Layout.fillWidth: true
                    text: bullet.modelData
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
        Label {
            objectName: "dissolveMemberWarning"
            Layout.fillWidth: true
            visible: dialog.memberCount > 1
            text: L10n.localizations.teamSettingsDissolveMemberCount(dialog.memberCount)
            wrapMode: Text.Wrap
            color: Theme.colors.error
            font.weight: Font.Medium
        }
    }

    footer: Item {
        implicitHeight: actions.implicitHeight + 32
        implicitWidth: actions.implicitWidth + 48
        RowLayout {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            anchors.topMargin: 8
            spacing: 8
            Button {
                objectName: "dissolveConfirmCancel"
                flat: true
                text: L10n.localizations.dialogCancel
                onClicked: dialog.close()
            }
            Button {
                id: yesButton
                objectName: "dissolveConfirmYes"
                text: L10n.localizations.teamSettingsDissolveWorkspace
                Look.accent: Theme.colors.error
                Look.foreground: Theme.colors.onError
                onClicked: {
                    dialog.answer = true
                    dialog.close()
                }
            }
        }
    }
}
