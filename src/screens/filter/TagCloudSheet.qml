import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The sheet of the filter bar's tag chip: the tags in use as a cloud, one of which can be chosen
// (choosing the chosen one again drops it), and Reset All while a tag is chosen.
BottomSheet {
    id: sheet

    readonly property LinkFilterNotifier filter: AppState.linkFilter
    // Held untyped: the linter of Qt 6.4 does not see the members these list and switch classes inherit.
    readonly property var tags: AppState.tagList
    readonly property string body: !tags ? "loading"
                                  : tags.hasError ? "error"
                                  : !tags.hasValue ? "loading"
                                  : cloud.chips.chipCount === 0 ? "empty" : "cloud"

    objectName: "tagCloudSheet"
    bottomPadding: 24
    // The keys start on the cloud: its first chip rather than the close button above it.
    firstRow: cloud.firstChip

    function choose(tagId: string, selected: bool) {
        filter.setTagFilter(selected ? [] : [tagId])
        close()
    }

    ColumnLayout {
        width: parent ? parent.width : 0
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 12
            Label {
                Layout.fillWidth: true
                text: L10n.localizations.filterSectionTags
                Look.typography: Theme.textTheme.titleLarge
            }
            ToolButton {
                objectName: "tagSheetClose"
                icon.source: Theme.iconSource("x")
                text: L10n.localizations.filterTagSheetClose
                Accessible.name: text
                display: AbstractButton.IconOnly
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: sheet.close()
            }
        }

        LoadingIndicator {
            objectName: "tagSheetLoading"
            Layout.fillWidth: true
            Layout.preferredHeight: 80
            visible: sheet.body === "loading"
        }
        Label {
            objectName: "tagSheetMessage"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            visible: sheet.body === "error" || sheet.body === "empty"
            wrapMode: Text.Wrap
            color: sheet.body === "error" ? Theme.colors.error : Theme.appColors.mutedText
            text: sheet.body === "error" ? L10n.localizations.filterCouldNotLoadTags : L10n.localizations.filterNoTagsYet
        }
        TagCloudView {
            id: cloud
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(Math.max(0, count * (lineHeight + spacing) - spacing),
                                             sheet.parent ? sheet.parent.height * 0.6 : 400)
            visible: sheet.body === "cloud"
            // Worked out only while the sheet shows.
            tags: sheet.visible ? sheet.tags : null
            selectedIds: sheet.filter ? sheet.filter.tagIds : []
            usedOnly: true
            showCount: true
            onPicked: (tagId, selected) => sheet.choose(tagId, selected)
        }
        Button {
            objectName: "tagSheetReset"
            Layout.alignment: Qt.AlignHCenter
            visible: sheet.filter !== null && sheet.filter.tagIds.length > 0
            flat: true
            text: L10n.localizations.filterResetAll
            onClicked: {
                sheet.filter.setTagFilter([])
                sheet.close()
            }
        }
    }
}
