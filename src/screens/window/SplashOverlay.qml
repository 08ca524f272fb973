import QtQuick
import Quorvelin

// The start-up splash over the whole window: the brand colour, the logo growing in and settling,
// the application's name and version fading in, then the whole layer fading out. It ends once, at
// the end of its animation or after 2400 ms, whichever comes first, and lets every click through
// to the screen underneath. The root view keeps the flag that it ran.
Item {
    id: overlay

    property bool active: false
    // The animation clock, 0 to 1 over 1400 ms.
    property real t: 0
    property bool finished: false

    signal completed()

    readonly property real logoOpacity: SplashCurves.easeOut(SplashCurves.interval(t, 0, 0.16))
    readonly property real logoScale: t < 0.48
                                      ? 0.6 + 0.5 * SplashCurves.easeOutCubic(SplashCurves.interval(t, 0, 0.48))
                                      : 1.1 - 0.1 * SplashCurves.easeInOut(SplashCurves.interval(t, 0.48, 0.64))
    readonly property real textOpacity: SplashCurves.easeOut(SplashCurves.interval(t, 0.48, 0.64))
    readonly property real overlayOpacity: 1 - SplashCurves.easeIn(SplashCurves.interval(t, 0.8, 1))

    objectName: "splashOverlay"
    visible: active && !finished
    z: 1000
    opacity: overlayOpacity
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true

    function complete() {
        if (finished || !active)
            return
        finished = true
        fallback.stop()
        completed()
    }

    function begin() {
        if (!active || finished || clock.running)
            return
        clock.start()
        fallback.start()
    }

    onActiveChanged: begin()
    Component.onCompleted: begin()

    readonly property SplashFacts facts: AppState.splashFacts(overlay)

    NumberAnimation {
        id: clock
        objectName: "splashClock"
        target: overlay
        property: "t"
        from: 0
        to: 1
        duration: 1400
        onFinished: overlay.complete()
    }
    Timer {
        id: fallback
        objectName: "splashFallback"
        interval: 2400
        onTriggered: overlay.complete()
    }

    Rectangle {
        anchors.fill: parent
        color: "#2563EB"
    }

    // Centred in the room left below a 40 px top margin, 24 px kept free at either side; in a
    // window too low for it the content starts at the margin rather than under the window's top.
    Column {
        objectName: "splashContent"
        x: (parent.width - width) / 2
        y: 40 + Math.max(0, (parent.height - 40 - height) / 2)
        width: Math.max(0, Math.min(parent.width - 48, 480))
        spacing: 0

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 120
            height: 120
            opacity: overlay.logoOpacity
            scale: overlay.logoScale

            Rectangle {
                objectName: "splashLogo"
                anchors.fill: parent
                radius: 28
                color: "#FFFFFF"
                // The mark of the application's icon.
                Image {
                    objectName: "splashLogoMark"
                    anchors.centerIn: parent
                    width: 84
                    height: 84
                    sourceSize.width: 168
                    sourceSize.height: 168
                    source: "qrc:/Quorvelin/icons/quorvelin-foreground.svg"
                }
            }
        }
        Item { width: 1; height: 28 }
        Column {
            width: parent.width
            opacity: overlay.textOpacity

            Text {
                objectName: "splashTitle"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: overlay.facts ? overlay.facts.appName : ""
                color: "#FFFFFF"
                font.family: Theme.textTheme.headlineLarge.font.family
                font.pixelSize: Theme.textTheme.headlineLarge.font.pixelSize
                font.weight: Theme.textTheme.headlineLarge.font.weight
                font.letterSpacing: 1.2
                elide: Text.ElideRight
            }
            Item {
                width: parent.width
                height: 28
                Text {
                    objectName: "splashVersion"
                    textFormat: Text.PlainText
                    y: 8
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: overlay.facts && overlay.facts.versionLabel.length > 0 ? "v" + overlay.facts.versionLabel : ""
                    color: Qt.rgba(1, 1, 1, 0.88)
                    font.family: Theme.textTheme.titleLarge.font.family
                    font.pixelSize: Theme.textTheme.titleLarge.font.pixelSize
                    font.letterSpacing: 0.6
                }
            }
        }
    }
}
