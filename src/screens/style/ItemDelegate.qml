import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The list row: corners 8, padding 16 by 4 (at least 8 above and below the text), the title in
// body large on-surface and an optional second line (`Look.subtitle`) in body medium on-surface
// variant.
T.ItemDelegate {
    id: control

    readonly property string subtitle: control.Look.subtitle

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    spacing: 16
    font: Theme.textTheme.bodyLarge.font
    icon.width: 24
    icon.height: 24
    icon.color: Theme.colors.onSurfaceVariant

    // Enter and Return press a focused row as Space does. A row that takes those keys itself
    // (its own Keys.onReturnPressed) keeps them: the specific handler runs first and accepts.
    Keys.onPressed: event => {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier && !event.isAutoRepeat) {
            event.accepted = true
            if (control.checkable)
                control.toggle()
            control.clicked()
        }
    }

    contentItem: RowLayout {
        spacing: control.spacing
        IconImage {
            visible: String(control.icon.source).length > 0
            source: control.icon.source
            sourceSize.width: control.icon.width
            sourceSize.height: control.icon.height
            color: control.icon.color
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: control.text
                font: control.font
                color: Theme.colors.onSurface
                elide: Text.ElideRight
                opacity: control.enabled ? 1 : 0.38
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: control.subtitle.length > 0
                text: control.subtitle
                font: Theme.textTheme.bodyMedium.font
                color: Theme.colors.onSurfaceVariant
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                opacity: control.enabled ? 1 : 0.38
            }
        }
    }

    // The keyboard focus: a ring in primary, plain enough to find in light and dark; the state's
    // shade fills the shape beneath it.
    background: Rectangle {
        implicitHeight: 48
        radius: 8
        color: "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.colors.primary

        Rectangle {
            anchors.fill: parent
            radius: 8
            z: -1
            color: control.highlighted ? Theme.colors.primaryContainer : Theme.colors.onSurface
            opacity: control.highlighted ? 1 : control.down ? 0.12 : (control.hovered || control.visualFocus) ? 0.08 : 0
        }
    }
}
