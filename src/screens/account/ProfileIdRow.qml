import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// One identifier support may ask for: its label, the value in monospace on one line, a copy button.
RowLayout {
    id: row

    property string label
    property string value
    property AccountActions actions

    Layout.fillWidth: true
    spacing: 8

    Label {
        Layout.preferredWidth: 80
        text: row.label
        elide: Text.ElideRight
        color: Theme.colors.onSurfaceVariant
    }
    Label {
        objectName: "idValue"
        Layout.fillWidth: true
        text: row.value
        font.family: "JetBrains Mono"
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    ToolButton {
        objectName: "idCopy"
        icon.source: Theme.iconSource("copy")
        text: L10n.localizations.profileIdCopied
        display: AbstractButton.IconOnly
        ToolTip.visible: hovered
        ToolTip.text: L10n.localizations.profileIdCopied
        onClicked: {
            if (row.actions)
                row.actions.copyText(row.value)
            if (AppState.messenger)
                AppState.messenger.showText(L10n.localizations.profileIdCopied)
        }
    }
}
