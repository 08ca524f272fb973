import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// How the application's own connections reach the internet: directly, through the system proxy or
// through an HTTP proxy of the user's; and a test of the choice against the backend's health
// endpoint. Every change takes effect for the next connection and is stored at once.
ColumnLayout {
    id: block

    objectName: "desktopProxySettings"
    spacing: 8

    readonly property ProxySettingsView view: AppState.proxySettings(block)

    Label {
        text: L10n.localizations.proxySectionTitle
        Look.typography: Theme.textTheme.titleMedium
    }
    ComboBox {
        id: modeBox
        objectName: "proxyMode"
        Layout.fillWidth: true
        model: [L10n.localizations.proxyModeNone, L10n.localizations.proxyModeSystem,
                L10n.localizations.proxyModeCustom]
        currentIndex: block.view ? block.view.mode : 1
        // New names (another language) put the drop-down back on its first entry.
        onModelChanged: currentIndex = Qt.binding(() => block.view ? block.view.mode : 1)
        Accessible.name: L10n.localizations.proxySectionTitle
        onActivated: index => block.view.chooseMode(index, hostField.text, portField.text)
    }
    GridLayout {
        Layout.fillWidth: true
        visible: block.view !== null && block.view.mode === 2
        columns: 2
        columnSpacing: 12
        rowSpacing: 4
        Label {
            text: L10n.localizations.proxyHostLabel
            Look.typography: Theme.textTheme.labelLarge
        }
        Label {
            text: L10n.localizations.proxyPortLabel
            Look.typography: Theme.textTheme.labelLarge
        }
        TextField {
            id: hostField
            objectName: "proxyHost"
            Layout.fillWidth: true
            text: block.view ? block.view.host : ""
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            Accessible.name: L10n.localizations.proxyHostLabel
            onTextEdited: block.view.persist(hostField.text, portField.text)
        }
        TextField {
            id: portField
            objectName: "proxyPort"
            Layout.preferredWidth: 120
            text: block.view ? block.view.portText : ""
            inputMethodHints: Qt.ImhDigitsOnly
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            Accessible.name: L10n.localizations.proxyPortLabel
            onTextEdited: block.view.persist(hostField.text, portField.text)
        }
    }
    Label {
        Layout.fillWidth: true
        text: L10n.localizations.proxyHint
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
        Look.typography: Theme.textTheme.bodySmall
    }
    Button {
        id: testButton
        objectName: "proxyTest"
        Keys.onReturnPressed: testButton.clicked()
        text: block.view && block.view.testing ? "…" : L10n.localizations.proxyTestButton
        enabled: block.view !== null && !block.view.testing
        Accessible.name: L10n.localizations.proxyTestButton
        onClicked: block.view.test(hostField.text, portField.text)
    }
    Label {
        objectName: "proxyResult"
        Layout.fillWidth: true
        visible: block.view !== null && block.view.resultMessage.length > 0
        text: block.view ? block.view.resultMessage : ""
        wrapMode: Text.Wrap
    }
}
