import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Quorvelin

// The multi-line text input, styled as the text field (`Look.error` included).
T.TextArea {
    id: control

    readonly property bool error: control.Look.error

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            hint.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             hint.implicitHeight + topPadding + bottomPadding)

    leftPadding: 16
    rightPadding: 16
    topPadding: 12
    bottomPadding: 12
    font: Theme.textTheme.bodyLarge.font
    color: Theme.colors.onSurface
    // The dark container tint sits too close to the field's own colour to show a selection.
    selectionColor: Theme.colors.isDark ? Theme.colors.primary : Theme.colors.primaryContainer
    selectedTextColor: Theme.colors.isDark ? Theme.colors.onPrimary : Theme.colors.onPrimaryContainer
    placeholderTextColor: Qt.rgba(Theme.colors.onSurfaceVariant.r, Theme.colors.onSurfaceVariant.g,
                                  Theme.colors.onSurfaceVariant.b, 153 / 255)
    wrapMode: TextEdit.Wrap

    // Tab and Shift+Tab move on to the next control, as in a single-line field, instead of
    // typing a tab character the keyboard could not leave again.
    // (Shift+Tab may also come as Tab with Shift held: backwards as well.)
    Keys.onTabPressed: event => {
        const forward = (event.modifiers & Qt.ShiftModifier) === 0
        const next = control.nextItemInFocusChain(forward)
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }
    Keys.onBacktabPressed: event => {
        const previous = control.nextItemInFocusChain(false)
        if (previous)
            previous.forceActiveFocus(Qt.BacktabFocusReason)
        event.accepted = true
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
        visible: !control.length && !control.preeditText
        elide: Text.ElideRight
        renderType: control.renderType
    }

    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 96
        radius: 12
        color: Qt.rgba(Theme.colors.surfaceContainerHigh.r, Theme.colors.surfaceContainerHigh.g,
                       Theme.colors.surfaceContainerHigh.b, 80 / 255)
        border.width: control.activeFocus ? 2 : 1
        border.color: control.error ? Theme.colors.error : control.activeFocus ? Theme.colors.primary
                                                                                : Theme.colors.outline
    }
}
