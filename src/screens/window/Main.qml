import QtQuick
import QtQuick.Controls
import Quorvelin

// The application's window: the router's pages under the theme, or, when the start-up failed,
// the start-up failure screen. The theme's colours also go into the palette, so every control that
// the style does not draw itself follows the light or dark variant.
ApplicationWindow {
    id: window

    property bool startupFailed: false
    property string startupError
    // The coordinator of the run (messages, splash); none until the start-up has reached it.
    property AppCoordinator coordinator: null
    // The application's name; the title adds the name of the screen shown.
    property string appName
    signal retryRequested()

    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 480
    title: DesktopTexts.windowTitle(window.appName, pages.item && !window.startupFailed ? (pages.item as RouterView).screenTitle : "")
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

    // The router's pages, from the moment there is a router until the run ends.
    // It holds the keyboard focus, so keys reach the page on top before anything is clicked.
    Loader {
        id: pages
        anchors.fill: parent
        active: Navigation.router !== null
        visible: !window.startupFailed
        focus: true
        sourceComponent: RouterView {
            objectName: "routerView"
            focus: true
            router: Navigation.router
        }
    }

    // The root view's one snack bar: the messenger says what shows.
    SnackBar {
        objectName: "rootSnackBar"
        readonly property SnackBarMessenger messenger: AppState.messenger
        visible: messenger !== null && messenger.visible && !window.startupFailed
        text: messenger ? messenger.text : ""
        actionText: messenger ? messenger.actionLabel : ""
        error: messenger ? messenger.error : false
        onActionTriggered: messenger.triggerAction()
        onClosed: if (messenger && messenger.visible) messenger.dismiss()
    }
    // A bar's action that opens a page: on top of the current one.
    Connections {
        target: AppState.messenger
        function onOpenRequested(location) {
            if (Navigation.router)
                Navigation.router.push(location)
        }
    }

    // Ctrl+Q ends the program wherever the focus is, as closing the window does.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        onActivated: window.close()
    }
    // Every way of closing (Ctrl+Q, Alt+F4, the window manager's button) keeps the window while an
    // editor holds the user's input: the editor asks first, and Discard closes it after all.
    onClosing: close => close.accepted = AppState.quitGuard.mayClose()
    Connections {
        target: AppState.quitGuard
        function onCloseConfirmed() { window.close() }
    }

    // Where shared, downloaded and exported files are saved, and which file is opened.
    SaveLocationDialogHost {
        requests: AppState.saveLocationRequests
    }
    OpenLocationDialogHost {
        requests: AppState.openLocationRequests
    }

    // The run's one AI consent question: shown while the gate asks, its answer handed back (any
    // way out but Accept is a refusal).
    // Built when first asked: a run that never asks builds nothing.
    Loader {
        id: aiConsent
        active: false
        sourceComponent: AiConsentDialog {
            onAnswered: accepted => {
                if (AppState.aiConsentGate)
                    AppState.aiConsentGate.answer(accepted)
            }
        }
        onLoaded: (item as AiConsentDialog).open()
    }
    Connections {
        target: AppState.aiConsentGate
        function onConsentRequested() {
            if (aiConsent.item)
                (aiConsent.item as AiConsentDialog).open()
            else
                aiConsent.active = true
        }
    }

    SplashOverlay {
        anchors.fill: parent
        active: window.coordinator !== null && window.coordinator.splashVisible && !window.startupFailed
        onCompleted: window.coordinator.splashCompleted()
    }

    Loader {
        anchors.fill: parent
        active: window.startupFailed
        sourceComponent: StartupFailureScreen {}
        // The screen gets the window's error and hands its retries back to it.
        onLoaded: {
            const screen = item as StartupFailureScreen
            screen.errorText = Qt.binding(() => window.startupError)
            screen.retry.connect(window.retryRequested)
        }
    }
}
