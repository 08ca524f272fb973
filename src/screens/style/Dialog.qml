import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The dialog: surface container low, corners 20, no tint; the title in headline small on-surface,
// the content in body medium.
T.Dialog {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth,
                            implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))

    padding: 24
    topPadding: 16
    bottomPadding: 8
    font: Theme.textTheme.bodyMedium.font

    background: Rectangle {
        implicitWidth: 312
        radius: 20
        color: Theme.colors.surfaceContainerLow
        border.width: 1
        border.color: Theme.colors.outlineVariant
    }

    header: Label {
        text: control.title
        visible: control.title.length > 0
        elide: Text.ElideRight
        wrapMode: Text.Wrap
        Look.typography: Theme.textTheme.headlineSmall
        leftPadding: 24
        rightPadding: 24
        topPadding: 24
    }

    T.Overlay.modal: Rectangle {
        color: Color.transparent(Theme.colors.scrim, 0.32)
    }

    T.Overlay.modeless: Rectangle {
        color: Color.transparent(Theme.colors.scrim, 0.12)
    }
}
