import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Confirms here a pairing another device started: its session id (from the address when it came
// with one) and the nine digits it shows. The keypad opens after 10 s.
Page {
    id: screen

    property routeMatch route
    readonly property string sessionQuery: queryValue(route.query, "session")
    readonly property DevicePairingController pairing: AppState.devicePairing(screen)

    objectName: "devicePairingScreen"

    // The query parameter's value, empty when it is missing.
    function queryValue(query, key: string): string {
        const value = query ? query[key] : undefined
        return value !== undefined && value !== null ? String(value) : ""
    }
    function close() {
        const router = Navigation.router
        if (router && router.canPop)
            router.pop()
    }
    function showText(text: string) {
        if (AppState.messenger)
            AppState.messenger.showText(text)
    }

    onSessionQueryChanged: if (sessionQuery.length > 0 && sessionField.text.length === 0) sessionField.text = sessionQuery
    Component.onCompleted: if (sessionQuery.length > 0 && sessionField.text.length === 0) sessionField.text = sessionQuery

    Connections {
        target: screen.pairing
        function onPaired() {
            screen.showText(L10n.localizations.devicePairingSuccess)
            screen.close()
        }
        function onInvalid() { screen.showText(L10n.localizations.devicePairingInvalidCode) }
        function onFailed(retryAfterSeconds: int, message: string) {
            screen.showText(retryAfterSeconds >= 0 ? L10n.localizations.devicePairingCooldownWait(retryAfterSeconds)
                                                   : message)
        }
    }

    header: AppBar {
        title: L10n.localizations.devicePairingTitle
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 48, 420)
            x: (scroller.width - width) / 2
            y: 24
            spacing: 16

            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.localizations.devicePairingSessionHint
            }
            TextField {
                id: sessionField
                objectName: "pairingSessionId"
                Layout.fillWidth: true
                readOnly: screen.sessionQuery.length > 0
                Look.label: L10n.localizations.devicePairingSessionIdLabel
                Accessible.name: L10n.localizations.devicePairingSessionIdLabel
            }
            BusyIndicator {
                objectName: "pairingWaiting"
                Layout.alignment: Qt.AlignHCenter
                visible: screen.pairing !== null && !screen.pairing.ready
                running: visible
            }
            ColumnLayout {
                objectName: "pairingEntry"
                Layout.fillWidth: true
                visible: screen.pairing !== null && screen.pairing.ready
                spacing: 16

                Label {
                    objectName: "pairingCode"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    horizontalAlignment: Text.AlignHCenter
                    text: screen.pairing ? screen.pairing.display : ""
                    font.pixelSize: 32
                    font.family: "JetBrains Mono"
                }
                PairingKeypadWidget {
                    Layout.alignment: Qt.AlignHCenter
                    keysEnabled: screen.pairing !== null && screen.pairing.canEnterDigit
                    onDigitPressed: digit => screen.pairing.digit(digit)
                }
                RowLayout {
                    Layout.fillWidth: true
                    OutlinedButton {
                        objectName: "pairingBackspace"
                        text: "⌫"
                        enabled: screen.pairing !== null && screen.pairing.canBackspace
                        onClicked: screen.pairing.backspace()
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "pairingVerify"
                        enabled: screen.pairing !== null && screen.pairing.canVerify
                        text: screen.pairing !== null && screen.pairing.busy ? "" : L10n.localizations.devicePairingVerify
                        Accessible.name: L10n.localizations.devicePairingVerify
                        onClicked: screen.pairing.submit(sessionField.text)
                        BusyIndicator {
                            objectName: "pairingBusy"
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            visible: screen.pairing !== null && screen.pairing.busy
                            running: visible
                        }
                    }
                }
            }
        }
    }
}
