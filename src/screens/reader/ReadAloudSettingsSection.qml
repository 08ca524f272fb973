import QtQuick
import QtQuick.Layouts
import Quorvelin

// The "Read aloud" block of the settings: how links are read (this device or the cloud), the
// speed, the language, the voice (device only) and a test sentence. Every choice is stored at once.
Column {
    id: section

    readonly property TtsSettingsSection settings: AppState.ttsSettingsSection(section)

    // [{value, label}] of a list, labelled by labelOf(item, index).
    function optionsOf(list, labelOf) {
        const out = []
        for (let i = 0; i < list.length; ++i)
            out.push({ value: list[i], label: labelOf(list[i], i) })
        return out
    }

    // The entry, then the list's entries.
    function withFirst(first, list) {
        const out = [first]
        for (let i = 0; i < list.length; ++i)
            out.push(list[i])
        return out
    }

    objectName: "readAloudSettingsSection"
    spacing: 12
    width: 480

    Connections {
        target: section.settings
        function onCloudNeedsSignIn() {
            AppState.messenger.showText(L10n.localizations.ttsModeCloudNeedsSignIn)
        }
        function onTestFailed(errorText: string) { AppState.messenger.showText(errorText) }
    }

    Text {
        objectName: "readAloudHeading"
        textFormat: Text.PlainText
        text: L10n.localizations.settingsSectionReadAloud
        font: Theme.textTheme.titleMedium.font
        color: Theme.colors.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    AdaptiveSegmentedControl {
        objectName: "readAloudEngine"
        segments: [{ value: "device", label: L10n.localizations.ttsModeDevice },
                   { value: "cloud", label: L10n.localizations.ttsModeCloud }]
        selectedValue: section.settings ? section.settings.engine : "device"
        onChosen: value => { if (section.settings) section.settings.saveEngine(value) }
    }

    RowLayout {
        width: parent.width
        spacing: 12
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.localizations.ttsSpeed
            elide: Text.ElideRight
            font: Theme.textTheme.bodyLarge.font
            color: Theme.colors.onSurface
        }
        ReadAloudDropdown {
            objectName: "readAloudSpeed"
            Layout.preferredWidth: 240
            accessibleName: L10n.localizations.ttsSpeed
            options: section.settings ? section.optionsOf(section.settings.speedLabels, label => label)
                                        .map((option, i) => ({ value: i, label: option.label })) : []
            currentIndex: section.settings ? section.settings.speedIndex : -1
            onChosen: value => section.settings.saveSpeedIndex(value)
        }
    }

    RowLayout {
        width: parent.width
        spacing: 12
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.localizations.settingsLanguage
            elide: Text.ElideRight
            font: Theme.textTheme.bodyLarge.font
            color: Theme.colors.onSurface
        }
        ReadAloudDropdown {
            objectName: "readAloudLanguage"
            Layout.preferredWidth: 240
            accessibleName: L10n.localizations.settingsLanguage
            enabled: section.settings !== null && section.settings.languagesEnabled
            options: section.settings
                     ? section.optionsOf(section.settings.languages,
                                         code => ReadAloudTexts.languageName(L10n.localizations, code))
                     : []
            currentIndex: section.settings ? section.settings.languageIndex : -1
            hint: section.settings && section.settings.language.length > 0 ? section.settings.language
                                                                           : L10n.localizations.languageSystem
            onChosen: value => section.settings.saveLanguage(value)
        }
    }

    RowLayout {
        objectName: "readAloudVoiceRow"
        width: parent.width
        spacing: 12
        visible: section.settings !== null && section.settings.showVoice
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.localizations.ttsVoice
            elide: Text.ElideRight
            font: Theme.textTheme.bodyLarge.font
            color: Theme.colors.onSurface
        }
        ReadAloudDropdown {
            objectName: "readAloudVoice"
            Layout.preferredWidth: 240
            accessibleName: L10n.localizations.ttsVoice
            options: section.withFirst({ value: "", label: L10n.localizations.ttsVoiceDefault },
                                       section.settings ? section.settings.voiceOptions : [])
            currentIndex: section.settings ? section.settings.voiceIndex : 0
            onChosen: value => section.settings.saveVoice(value)
        }
    }

    OutlinedButton {
        objectName: "readAloudTest"
        text: L10n.localizations.ttsTest
        onClicked: section.settings.test(L10n.localizations.ttsSample)
    }
}
