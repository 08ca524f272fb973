import QtQuick
import QtQuick.Controls
import Quorvelin

// The connectivity dot of the home bar: green online, grey offline (also before anything is
// known). `online` is the latest known value, or null.
Rectangle {
    id: dot

    property var online: null

    readonly property bool isOnline: online === true
    readonly property string label: isOnline ? L10n.localizations.connectivityOnline
                                             : L10n.localizations.connectivityOffline
    // The tool tip says the same as the accessible name.
    readonly property string tooltipText: label

    objectName: "connectivityIndicator"
    implicitWidth: 10
    implicitHeight: 10
    radius: 5
    color: isOnline ? Theme.appColors.success : Theme.appColors.inactive

    Accessible.role: Accessible.Indicator
    Accessible.name: label

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: tooltipText
}
