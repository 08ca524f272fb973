import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The Google route of this run: the browser, or the company network with its hint.
ColumnLayout {
    objectName: "googleSignInRouteSwitch"
    spacing: 8

    AdaptiveSegmentedControl {
        objectName: "googleRouteSelector"
        Layout.alignment: Qt.AlignHCenter
        segments: [
            { value: "standard", label: L10n.localizations.authGoogleRouteStandard },
            { value: "corporate", label: L10n.localizations.authGoogleRouteCorporate }
        ]
        selectedValue: GoogleSignInRoute.corporate ? "corporate" : "standard"
        onChosen: value => GoogleSignInRoute.corporate = value === "corporate"
    }
    Label {
        objectName: "googleRouteHint"
        Layout.fillWidth: true
        visible: GoogleSignInRoute.corporate
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
        Look.typography: Theme.textTheme.bodySmall
        text: L10n.localizations.authGoogleRouteHint
    }
}
