import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// How far the server-side processing of the saved entries has come: the counts of the settings
// facts and whether the processing queue works right now. Read-only.
ColumnLayout {
    id: section

    readonly property Settings facts: AppState.settings
    readonly property ProcessingQueue queue: AppState.processingQueue
    readonly property bool loaded: facts !== null && facts.hasValue && !facts.hasError

    objectName: "linkProcessingStatsSection"
    spacing: 8

    component StatRow: RowLayout {
        id: row
        property string iconName
        property string label
        property int count
        property bool alarm: false
        Layout.fillWidth: true
        spacing: 12
        AppIcon {
            iconName: row.iconName
            size: 18
            color: row.alarm ? Theme.colors.error : Theme.colors.onSurfaceVariant
        }
        Label {
            Layout.fillWidth: true
            text: row.label
            elide: Text.ElideRight
        }
        Label {
            objectName: "count"
            text: String(row.count)
            color: row.alarm ? Theme.colors.error : Theme.colors.onSurface
            Look.typography: Theme.textTheme.titleSmall
        }
    }

    // One line: a wrapped heading's height depends on its width, which the layouts around it
    // settle only after it (the rows below kept the gap of a narrow first pass).
    Label {
        objectName: "statsHeading"
        Layout.fillWidth: true
        text: L10n.localizations.settingsLinkProcessing
        Look.typography: Theme.textTheme.titleMedium
        elide: Text.ElideRight
    }
    BusyIndicator {
        objectName: "statsLoading"
        Layout.alignment: Qt.AlignHCenter
        visible: section.facts !== null && section.facts.loading && !section.facts.hasValue
        running: visible
    }
    Label {
        objectName: "statsError"
        Layout.fillWidth: true
        visible: section.facts !== null && section.facts.hasError
        text: visible ? L10n.localizations.settingsErrorLoadingStats(section.facts.errorText) : ""
        color: Theme.colors.error
        wrapMode: Text.Wrap
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: section.loaded
        spacing: 6

        StatRow {
            objectName: "statTotal"
            iconName: "hard-drive"
            label: L10n.localizations.settingsProcessingTotal
            count: section.loaded ? section.facts.total : 0
        }
        StatRow {
            objectName: "statPrivate"
            iconName: "lock"
            label: L10n.localizations.settingsProcessingPrivateNotProcessed
            count: section.loaded ? section.facts.privateNotProcessed : 0
        }
        StatRow {
            objectName: "statProcessed"
            iconName: "check"
            label: L10n.localizations.settingsProcessingProcessed
            count: section.loaded ? section.facts.processed : 0
        }
        StatRow {
            objectName: "statPending"
            iconName: "clock"
            label: L10n.localizations.settingsProcessingPending
            count: section.loaded ? section.facts.pending : 0
        }
        StatRow {
            objectName: "statFailed"
            iconName: "circle-alert"
            label: L10n.localizations.settingsProcessingFailed
            count: section.loaded ? section.facts.failed : 0
            alarm: count > 0
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "statProgress"
                Layout.fillWidth: true
                text: section.loaded ? L10n.localizations.settingsProcessingProgress(section.facts.processed,
                                                                                     section.facts.total) : ""
                elide: Text.ElideRight
                Look.typography: Theme.textTheme.bodySmall
            }
            Label {
                objectName: "statQueue"
                readonly property bool active: section.queue !== null && section.queue.processing
                text: active ? L10n.localizations.settingsProcessingActive : L10n.localizations.settingsProcessingIdle
                // The theme's outline is a border colour, too faint for text on the page (1.4:1 light, 1.7:1 dark).
                color: active ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                Look.typography: Theme.textTheme.bodySmall
            }
        }
        ProgressBar {
            objectName: "statBar"
            Layout.fillWidth: true
            value: section.loaded && section.facts.total > 0 ? section.facts.processed / section.facts.total : 0
        }
    }
}
