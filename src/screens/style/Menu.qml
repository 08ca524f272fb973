import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The pop-up menu: surface container low (set off from the page), corners 8, a hairline border.
T.Menu {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    margins: 8
    padding: 0
    topPadding: 8
    bottomPadding: 8
    overlap: 1
    font: Theme.textTheme.bodyLarge.font

    delegate: MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window
                        ? contentHeight + control.topPadding + control.bottomPadding > Window.window.height
                        : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: 8
        color: Theme.colors.surfaceContainerLow
        border.width: 1
        border.color: Theme.colors.outlineVariant
    }

    T.Overlay.modal: Rectangle {
        color: Color.transparent(Theme.colors.scrim, 0.32)
    }

    T.Overlay.modeless: Rectangle {
        color: "transparent"
    }
}
