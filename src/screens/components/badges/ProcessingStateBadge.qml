import QtQuick
import QtQuick.Controls
import Quorvelin

// Where an entry stands in the processing pass: a dot (compact and normal cards) or a label
// (detailed cards, the detail screen), with why a pending entry waits. Nothing for any state but
// "pending", "processing" and "failed". The consent and the connection come from the screen.
Item {
    id: badge

    property string processingState: ""
    property var processingError: null
    // "dot" or "label".
    property string mode: "dot"
    property bool consentGranted: false
    property bool offline: false

    readonly property bool shown: CardRules.showsProcessingBadge(processingState)
    readonly property string reason: CardRules.pendingReason(processingState, consentGranted, offline)
    readonly property string reasonText: reason === "needsConsent" ? L10n.localizations.processingPendingNeedsConsent
                                       : reason === "offline" ? L10n.localizations.processingPendingOffline : ""
    readonly property string stateLabel: processingState === "pending" ? L10n.localizations.processingStatePending
                                       : processingState === "processing" ? L10n.localizations.processingStateProcessing
                                       : processingState === "failed" ? L10n.localizations.processingStateFailed : ""
    readonly property string tooltipText: processingState === "failed" && typeof processingError === "string" && processingError.length > 0
                                          ? L10n.localizations.processingErrorBadgeTooltip : reasonText
    readonly property color dotColor: processingState === "pending" ? Theme.colors.tertiary
                                    : processingState === "processing" ? Theme.colors.primary : Theme.colors.error
    readonly property color labelBackground: processingState === "pending" ? Theme.colors.tertiaryContainer
                                           : processingState === "processing" ? Theme.colors.primaryContainer
                                           : Theme.colors.errorContainer
    readonly property color labelColor: processingState === "pending" ? Theme.colors.onTertiaryContainer
                                      : processingState === "processing" ? Theme.colors.onPrimaryContainer : Theme.colors.error

    objectName: "processingStateBadge"
    visible: shown
    implicitWidth: shown ? row.implicitWidth : 0
    implicitHeight: shown ? row.implicitHeight : 0

    Accessible.role: Accessible.StaticText
    Accessible.name: (mode === "label" ? stateLabel : L10n.localizations.processingStateDot)
                     + (reasonText.length > 0 ? ". " + reasonText : "")

    Row {
        id: row
        spacing: 4
        Accessible.ignored: true

        Rectangle {
            objectName: "processingDot"
            visible: badge.mode !== "label"
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: badge.dotColor
        }

        Rectangle {
            objectName: "processingLabel"
            visible: badge.mode === "label"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: labelRow.implicitWidth + 12
            implicitHeight: labelRow.implicitHeight + 4
            radius: 4
            color: badge.labelBackground

            Row {
                id: labelRow
                x: 6
                y: 2
                spacing: 4
                AppIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    // No icon is loaded for a dot: it would be tinted again for every entry a list
                    // rebinds the badge to.
                    iconName: badge.mode !== "label" ? ""
                            : badge.processingState === "pending" ? "clock"
                            : badge.processingState === "processing" ? "refresh-cw" : "circle-alert"
                    size: 11
                    color: badge.labelColor
                }
                Text {
                    objectName: "processingLabelText"
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, 120)
                    elide: Text.ElideRight
                    text: badge.stateLabel
                    font.family: Theme.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    lineHeight: 1.0
                    color: badge.labelColor
                }
            }
        }

        Text {
            objectName: "processingReasonText"
            textFormat: Text.PlainText
            visible: badge.reasonText.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 110)
            elide: Text.ElideRight
            text: badge.reasonText
            font: Theme.textTheme.labelSmall.font
            color: Theme.colors.onSurfaceVariant
        }
    }

    HoverHandler {
        id: hover
        enabled: badge.tooltipText.length > 0
    }
    ToolTip.visible: hover.hovered && tooltipText.length > 0
    ToolTip.text: tooltipText
}
