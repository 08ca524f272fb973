import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Quorvelin

// Reads one entry aloud, laid over the bottom edge of its host. The host gives the entry's id (and
// for a translation the source, the translation's language and its texts) and removes the bar when
// `closed` is signalled. Reading starts by itself once the bar shows.
AnchoredPanel {
    id: bar

    required property string linkId
    // "translation" when the texts read are the translation's.
    property string source: "original"
    // The language of the text shown (the interface language when empty), and a translation's.
    property string fallbackLocale: ""
    property string overlayLocale: ""
    // Replaces the entry's "title", "description" and "contentSummary" (a translation).
    property var overrides: ({})

    signal closed()
    // The cloud notice entered (true) or left (false) "Generating and downloading…".
    signal cloudPreparingChanged(bool preparing)

    readonly property ArticleReaderBar reader: AppState.articleReaderBar(bar, linkId, source, fallbackLocale,
                                                                          overlayLocale, overrides)

    objectName: "readerBar"
    horizontalPadding: 4
    verticalPadding: 8
    implicitWidth: 480

    Component.onCompleted: if (bar.reader) bar.reader.start()

    Connections {
        target: bar.reader
        function onCloseRequested() { bar.closed() }
        function onCloudPreparingChanged(preparing: bool) { bar.cloudPreparingChanged(preparing) }
    }

    Column {
        width: parent.width
        spacing: 4

        Row {
            width: parent.width
            height: 40

            Text {
                objectName: "readerTitle"
                textFormat: Text.PlainText
                width: parent.width - slower.width - speedCell.width - faster.width
                anchors.verticalCenter: parent.verticalCenter
                leftPadding: 8
                // A title made from the address is shown as the address: its host's end stays.
                text: bar.reader ? CardRules.fitTitle(bar.reader.title, bar.reader.url, font, width - leftPadding) : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.textTheme.titleSmall.font
                color: Theme.colors.onSurface
            }
            ToolButton {
                id: slower
                objectName: "readerSlower"
                anchors.verticalCenter: parent.verticalCenter
                icon.source: Theme.iconSource("minus")
                text: L10n.localizations.articleReaderSlower
                display: AbstractButton.IconOnly
                enabled: bar.reader !== null && bar.reader.slowerEnabled
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: bar.reader.slower()
            }
            Item {
                id: speedCell
                width: 52
                height: parent.height
                Text {
                    objectName: "readerSpeed"
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: bar.reader ? bar.reader.speedLabel : ""
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.textTheme.labelLarge.font.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.colors.onSurface
                }
            }
            ToolButton {
                id: faster
                objectName: "readerFaster"
                anchors.verticalCenter: parent.verticalCenter
                icon.source: Theme.iconSource("plus")
                text: L10n.localizations.articleReaderFaster
                display: AbstractButton.IconOnly
                enabled: bar.reader !== null && bar.reader.fasterEnabled
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: bar.reader.faster()
            }
        }

        Row {
            id: buttons
            width: parent.width

            ReaderButton {
                objectName: "readerStop"
                width: buttons.width / 4
                iconName: "square"
                label: L10n.localizations.articleReaderStop
                onActivated: bar.reader.stop()
            }
            ReaderButton {
                objectName: "readerPause"
                width: buttons.width / 4
                iconName: "pause"
                label: L10n.localizations.articleReaderPause
                actionEnabled: bar.reader !== null && bar.reader.pauseEnabled
                onActivated: bar.reader.pause()
            }
            ReaderButton {
                objectName: "readerContinue"
                width: buttons.width / 4
                iconName: "play"
                label: L10n.localizations.articleReaderContinue
                actionEnabled: bar.reader !== null && bar.reader.continueEnabled
                onActivated: bar.reader.continuePlayback()
            }
            ReaderButton {
                objectName: "readerEndRead"
                width: buttons.width / 4
                iconName: "check-check"
                label: L10n.localizations.articleReaderEndRead
                onActivated: bar.reader.endRead()
            }
        }
    }

    // Covers the whole bar while a cloud reading is prepared or has failed.
    Rectangle {
        objectName: "readerCloudNotice"
        parent: bar
        anchors.fill: parent
        visible: bar.reader !== null && bar.reader.cloudNotice !== ArticleReaderBar.None
        color: Qt.rgba(Theme.colors.surface.r, Theme.colors.surface.g, Theme.colors.surface.b, 0.94)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }

        Column {
            anchors.centerIn: parent
            spacing: 6
            width: parent.width - 32

            Shape {
                objectName: "readerCloudSpinner"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: bar.reader !== null && bar.reader.cloudNotice === ArticleReaderBar.Preparing
                width: 22
                height: 22
                Accessible.role: Accessible.ProgressBar
                Accessible.name: L10n.localizations.articleReaderCloudPreparing
                ShapePath {
                    strokeWidth: 2
                    strokeColor: Theme.colors.primary
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc { centerX: 11; centerY: 11; radiusX: 10; radiusY: 10; startAngle: 0; sweepAngle: 270 }
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: bar.reader !== null && bar.reader.cloudNotice === ArticleReaderBar.Preparing
                }
            }
            Text {
                objectName: "readerCloudText"
                textFormat: Text.PlainText
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: bar.reader !== null && bar.reader.cloudNotice === ArticleReaderBar.Failed
                      ? L10n.localizations.articleReaderCloudFailed
                      : L10n.localizations.articleReaderCloudPreparing
                font: Theme.textTheme.bodyMedium.font
                color: Theme.colors.onSurface
            }
            Button {
                objectName: "readerCloudButton"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: bar.reader !== null && bar.reader.cloudNotice === ArticleReaderBar.Failed
                      ? L10n.localizations.articleReaderCloudNoticeClose
                      : L10n.localizations.dialogCancel
                onClicked: bar.reader.endRead()
            }
        }
    }
}
