import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The text input: filled with surface container high (alpha 80 of 255), corners 12, a 1 px outline
// border (primary, 2 px, while focused; the error colour when `Look.error` is set), padding 16 by
// 12. `Look.label` sits inside while the field is empty and unfocused and floats to the top
// otherwise; `placeholderText` is the hint, in on-surface variant at alpha 153.
T.TextField {
    id: control

    readonly property string label: control.Look.label
    readonly property bool error: control.Look.error
    readonly property bool labelFloats: label.length > 0 && (activeFocus || length > 0 || preeditText.length > 0)

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, hint.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    leftPadding: 16
    rightPadding: 16
    topPadding: label.length > 0 ? 24 : 12
    bottomPadding: label.length > 0 ? 8 : 12
    font: Theme.textTheme.bodyLarge.font
    color: Theme.colors.onSurface
    // The dark container tint sits too close to the field's own colour to show a selection.
    selectionColor: Theme.colors.isDark ? Theme.colors.primary : Theme.colors.primaryContainer
    selectedTextColor: Theme.colors.isDark ? Theme.colors.onPrimary : Theme.colors.onPrimaryContainer
    placeholderTextColor: Qt.rgba(Theme.colors.onSurfaceVariant.r, Theme.colors.onSurfaceVariant.g,
                                  Theme.colors.onSurfaceVariant.b, 153 / 255)
    verticalAlignment: TextInput.AlignVCenter

    Text {
        id: floatingLabel
        objectName: "textFieldLabel"
        textFormat: Text.PlainText
        x: control.leftPadding
        y: control.labelFloats ? 6 : (control.height - height) / 2
        width: control.width - control.leftPadding - control.rightPadding
        text: control.label
        visible: text.length > 0
        elide: Text.ElideRight
        font.family: Theme.fontFamily
        font.pixelSize: control.labelFloats ? 12 : Theme.textTheme.bodyLarge.font.pixelSize
        font.letterSpacing: Theme.textTheme.bodyLarge.font.letterSpacing
        color: control.error ? Theme.colors.error
                             : control.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant
        Behavior on y { NumberAnimation { duration: 150 } }
    }

    PlaceholderText {
        id: hint
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText && (control.label.length === 0 || control.labelFloats)
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: control.label.length > 0 ? 56 : 48
        radius: 12
        color: Qt.rgba(Theme.colors.surfaceContainerHigh.r, Theme.colors.surfaceContainerHigh.g,
                       Theme.colors.surfaceContainerHigh.b, 80 / 255)
        border.width: control.activeFocus ? 2 : 1
        border.color: control.error ? Theme.colors.error : control.activeFocus ? Theme.colors.primary
                                                                                : Theme.colors.outline
    }
}
