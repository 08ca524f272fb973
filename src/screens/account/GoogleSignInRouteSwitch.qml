import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The Google route of this run: the browser, or the company network with its hint.
ColumnLayout {
    id: routeSwitch
    objectName: "googleSignInRouteSwitch"
    spacing: 8

    // The sign-in whose route this chooses.
    required property SignInController flow
    readonly property bool corporate: routeSwitch.flow !== null && routeSwitch.flow.corporateNetwork

    AdaptiveSegmentedControl {
        objectName: "googleRouteSelector"
        Layout.alignment: Qt.AlignHCenter
        segments: [
            { value: "standard", label: L10n.localizations.authGoogleRouteStandard },
            { value: "corporate", label: L10n.localizations.authGoogleRouteCorporate }
        ]
        selectedValue: routeSwitch.corporate ? "corporate" : "standard"
        onChosen: value => {
            if (routeSwitch.flow !== null)
                routeSwitch.flow.corporateNetwork = value === "corporate"
        }
    }
    Label {
        objectName: "googleRouteHint"
        Layout.fillWidth: true
        visible: routeSwitch.corporate
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
        Look.typography: Theme.textTheme.bodySmall
        text: L10n.localizations.authGoogleRouteHint
    }
}
