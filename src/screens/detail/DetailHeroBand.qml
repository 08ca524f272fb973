import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvelin

// The coloured top of the detail screen: a diagonal gradient, the category as a watermark, the
// way back, the quick actions in a column on the right and, for web links, the kind and dates.
Item {
    id: hero

    required property LinkDetailView view
    property bool readAloudOffered: false
    // Server speech is being prepared: the button is busy and cannot be tapped.
    property bool readAloudBusy: false

    // Where the more menu opens.
    readonly property Item moreAnchor: moreButton

    signal backRequested()
    signal shareRequested()
    signal moreRequested()
    signal readAloudRequested()

    readonly property var entry: view.entry
    readonly property string categoryName: {
        const categories = AppState.categoryList
        // Read again whenever the list or the entry changes.
        return categories && categories.count >= 0 && entry ? view.categoryName(categories) : ""
    }

    objectName: "detailHero"
    implicitHeight: 150

    Rectangle {
        // The gradient runs from the bottom-left to the top-right corner.
        anchors.centerIn: parent
        width: Math.hypot(parent.width, parent.height)
        height: width
        rotation: -Math.atan2(parent.height, parent.width) * 180 / Math.PI + 90
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#818CF8" }
            GradientStop { position: 0.55; color: "#2563EB" }
            GradientStop { position: 1.0; color: "#1E3A8A" }
        }
    }
    clip: true

    Label {
        objectName: "detailCategoryWatermark"
        x: 16
        width: parent.width - 16 - 112
        anchors.verticalCenter: parent.verticalCenter
        visible: hero.categoryName.length > 0
        text: hero.categoryName
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        color: Qt.rgba(1, 1, 1, 0.8)
        font.pixelSize: 26
        font.bold: true
        font.letterSpacing: 1
    }

    DetailHeroButton {
        objectName: "detailBack"
        x: 16
        y: 16
        iconName: "arrow-left"
        ToolTip.text: DesktopTexts.withShortcut(L10n.localizations.navigationBack, DesktopTexts.back)
        Accessible.name: L10n.localizations.navigationBack
        onClicked: hero.backRequested()
    }

    ColumnLayout {
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        spacing: 8

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            DetailHeroButton {
                objectName: "detailShare"
                iconName: "share-2"
                iconSize: 16
                ToolTip.text: hero.view.shareText(L10n.localizations, hero.view.mode)
                onClicked: hero.shareRequested()
            }
            DetailHeroButton {
                id: moreButton
                objectName: "detailMore"
                visible: hero.view.showMore
                iconName: "ellipsis-vertical"
                iconSize: 16
                ToolTip.text: L10n.localizations.detailMoreActions
                onClicked: hero.moreRequested()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            DetailHeroButton {
                objectName: "detailReadAloud"
                visible: hero.readAloudOffered
                // A spinner while the speech is prepared.
                busy: hero.readAloudBusy
                iconName: "volume-2"
                ToolTip.text: L10n.localizations.articleReaderReadAloud
                onClicked: hero.readAloudRequested()
            }
            DetailHeroButton {
                objectName: "detailFavorite"
                readonly property bool favorite: hero.entry.isFavorite === true
                iconName: favorite ? "star-filled" : "star"
                tint: favorite ? Theme.colors.tertiary : "#1E293B"
                ToolTip.text: favorite ? L10n.localizations.actionUnfavorite : L10n.localizations.actionFavorite
                onClicked: hero.view.toggleFavoriteAsync()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            visible: hero.view.showTranslate || hero.view.languageCode.length > 0
            DetailHeroButton {
                objectName: "detailTranslate"
                visible: hero.view.showTranslate
                iconName: "languages"
                active: hero.view.translationShown
                busy: hero.view.translation.busy
                ToolTip.text: L10n.localizations.detailTranslate
                onClicked: hero.view.toggleTranslationAsync().then(result => {
                    if (!result.ok && AppState.messenger)
                        AppState.messenger.showText(L10n.localizations.detailTranslateFailed)
                })
            }
            DetailHeroButton {
                objectName: "detailLanguageChip"
                visible: hero.view.languageCode.length > 0
                label: hero.view.languageCode
                active: hero.view.translationShown
                actionable: false
                ToolTip.text: L10n.localizations.detailContentLanguage + " " + hero.view.languageCode
            }
        }
    }

    RowLayout {
        visible: hero.view.mode === LinkDetailView.Link
        x: 16
        width: parent.width - 16 - 112
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 12
        DetailTypeBadge {
            info: hero.view.badge
        }
        DetailTimestamps {
            Layout.fillWidth: true
            light: true
            created: hero.view.createdText
            updated: hero.view.updatedText
        }
    }
}
