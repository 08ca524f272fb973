import QtQuick
import Quorvelin

// The marks at the end of a card's title line: processing badge, private key, saver initials and
// the type badge, taking only the width they need.
Row {
    id: group

    property var link: ({})
    // The processing badge as a label (detailed cards) or a dot.
    property bool labelMode: false
    property string saverInitials: ""
    property bool consentGranted: false
    property bool offline: false

    readonly property bool fileCapture: CardRules.isFileCapture(link.sourceType || "")

    objectName: "linkCardStatusGroup"
    spacing: 0

    ProcessingStateBadge {
        id: processing
        anchors.verticalCenter: parent.verticalCenter
        processingState: group.link.aiProcessingState || ""
        processingError: group.link.aiProcessingError === undefined ? null : group.link.aiProcessingError
        mode: group.labelMode ? "label" : "dot"
        consentGranted: group.consentGranted
        offline: group.offline
    }
    Item { width: processing.shown ? 6 : 0; height: 1 }

    AppIcon {
        id: key
        objectName: "privateKeyIcon"
        visible: group.link.isPrivate === true
        anchors.verticalCenter: parent.verticalCenter
        iconName: "key"
        size: 11
        color: Theme.colors.error
        Accessible.role: Accessible.Graphic
        Accessible.name: group.fileCapture ? L10n.localizations.privateNotSentToAi
                                           : L10n.localizations.privateLinkIconSemanticLabel
    }
    Item { width: key.visible ? 4 : 0; height: 1 }

    AvatarChip {
        id: saver
        visible: group.saverInitials.length > 0
        anchors.verticalCenter: parent.verticalCenter
        initials: group.saverInitials
    }
    Item { width: saver.visible ? 4 : 0; height: 1 }

    TypeLabelBadge {
        anchors.verticalCenter: parent.verticalCenter
        sourceType: group.link.sourceType || ""
        url: group.link.url === undefined ? null : group.link.url
        localMediaPath: group.link.localMediaPath || ""
    }
}
