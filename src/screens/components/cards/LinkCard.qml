import QtQuick
import Quorvelin

// One entry of the home list in the layout of the view mode: compact (title and a meta line),
// normal (title, address and age, category and tags on one line) or detailed (a picture or
// document banner on top, the tags wrapped). The card holds nothing of its own: it shows the row
// it is given and reports taps and long presses.
Item {
    id: card

    // The link row (the list model's roles, or linkToVariantMap of an entry).
    property var link: ({})
    // 0 compact, 1 normal, 2 detailed (ViewMode).
    property int viewMode: 1
    property string categoryName: ""
    // Initials of the team member who saved the link (team workspaces only).
    property string saverInitials: ""
    // Whether a long press does anything (the list gives an action, or none).
    property bool longPressEnabled: false
    // What the pending processing badge says why it waits.
    property bool consentGranted: false
    property bool offline: false

    signal tapped()
    // At the global position where the press went down.
    signal longPressed(point globalPosition)
    // The Menu key or Shift+F10 on the focused card: its context menu, hanging from the card.
    signal contextMenuRequested(point globalPosition)

    readonly property bool compact: viewMode === 0
    readonly property bool detailed: viewMode === 2
    readonly property string listTitle: link.title || ""
    readonly property string sourceType: link.sourceType || ""
    readonly property string url: link.url || ""
    readonly property var tags: link.tags || []
    // Every tag of the entry; `tags` may hold the first ones only.
    readonly property int tagCount: link.tagCount !== undefined ? link.tagCount : tags.length
    readonly property bool fileCapture: CardRules.isFileCapture(sourceType)
    readonly property bool invalidLink: CardRules.hasInvalidLinkTag(tags)
    readonly property string fileName: fileCapture ? CardRules.fileRowFilename(link.localMediaPath || "",
                                                                               link.remoteMediaPath || "",
                                                                               link.storedTitle || listTitle) : ""
    readonly property string ageText: link.createdAt ? CardRules.relativeDate(link.createdAt, L10n.localizations) : ""
    readonly property bool syncBlocked: typeof link.syncBlockedReason === "string"
    // Whether the normal or detailed layout shows its category and tag line.
    readonly property bool tagLine: !compact && (categoryName.length > 0 || tags.length > 0)
    readonly property string headerKind: !detailed ? ""
                                       : CardRules.isDocumentType(sourceType) ? "document"
                                       : (link.localMediaPath || "").length > 0 ? "thumbnail" : ""

    objectName: "linkCard"
    implicitWidth: 360
    implicitHeight: background.height + 8
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: link.isPrivate === true && fileCapture
                     ? listTitle + ". " + L10n.localizations.privateNotSentToAi : listTitle
    Accessible.onPressAction: card.tapped()
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            card.tapped()
            event.accepted = true
        } else if (event.key === Qt.Key_Menu
                   || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            // Under the card's start, where a pointer's menu would hang from: the card's middle is
            // the window's middle, away from the entry the menu acts on.
            card.contextMenuRequested(card.mapToGlobal(background.x + 16, background.y + background.height))
            event.accepted = true
        }
    }

    // The card: 16 in from the sides, 4 above and below, corners 12, flat with a faint border.
    Rectangle {
        id: background
        x: 16
        y: 4
        width: card.width - 32
        height: header.height + body.implicitHeight + 24
        radius: 12
        color: Theme.colors.surfaceContainerLow
        border.width: card.activeFocus ? 2 : 1
        border.color: card.activeFocus ? Theme.colors.primary : Theme.colors.outlineVariant

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: mouse.pressed ? 0.08 : mouse.containsMouse ? 0.04 : 0
        }

        Loader {
            id: header
            objectName: "linkCardHeader"
            x: 1
            y: 1
            width: parent.width - 2
            height: card.headerKind.length > 0 ? 100 : 0
            active: card.headerKind.length > 0
            sourceComponent: card.headerKind === "document" ? documentBanner
                           : card.headerKind === "thumbnail" ? thumbnail : null
            // The loaded header reads the card through bindings set here: the components below
            // cannot name the card themselves. Told apart by what was loaded, not by the kind: when
            // the kind changes, `active` and `sourceComponent` follow it one after the other, so
            // the kind may already name the other header while this one loads.
            onLoaded: {
                const banner = item as LinkCardDocumentBanner
                if (banner) {
                    banner.sourceType = Qt.binding(() => card.sourceType)
                    return
                }
                const thumb = item as LinkCardThumbnail
                if (thumb) {
                    thumb.storedPath = Qt.binding(() => card.link.localMediaPath || "")
                    thumb.accessibleName = Qt.binding(
                        () => L10n.localizations.linkCardThumbnailSemanticLabel(card.listTitle))
                }
            }
        }

        Row {
            id: body
            x: 12
            y: header.height + 12
            width: parent.width - 24
            spacing: 10

            FaviconWidget {
                id: favicon
                link: card.link
                size: 32
                // Normal and detailed cards set it a little lower than the title.
                y: card.compact ? 0 : 2
            }

            Column {
                id: content
                width: body.width - favicon.width - body.spacing

                // Title line: the list title (red for an invalid link) and the status group.
                Item {
                    width: parent.width
                    height: Math.max(titleText.implicitHeight, statusSlot.height)

                    Text {
                        id: titleText
                        objectName: "linkCardTitle"
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, parent.width - statusSlot.width - (card.detailed ? 10 : 8))
                        // A title made from the address is shown as the address: its host's end stays.
                        text: CardRules.fitTitle(card.listTitle, card.url, font, width)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.textTheme.titleSmall.font.pixelSize
                        font.weight: card.viewMode === 1 ? Font.DemiBold : Theme.textTheme.titleSmall.font.weight
                        color: card.invalidLink ? Theme.colors.error : Theme.colors.onSurface
                    }
                    // The marks take the width they need and the title the rest; only a line
                    // narrower than the marks themselves cuts them.
                    Item {
                        id: statusSlot
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(status.implicitWidth, parent.width)
                        height: status.implicitHeight
                        clip: status.implicitWidth > width
                        LinkCardStatusGroup {
                            id: status
                            anchors.right: parent.right
                            link: card.link
                            labelMode: card.detailed
                            saverInitials: card.saverInitials
                            consentGranted: card.consentGranted
                            offline: card.offline
                        }
                    }
                }

                // Why the entry cannot be synced.
                Text {
                    objectName: "linkCardSyncBlocked"
                    textFormat: Text.PlainText
                    visible: card.syncBlocked
                    width: parent.width
                    topPadding: 2
                    text: !card.syncBlocked ? "" : card.link.syncBlockedReason.length > 0
                                                   ? card.link.syncBlockedReason
                                                   : L10n.localizations.linkSyncBlockedPolicy
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.textTheme.labelSmall.font.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.colors.error
                }

                Item { width: 1; height: card.compact ? 2 : 4 }

                // Compact: domain or file name · category · first tag, then the age.
                Item {
                    visible: card.compact
                    width: parent.width
                    height: visible ? ageCompact.implicitHeight : 0
                    Text {
                        id: meta
                        objectName: "linkCardMeta"
                        textFormat: Text.PlainText
                        width: parent.width - ageCompact.width - 4
                        // A domain too long for the line loses its leading labels, never its end.
                        text: card.compact ? CardRules.fitCompactMeta(card.sourceType, card.url, card.fileName,
                                                                      card.categoryName, card.tags, font, width) : ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        font.weight: Theme.textTheme.labelSmall.font.weight
                        color: Theme.appColors.mutedText
                    }
                    Text {
                        id: ageCompact
                        objectName: "linkCardAgeCompact"
                        textFormat: Text.PlainText
                        anchors.right: parent.right
                        // Set only in its layout: a hidden text is still laid out again at every change.
                        text: card.compact ? card.ageText : ""
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.colors.onSurface
                    }
                }

                // Normal and detailed: the address (or file name) and the age.
                Item {
                    visible: !card.compact
                    width: parent.width
                    height: visible ? Math.max(address.implicitHeight, age.implicitHeight) : 0
                    Text {
                        id: address
                        objectName: "linkCardAddress"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - age.width - 8
                        visible: text.length > 0
                        textFormat: Text.PlainText
                        // An address is cut to fit in its path or user info, never in its host;
                        // a host too wide for the line wraps whole over the lines it may take, and
                        // one too long even for those loses its leading labels, never its end.
                        text: card.compact ? "" : card.fileCapture ? card.fileName
                            : CardRules.fitAddress(CardRules.addressText(card.url), font, width, maximumLineCount)
                        elide: Text.ElideRight
                        wrapMode: card.fileCapture ? Text.NoWrap : Text.WrapAnywhere
                        maximumLineCount: card.fileCapture ? 1 : 6
                        font.family: card.fileCapture ? Theme.fontFamily : "JetBrains Mono"
                        font.pixelSize: card.fileCapture ? Theme.textTheme.labelSmall.font.pixelSize : 10
                        font.weight: card.fileCapture ? Theme.textTheme.labelSmall.font.weight : Font.Normal
                        color: card.fileCapture ? Theme.colors.onSurfaceVariant : Theme.colors.primary
                    }
                    Text {
                        id: age
                        objectName: "linkCardAge"
                        textFormat: Text.PlainText
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.compact ? "" : card.ageText
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.colors.onSurface
                    }
                }

                Item {
                    width: 1
                    height: 4
                    visible: card.tagLine
                }
                // Loaded for the layout, not for the entry: a list that reuses its cards would
                // otherwise build and drop the row whenever an entry without tags comes along.
                Loader {
                    width: parent.width
                    active: !card.compact
                    visible: card.tagLine
                    sourceComponent: card.detailed ? tagFlow : tagRow
                    onLoaded: {
                        if (card.detailed) {
                            const flow = item as LinkCardTagFlow
                            flow.categoryName = Qt.binding(() => card.categoryName)
                            flow.tags = Qt.binding(() => card.tags)
                            flow.tagCount = Qt.binding(() => card.tagCount)
                        } else {
                            const row = item as LinkCardTagRow
                            row.categoryName = Qt.binding(() => card.categoryName)
                            row.tags = Qt.binding(() => card.tags)
                            row.tagCount = Qt.binding(() => card.tagCount)
                        }
                    }
                }
            }
        }

        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            property point pressedAt
            property bool sawPress: false
            onPressed: event => {
                pressedAt = mapToGlobal(event.x, event.y)
                sawPress = true
            }
            onClicked: card.tapped()
            onPressAndHold: {
                if (card.longPressEnabled && sawPress)
                    card.longPressed(pressedAt)
            }
        }
    }

    Component {
        id: documentBanner
        LinkCardDocumentBanner {}
    }
    Component {
        id: thumbnail
        LinkCardThumbnail {}
    }
    Component {
        id: tagRow
        LinkCardTagRow {}
    }
    Component {
        id: tagFlow
        LinkCardTagFlow {}
    }
}
