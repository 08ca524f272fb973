import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// Below the hero: thumbnail, title and address, summary, the actions, notices, tags, the privacy
// block, the file, the extracted links, the processing state and the content.
ColumnLayout {
    id: body

    required property LinkDetailView view

    signal openRequested()
    signal editRequested()
    signal deleteRequested()
    signal shareRequested()
    signal reProcessRequested()
    signal addressActivated(string url, bool copyOtherwise)

    readonly property var entry: view.entry
    readonly property bool hasDescription: (entry.description || "").length > 0
    // Read again with each new entry.
    readonly property string placeholder: entry ? view.placeholderText(L10n.localizations) : ""

    spacing: 0

    LinkImageThumbnail {
        Layout.bottomMargin: 16
        visible: body.view.thumbnailSource.length > 0
        source: body.view.thumbnailSource
        spaceWidth: body.width
        semanticLabel: L10n.localizations.homeContextMenuOpen
        onClicked: body.openRequested()
    }

    RowLayout {
        Layout.bottomMargin: 16
        visible: body.view.mode !== LinkDetailView.Link
        spacing: 12
        DetailTypeBadge {
            info: body.view.badge
        }
        DetailTimestamps {
            Layout.fillWidth: true
            created: body.view.createdText
            updated: body.view.updatedText
        }
    }

    // Title and address.
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            spacing: 6
            FaviconWidget {
                link: body.entry
                size: 40
            }
            AppIcon {
                objectName: "detailPrivateKey"
                Layout.alignment: Qt.AlignHCenter
                visible: body.entry.isPrivate === true
                iconName: "key-round"
                size: 18
                color: Theme.colors.error
                Accessible.name: L10n.localizations.privateLinkIconSemanticLabel
            }
        }
        // The texts are given their width (never asked for theirs): a wrapped title inside nested
        // layouts kept the height it had at a passing narrow width (one word a line) after the
        // language changed, which pushed the address line out of sight.
        Item {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            implicitHeight: titleColumn.implicitHeight
            Column {
                id: titleColumn
                width: parent.width
                spacing: 4
                Label {
                    objectName: "detailTranslatedFrom"
                    width: parent.width
                    readonly property string shownText: body.view.translationShown ? body.view.translatedFromText(L10n.localizations) : ""
                    visible: shownText.length > 0
                    text: shownText
                    color: Theme.colors.primary
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "detailTitle"
                    width: parent.width
                    // A title made from the address is shown as the address; it wraps whole.
                    text: CardRules.titleText(body.entry.title || "", body.entry.url || "")
                    font.family: "Newsreader"
                    font.pixelSize: 22
                    font.weight: Font.Medium
                    lineHeight: 1.2
                    wrapMode: Text.Wrap
                    color: body.view.titleInvalid ? Theme.colors.error : Theme.colors.onSurface
                }
                Item {
                    objectName: "detailAddressLine"
                    width: parent.width
                    height: visible ? addressText.implicitHeight : 0
                    visible: body.view.addressText.length > 0
                    AppIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        iconName: body.view.addressIcon
                        size: 12
                        color: Theme.colors.primary
                    }
                    Label {
                        id: addressText
                        objectName: "detailAddress"
                        x: 12 + 6
                        width: parent.width - x
                        anchors.verticalCenter: parent.verticalCenter
                        // Cut to fit in its path or user info, never in its host; a host too wide
                        // for the line wraps whole, and one too long for its lines loses its
                        // leading labels, never its end.
                        text: CardRules.fitAddress(body.view.addressText, font, width, maximumLineCount)
                        elide: Text.ElideRight
                        wrapMode: Text.WrapAnywhere
                        maximumLineCount: 6
                        font.family: "JetBrains Mono"
                        font.pixelSize: 12
                        color: Theme.colors.primary
                    }
                }
            }
        }
    }

    DetailTextSection {
        Layout.fillWidth: true
        Layout.topMargin: 20
        visible: (body.entry.contentSummary || "").length > 0
        bodyName: "detailSummary"
        label: L10n.localizations.detailSummaryLabel
        text: body.entry.contentSummary || ""
        markdown: body.view.summaryMarkdown
        onLinkActivated: link => body.addressActivated(link, false)
    }

    // The actions bar.
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 16
        spacing: 10
        Button {
            objectName: "detailOpen"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            visible: body.view.showOpen
            text: body.view.openLabel
            icon.source: Theme.iconSource(body.view.openIcon)
            highlighted: true
            onClicked: body.openRequested()
        }
        OutlinedButton {
            objectName: "detailEdit"
            Layout.fillWidth: true
            Layout.preferredHeight: 44
            visible: body.view.canWrite || !body.view.isTeamLink
            text: "Edit"
            icon.source: Theme.iconSource("pencil")
            onClicked: body.editRequested()
        }
        OutlinedButton {
            objectName: "detailDelete"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            visible: body.view.canWrite || !body.view.isTeamLink
            icon.source: Theme.iconSource("trash-2")
            icon.color: Theme.colors.error
            Accessible.name: L10n.localizations.dialogDelete
            ToolTip.text: L10n.localizations.dialogDelete
            ToolTip.visible: hovered
            onClicked: body.deleteRequested()
        }
    }

    ContentAccessNotice {
        Layout.fillWidth: true
        Layout.topMargin: 12
        message: body.entry ? body.view.accessNoticeText(L10n.localizations) : ""
    }

    // Tags, the most used first. A list builds the chips in view only, from a model that makes a
    // chip's label when it is shown: an entry may carry a hundred thousand tags.
    ListView {
        id: tagStrip
        objectName: "detailTags"
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.preferredHeight: 26
        visible: count > 0
        orientation: ListView.Horizontal
        spacing: 6
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ListScroller {
            target: tagStrip
            horizontal: true
        }
        model: body.view.tagChips
        delegate: Rectangle {
            id: chip
            required property int index
            required property string label
            required property bool highlighted
            objectName: "detailTag"
            height: 26
            width: chipText.implicitWidth + 20
            radius: 6
            color: highlighted ? Theme.colors.primary : Theme.appColors.tagBackground
            Label {
                id: chipText
                objectName: "detailTagLabel"
                anchors.centerIn: parent
                text: chip.label
                font.pixelSize: 12
                font.weight: chip.highlighted ? Font.DemiBold : Font.Medium
                color: chip.highlighted ? Theme.colors.onPrimary : Theme.appColors.tagForeground
            }
        }
    }

    // The privacy block.
    ColumnLayout {
        objectName: "detailPrivacy"
        Layout.fillWidth: true
        Layout.topMargin: 16
        visible: body.entry.isPrivate === true
        spacing: 4
        DetailSectionLabel {
            text: L10n.localizations.detailPrivateLinkMetaLabel
        }
        RowLayout {
            spacing: 8
            AppIcon {
                Layout.alignment: Qt.AlignTop
                iconName: "key-round"
                size: 14
                color: Theme.colors.error
            }
            ColumnLayout {
                spacing: 2
                Label {
                    objectName: "detailPrivateTitle"
                    text: body.view.privateTitleText(L10n.localizations, body.view.mode)
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Label {
                    visible: body.view.mode === LinkDetailView.Link
                    text: L10n.localizations.privateLinkNoAiHelper
                    font.pixelSize: 12
                    color: Theme.appColors.mutedText
                }
                RowLayout {
                    visible: body.view.mode !== LinkDetailView.Link
                    spacing: 8
                    Button {
                        objectName: "detailPrivateShare"
                        flat: true
                        text: L10n.localizations.actionShareFile
                        onClicked: body.shareRequested()
                    }
                    Button {
                        objectName: "detailPrivateSummarize"
                        flat: true
                        text: L10n.localizations.actionSummarize
                        onClicked: body.reProcessRequested()
                    }
                }
            }
        }
    }

    // The document's file.
    Rectangle {
        objectName: "detailFileInfo"
        Layout.fillWidth: true
        Layout.topMargin: 16
        visible: body.view.mode === LinkDetailView.Document && body.view.fileName.length > 0
        implicitHeight: fileRow.implicitHeight + 24
        radius: 10
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            id: fileRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            AppIcon {
                iconName: body.view.fileIcon
                size: 28
                color: Theme.colors.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "detailFileName"
                    Layout.fillWidth: true
                    text: body.view.fileName
                    elide: Text.ElideRight
                    font.family: "JetBrains Mono"
                    font.pixelSize: 12
                }
                Label {
                    objectName: "detailFileSize"
                    visible: text.length > 0
                    text: body.view.fileInfoText
                    font.pixelSize: 11
                    color: Theme.appColors.mutedText
                }
            }
        }
    }

    // Links found in the content.
    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 20
        visible: body.view.extractedLinks.length > 0
        spacing: 10
        DetailSectionLabel {
            text: L10n.localizations.detailExtractedUrlsLabel
        }
        Flickable {
            id: urlStrip
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            contentWidth: urlRow.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            ListScroller {
                target: urlStrip
                horizontal: true
            }
            Row {
                id: urlRow
                spacing: 6
                Repeater {
                    model: body.view.extractedLinks
                    // A badge only knows its own address; the body hears of a tap through `activated`.
                    onItemAdded: (index, item) => item.activated.connect(body.addressActivated)
                    delegate: AbstractButton {
                        id: urlBadge
                        required property var modelData
                        signal activated(string url, bool copyOtherwise)
                        objectName: "detailExtractedUrl"
                        height: 26
                        leftPadding: 10
                        rightPadding: 10
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        Accessible.name: modelData.label
                        Keys.onReturnPressed: urlBadge.clicked()
                        Keys.onEnterPressed: urlBadge.clicked()
                        onClicked: urlBadge.activated(urlBadge.modelData.url, true)
                        background: Rectangle {
                            radius: 13
                            color: Theme.colors.surfaceContainerHigh
                            border.width: urlBadge.visualFocus ? 2 : 1
                            border.color: urlBadge.visualFocus ? Theme.colors.primary : Theme.colors.outlineVariant
                        }
                        contentItem: Row {
                            spacing: 4
                            AppIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                iconName: urlBadge.modelData.icon
                                size: 12
                                color: Theme.colors.primary
                            }
                            Label {
                                objectName: "detailExtractedUrlLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                // No wider than the strip: a longer host loses its leading labels.
                                text: CardRules.fitHost(urlBadge.modelData.label, font,
                                                        urlStrip.width - urlBadge.leftPadding - urlBadge.rightPadding - 16)
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
    }

    ProcessingStateBadge {
        Layout.topMargin: 20
        mode: "label"
        processingState: body.entry.aiProcessingState || ""
        processingError: body.entry.aiProcessingError || null
        consentGranted: AppState.aiConsent !== null && AppState.aiConsent.granted
        offline: AppState.offline
    }

    // The content, or why there is none yet.
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 20
        visible: body.hasDescription || body.placeholder.length > 0
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }
    DetailTextSection {
        Layout.fillWidth: true
        Layout.topMargin: 20
        visible: body.hasDescription || body.placeholder.length > 0
        bodyName: body.hasDescription ? "detailContent" : "detailContentPlaceholder"
        label: L10n.localizations.detailDescriptionLabel
        text: body.hasDescription ? body.entry.description : body.placeholder
        markdown: body.hasDescription && body.view.summaryMarkdown
        lineHeight: body.hasDescription ? 1.5 : 1.4
        onLinkActivated: link => body.addressActivated(link, false)
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 20
        Layout.bottomMargin: 40
        implicitHeight: 1
        color: Theme.colors.outlineVariant
    }
}
