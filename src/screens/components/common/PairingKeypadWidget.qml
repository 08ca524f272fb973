import QtQuick
import QtQuick.Controls
import Quorvelin

// The digit keypad of device pairing: 1 to 9 in three rows (no 0), tonal buttons of at least
// 56 px; nothing is reported while it is disabled.
Grid {
    id: keypad

    property bool keysEnabled: true
    property real cellSize: 64

    signal digitPressed(int digit)

    objectName: "pairingKeypad"
    columns: 3
    rowSpacing: 8
    columnSpacing: 8
    Accessible.role: Accessible.Grouping
    Accessible.name: "Pairing keypad"

    Repeater {
        model: 9
        // The linter of Qt 6.4 cannot see this file's ids inside a delegate; the delegate is made in
        // this file's context, where they resolve.
        // qmllint disable unqualified
        Button {
            required property int index
            objectName: "pairingKey" + (index + 1)
            width: Math.max(56, keypad.cellSize)
            height: width
            text: String(index + 1)
            enabled: keypad.keysEnabled
            font: Theme.textTheme.titleLarge.font
            Look.accent: Theme.colors.secondaryContainer
            Look.foreground: Theme.colors.onSecondaryContainer
            onClicked: keypad.digitPressed(index + 1)
        }
        // qmllint enable unqualified
    }
}
