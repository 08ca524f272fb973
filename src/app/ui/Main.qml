import QtQuick
import Quorvelin

// The application's window: the router's pages under the theme, or, when the start-up failed,
// the start-up failure screen. The theme's colours also go into the palette, so every control that
// the style does not draw itself follows the light or dark variant.
ApplicationWindow {
    id: window

    property bool startupFailed: false
    property string startupError
    signal retryRequested()

    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480
    color: Theme.colors.surface
    font: Theme.textTheme.bodyMedium.font

    palette.window: Theme.colors.surface
    palette.windowText: Theme.colors.onSurface
    palette.base: Theme.colors.surfaceContainerLow
    palette.alternateBase: Theme.colors.surfaceContainerHigh
    palette.text: Theme.colors.onSurface
    palette.button: Theme.colors.surfaceContainerHigh
    palette.buttonText: Theme.colors.onSurface
    palette.highlight: Theme.colors.primary
    palette.highlightedText: Theme.colors.onPrimary
    palette.placeholderText: Theme.colors.onSurfaceVariant
    palette.light: Theme.colors.surfaceContainerHighest
    palette.midlight: Theme.colors.surfaceContainerHigh
    palette.mid: Theme.colors.outline
    palette.dark: Theme.colors.onSurfaceVariant
    palette.shadow: Theme.colors.shadow
    palette.toolTipBase: Theme.colors.inverseSurface
    palette.toolTipText: Theme.colors.onInverseSurface
    palette.link: Theme.colors.primary

    RouterView {
        objectName: "routerView"
        anchors.fill: parent
        visible: !window.startupFailed
        router: Navigation.router
    }

    Loader {
        anchors.fill: parent
        active: window.startupFailed
        sourceComponent: StartupFailureScreen {
            errorText: window.startupError
            onRetry: window.retryRequested()
        }
    }
}
