import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The Google route of this run: the browser, or the company network with its hint.
ColumnLayout {
    id: routeSwitch

    // The room the shown hint takes below the selector: a page that centres its content leaves
    // it out, so the selector stays where it is when the hint comes and goes.
    readonly property real hintRoom: hint.visible ? hint.height + spacing : 0

    objectName: "googleSignInRouteSwitch"
    spacing: 8
    // As wide as its page gives it, with the hint hidden too: a layout of fixed-width children
    // would otherwise keep to the selector's width, at the page's left edge, and widen (moving the
    // centred selector across) only when the hint shows.
    Layout.maximumWidth: Infinity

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
        id: hint
        objectName: "googleRouteHint"
        Layout.fillWidth: true
        visible: routeSwitch.corporate
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
        Look.typography: Theme.textTheme.bodySmall
        text: L10n.localizations.authGoogleRouteHint
    }
}
