import QtQuick
import QtQuick.Controls
import Quorvelin

// The entry's content language: a caption and a drop-down of "Unknown", the ten content languages
// and a stored code outside them. A choice counts only while enabled and when it differs.
Column {
    id: field

    // [{code, label}] from the editor; label "" is the unknown choice.
    property var choices: []
    property string value
    property bool editable: true

    signal languageChosen(string code)

    function labelOf(choice) {
        if (!choice)
            return ""
        return choice.label.length > 0 ? choice.label : L10n.localizations.oauthProviderUnknown
    }
    readonly property var current: {
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i].code === value)
                return choices[i]
        }
        return choices.length > 0 ? choices[0] : null
    }

    objectName: "languageField"
    spacing: 4

    Text {
        textFormat: Text.PlainText
        text: L10n.localizations.detailContentLanguage.toUpperCase()
        font.family: Theme.fontFamily
        font.pixelSize: Theme.textTheme.labelSmall.font.pixelSize
        font.letterSpacing: 0.6
        color: Theme.appColors.mutedText
    }
    Rectangle {
        id: box
        objectName: "languageDropDown"
        width: field.width
        height: 44
        radius: 8
        color: Theme.colors.surface
        border.width: activeFocus ? 2 : 1
        border.color: activeFocus ? Theme.colors.primary : Theme.colors.outline
        opacity: field.editable ? 1 : 0.6
        activeFocusOnTab: true
        Accessible.role: Accessible.ComboBox
        Accessible.name: L10n.localizations.detailContentLanguage + ": " + field.labelOf(field.current)
        Keys.onPressed: event => {
            if (field.editable && Adaptive.opensDropDown(event)) {
                menu.open()
                event.accepted = true
            }
        }

        Text {
            objectName: "languageCurrent"
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 36
            anchors.verticalCenter: parent.verticalCenter
            text: field.labelOf(field.current)
            elide: Text.ElideRight
            font: Theme.textTheme.bodyMedium.font
            color: Theme.colors.onSurface
        }
        LucideIcon {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            lucideName: "chevron-down"
            size: 18
            color: Theme.appColors.mutedText
        }
        MouseArea {
            anchors.fill: parent
            enabled: field.editable
            onClicked: menu.open()
        }
        Menu {
            id: menu
            objectName: "languageMenu"
            y: box.height
            width: box.width

            Repeater {
                model: field.choices
                // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
                // this file's context, where they resolve.
                // qmllint disable unqualified
                MenuItem {
                    required property var modelData
                    required property int index
                    objectName: "languageOption_" + (modelData.code.length > 0 ? modelData.code : "none")
                    text: field.labelOf(modelData)
                    highlighted: modelData.code === field.value
                    onTriggered: {
                        if (field.editable && modelData.code !== field.value)
                            field.languageChosen(modelData.code)
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
