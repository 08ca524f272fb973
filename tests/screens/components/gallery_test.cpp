// The gallery: renders every link-card component with fixture entries in each layout, light and
// dark, English and German, to PNG files for looking at. It runs only when QN_GALLERY_DIR names a
// folder; under Xvfb (QN_TEST_QPA_PLATFORM=xcb) it shows the default renderer, offscreen the
// software one.

#include "component_fixture.h"

#include "screens/theme/app_theme.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>

namespace qn {
namespace {

// Each row pairs a file-name stem with a QML body. The body carries no imports because load() puts
// them in front, and its root must declare `entries`, since render() sets that property on each
// page, even on the skeletons, which ignore it. A new row is picked up by the loop in the test
// without further changes.
constexpr const char* kPages[][2] = {
    {"cards-compact", R"qml(
Column {
    property var entries
    spacing: 0
    Repeater {
        model: entries
        LinkCard { width: parent.width; viewMode: 0; link: modelData.link; categoryName: modelData.category;
                   saverInitials: modelData.initials }
    }
})qml"},
    {"cards-normal", R"qml(
Column {
    property var entries
    Repeater {
        model: entries
        LinkCard { width: parent.width; viewMode: 1; link: modelData.link; categoryName: modelData.category;
                   saverInitials: modelData.initials; consentGranted: true }
    }
})qml"},
    {"cards-detailed", R"qml(
Column {
    property var entries
    Repeater {
        model: entries.slice(0, 6)
        LinkCard { width: parent.width; viewMode: 2; link: modelData.link; categoryName: modelData.category;
                   saverInitials: modelData.initials }
    }
})qml"},
    {"badges-favicons", R"qml(
Column {
    property var entries
    padding: 16
    spacing: 12
    Flow {
        width: parent.width - 32
        spacing: 8
        Repeater {
            model: entries
            FaviconWidget { link: modelData.link; size: 32 }
        }
        FaviconWidget { link: ({ title: "zebra", storedTitle: "zebra", sourceType: "manual" }); size: 48 }
        FaviconWidget { link: ({ title: "x", storedTitle: "x", url: "https://youtube.com/watch?v=1" }); size: 48 }
        FaviconWidget { link: ({ title: "x", storedTitle: "x", url: "https://www.tiktok.com/@a" }); size: 48 }
    }
    Flow {
        width: parent.width - 32
        spacing: 8
        Repeater {
            model: ["pending", "processing", "failed"]
            ProcessingStateBadge { processingState: modelData; mode: "label" }
        }
        Repeater {
            model: ["pending", "processing", "failed"]
            ProcessingStateBadge { processingState: modelData; mode: "dot"; consentGranted: true; offline: true }
        }
    }
    Flow {
        width: parent.width - 32
        spacing: 8
        Repeater {
            model: [["share_intent", "https://example.com"], ["share_intent", "https://youtu.be/x"],
                    ["share_intent", "https://tiktok.com/@a"], ["video", "https://vimeo.com/1"],
                    ["image", ""], ["manual", null], ["document_pdf", null], ["document_text", null],
                    ["document_markdown", null]]
            TypeLabelBadge { sourceType: modelData[0]; url: modelData[1]; localMediaPath: "media/a.png" }
        }
    }
    Flow {
        width: parent.width - 32
        spacing: 4
        CategoryBadge { name: "Recipes" }
        HighlightedTagBadge { label: "cooking (12)" }
        NormalTagBadge { label: "soup" }
        NormalTagBadge { label: "winter" }
        TagOverflowBadge { count: 3 }
        AvatarChip { initials: "AL" }
    }
    Row {
        spacing: 16
        BrandMark { kind: "youtube"; size: 48; color: "#ff0000" }
        BrandMark { kind: "tiktok"; size: 48; color: Theme.colors.onSurface }
        BrandMark { kind: "tiktok"; size: 48; color: Theme.colors.onSurface; withOffsets: true }
        GoogleLogoIcon { size: 48 }
        GoogleLogoIcon { size: 22 }
        GoogleLogoIcon { size: 18 }
    }
})qml"},
    {"skeletons", R"qml(
Column {
    property var entries
    LinkListSkeleton { width: parent.width; viewMode: 0; count: 2 }
    LinkListSkeleton { width: parent.width; viewMode: 1; count: 2 }
    LinkListSkeleton { width: parent.width; viewMode: 2; count: 2 }
})qml"},
    {"common", R"qml(
Column {
    property var entries
    padding: 16
    spacing: 12
    Row {
        spacing: 8
        EmptyState { width: 200; height: 150; iconName: "inbox"; message: L10n.localizations.homeSearchEmptyState }
        ErrorDisplay { width: 240; height: 220; message: "The server could not be reached. Check the connection and try again." }
        LoadingIndicator { width: 160; height: 120; message: "Loading…" }
    }
    ExpandableInfoBox { width: parent.width - 32; title: L10n.localizations.keepOutOfAiTitle; body: L10n.localizations.keepOutOfAiHelper; expanded: true }
    SettingsSwitchTile { width: parent.width - 32; title: L10n.localizations.keepOutOfAiTitle; value: true }
    SettingsSwitchTile { width: parent.width - 32; title: L10n.localizations.privateLinkTitle; value: false }
    SettingsSwitchTile { width: parent.width - 32; title: L10n.localizations.privateLinkTitle; value: false; changeable: false }
    AdaptiveSegmentedControl {
        segments: [{value: 0, label: L10n.localizations.viewModeCompact}, {value: 1, label: L10n.localizations.viewModeNormal},
                   {value: 2, label: L10n.localizations.viewModeDetailed}]
        selectedValue: 1
    }
    Row {
        spacing: 16
        ConnectivityIndicator { online: true }
        ConnectivityIndicator { online: null }
        PairingKeypadWidget { cellSize: 56 }
        PairingKeypadWidget { cellSize: 56; keysEnabled: false }
    }
})qml"},
    {"workspace", R"qml(
Column {
    property var entries
    spacing: 12
    TeamFlowAppBar { width: parent.width; title: "Team settings of the design studio" }
    Column {
        x: 16
        width: parent.width - 32
        spacing: 8
        WorkspaceSectionHeader { text: L10n.localizations.workspaceManageTeam }
        MemberRow { width: parent.width; name: "Ada Lovelace"; roleLabel: "Owner"; email: "ada@example.com" }
        MemberRow { width: parent.width; name: "bob"; roleLabel: "Member"; email: "  "; removable: true }
        Row {
            width: parent.width
            spacing: 8
            InviteChannelButton { width: (parent.width - 16) / 3; iconName: "share-2"; label: "Share link" }
            InviteChannelButton { width: (parent.width - 16) / 3; iconName: "mail"; label: "E-mail with a long label" }
            InviteChannelButton { width: (parent.width - 16) / 3; iconName: "qr-code"; label: "QR code" }
        }
        WorkspaceSelectorDropdown {
            width: parent.width
            workspaces: [{id: "u1", kind: "personal"}, {id: "t1", name: "Design", kind: "team"}]
            currentId: "t1"; blockedIds: ["t1"]; blockedSuffix: "full"
        }
        WorkspaceSelectorDropdown { width: parent.width; workspaces: [{id: "u1", kind: "personal"}]; currentId: "u1" }
        Row {
            spacing: 12
            LucideIcon { lucideName: "users"; size: 24 }
            LucideIcon { lucideName: "move"; size: 24 }
            LucideIcon { lucideName: "sparkles"; size: 24 }
            LucideIcon { lucideName: "trash-2"; size: 24 }
        }
    }
    WorkspaceListFooter { width: parent.width }
    WorkspaceListFooter { width: parent.width; workspace: ({id: "t1", name: "Design studio", kind: "team"}) }
})qml"},
};

// One window, one fake server and one picture serve the whole run: SetUp() prepares them,
// entries() builds card data that refers to the picture, and render() loads one page, waits for it
// to fill and saves the image. The picture has to exist before entries() is used, as only its path
// goes into the data.
class GalleryTest : public test::ComponentFixture {
protected:
    void SetUp() override {
        // Unset and empty are treated alike: both give an empty string and skip the test.
        folder = qEnvironmentVariable("QN_GALLERY_DIR");
        if (folder.isEmpty()) {
            GTEST_SKIP() << "QN_GALLERY_DIR is not set";
        }
        // Comes after the skip check, so an ordinary run builds no window. It has to come before
        // the rest, because it creates the engine and points the favicon service at a local
        // address of its own, which is replaced below.
        ComponentFixture::SetUp();
        ASSERT_TRUE(server.listen());
        // Answers with status 200 and a PNG drawn on the spot from the `domain` query value, so
        // icons need no network and no stored files.
        server.setHandler([](const test::RecordedRequest& request) -> std::optional<test::FakeResponse> {
            return test::FakeResponse::text(200, icon(request.query.queryItemValue(QStringLiteral("domain"))), "image/png");
        });
        (&faviconIconsOf(&root->engine())->service())->setEndpoint(QUrl(server.url(QStringLiteral("/s2/favicons"))));
        // The base fixture has made this folder the documents folder for the cards' pictures, so
        // the image card finds its file there.
        picture = cacheDir.filePath(QStringLiteral("beach.png"));
        // A new QImage holds undefined pixels; the gradient fill below covers the full rectangle,
        // so none of them remain.
        QImage image(640, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        // Runs straight down the full 400 pixels of height, so the stop at 0.6 lies at y = 240.
        QLinearGradient sky(0, 0, 0, 400);
        sky.setColorAt(0, QColor(0x7d, 0xc4, 0xf0));
        sky.setColorAt(0.6, QColor(0xf6, 0xe7, 0xc1));
        sky.setColorAt(1, QColor(0xe0, 0xb8, 0x70));
        painter.fillRect(image.rect(), sky);
        painter.setBrush(QColor(0xff, 0xd4, 0x5a));
        painter.setPen(Qt::NoPen);
        // Centre and radii, not a bounding box: the sun spans x 430 to 530 and y 60 to 160.
        painter.drawEllipse(QPointF(480, 110), 50, 50);
        // Painting is finished before the image is written, so the file holds the complete
        // drawing.
        painter.end();
        image.save(picture);
    }

    // A stand-in site icon: a rounded square of a colour of the domain with its first letter.
    static QByteArray icon(const QString& domain) {
        // Needs an alpha channel, as the corners outside the rounded square stay transparent; the
        // fill then replaces the undefined initial pixels.
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The remainder keeps the hue within 0 to 359, the range fromHsv() takes: a hash of 725
        // gives hue 5. The hash depends only on the domain, so a site keeps its colour on every
        // page of the run.
        painter.setBrush(QColor::fromHsv(static_cast<int>(qHash(domain) % 360), 160, 200));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, 64, 64), 14, 14);
        // Text is drawn with the pen, so the NoPen set for the square has to be replaced or the
        // letter would not appear.
        painter.setPen(Qt::white);
        QFont font(QStringLiteral("Inter"));
        font.setPixelSize(36);
        font.setBold(true);
        painter.setFont(font);
        // "example.com" gives "E". An empty domain has no first letter and leaves a plain square.
        painter.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, domain.left(1).toUpper());
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // Saving to a device needs it open for writing; the encoded PNG then collects in `bytes`.
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Built anew for each render. Ages count back from the fixed cardsNow(), so the dates stay the
    // same whenever the gallery is run: 9 days back is 20 February 2026, 400 days back is 25
    // January 2025.
    QVariantList entries() {
        // Only differences from link()'s defaults are given. A field left out keeps its default,
        // such as the share_intent source or the completed state, and storedTitle stays "A saved
        // page" even where the title changes.
        const auto entry = [&](QVariantMap fields, const QString& category = {}, const QString& initials = {}) {
            return QVariantMap{{QStringLiteral("link"), link(std::move(fields))},
                               {QStringLiteral("category"), category},
                               {QStringLiteral("initials"), initials}};
        };
        // Order matters: the detailed page takes only the first six entries, so the note and the
        // dance video do not appear there. Entries without an address must set `url` to an empty
        // QVariant, or they would inherit the default web address.
        return {
            entry({{"title", "How to keep sourdough starter alive through the winter months"},
                   {"url", "https://www.seriouseats.example/sourdough-starter-guide"},
                   {"tags", tags({{"cooking", 12}, {"bread", 4}, {"fermentation-basics", 2}, {"winter", 1}})}},
                  QStringLiteral("Recipes")),
            entry({{"title", "Live coding a ray tracer from scratch"},
                   {"url", "https://www.youtube.com/watch?v=abc123"},
                   {"aiProcessingState", "pending"},
                   {"createdAt", test::cardsNow().addSecs(-3 * 3600)},
                   {"tags", tags({{"graphics", 3}})}},
                  QString(), QStringLiteral("AL")),
            entry({{"title", "Quarterly report"},
                   {"sourceType", "document_pdf"},
                   {"url", QVariant()},
                   {"localMediaPath", "C:\\Users\\me\\Documents\\Q3-report-final.pdf"},
                   {"aiProcessingState", "processing"},
                   {"createdAt", test::cardsNow().addDays(-9)}},
                  QStringLiteral("Work")),
            entry({{"title", "Beach"},
                   {"sourceType", "image"},
                   {"url", QVariant()},
                   {"localMediaPath", picture},
                   {"isPrivate", true},
                   {"createdAt", test::cardsNow().addDays(-45)}}),
            entry({{"title", "Old blog post that moved"},
                   {"url", "https://blog.example.net/2019/old-post"},
                   {"aiProcessingState", "failed"},
                   {"aiProcessingError", "timeout"},
                   {"tags", tags({{"invalid-link", 1}})},
                   {"createdAt", test::cardsNow().addDays(-400)}}),
            entry({{"title", "Shared dashboard"},
                   {"url", "https://internal.example.com/dash"},
                   {"syncBlockedReason", ""},
                   {"isPrivate", true}}),
            entry({{"title", "A quick note to self"}, {"sourceType", "manual"}, {"url", QVariant()},
                   {"createdAt", test::cardsNow().addSecs(-20)}}),
            entry({{"title", "Dance challenge"}, {"url", "https://www.tiktok.com/@someone/video/42"},
                   {"tags", tags({{"fun", 2}, {"music", 7}})}},
                  QStringLiteral("Entertainment")),
        };
    }

    // Theme, language and window size are set before the page is loaded, so it is created in its
    // final look. A failed ASSERT leaves only this method, and the loop in the test goes on to the
    // next combination.
    void render(const QString& name, const char* body, bool dark, const QString& locale) {
        root->theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
        root->theme().settle();
        localization->setRequestedLocale(locale);
        // The page's height is not known yet, so it is first laid out in a tall window; 480
        // matches the width given to load().
        window()->resize(480, 1400);
        QQuickItem* page = load(QString::fromUtf8(body), {{QStringLiteral("entries"), entries()}}, 480);
        // load() returns null after reporting a QML error itself; stopping here keeps the page
        // from being used below.
        ASSERT_NE(page, nullptr);
        // A background in the theme's surface behind the page.
        QQuickItem* background = load(QStringLiteral("Rectangle { color: Theme.colors.surface }"), {}, 480);
        // load() gives each item a z of 100, and among equals the later one is painted on top, so
        // the background would hide the page. At 99 it sits directly behind.
        background->setZ(99);
        // Let pictures, icons and the shimmer arrive.
        test::waitUntil([] { return false; }, 600);
        // Measured after the wait, because arriving content can change the layout. The implicit
        // height steps in when the height is zero, and 200 is the minimum: a page of 150 gives
        // 200, one of 1234.6 gives 1234.
        const int height = std::max(200, static_cast<int>(page->height() > 0 ? page->height() : page->implicitHeight()));
        window()->resize(480, height);
        background->setHeight(height);
        QQuickTest::qWaitForPolish(window());
        // The condition is never true, so the wait always lasts its full time, giving the resized
        // window a chance to redraw before the grab.
        test::waitUntil([] { return false; }, 200);
        // For example "cards-compact-dark-de.png". Theme and language are part of the name, so the
        // variants of a page do not overwrite each other, while a later run replaces the files.
        const QString file = QDir(folder).filePath(QStringLiteral("%1-%2-%3.png").arg(name, dark ? "dark" : "light", locale));
        // Saving an image does not create missing folders; mkpath() does, and also succeeds when
        // the folder exists.
        QDir().mkpath(folder);
        // Cropped to the requested size, in case the window system made the window larger than
        // asked.
        ASSERT_TRUE(window()->grabWindow().copy(0, 0, 480, height).save(file));
        // Destroys the page and its background, so neither shows up in the next image. It also
        // restarts the numbering load() derives from the list's size.
        loaded.clear();
    }

    QString folder;
    // Full path of the beach picture, written in SetUp() and removed with the temporary folder.
    QString picture;
    test::FakeHttpServer server;
};

// Two themes and two languages make four images per page, 28 for the seven pages. All share one
// window and favicon service, so theme and language carry over until render() sets them again.
TEST_F(GalleryTest, RendersEveryComponent) {
    for (const auto& page : kPages) {
        for (bool dark : {false, true}) {
            for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
                render(QString::fromLatin1(page[0]), page[1], dark, locale);
            }
        }
    }
}

} // namespace
} // namespace qn
