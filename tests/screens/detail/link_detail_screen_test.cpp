// The detail screen over a real run: entries written through the real repositories, the
// translation from the fake backend, the browser, default applications, save dialog and clipboard
// played by the harness.

#include "screens/detail/link_detail_view.h"
#include "core/utils/web_url_policy.h"
#include "database/app_database.h"
#include "database/daos/tags_dao.h"
#include "screens/detail/markdown_body.h"
#include "state/workspace/can_write_in_workspace.h"
#include "services/repositories/link_repository_impl.h"
#include "state/home/link_list_model.h"
#include "state/settings/preference_notifiers.h"
#include "state/reader/read_aloud.h"
#include "state/settings/user_settings_notifier.h"

#include "sync/sync_engine.h"
#include "support/fake_speech.h"
#include "support/scoped_time_zone.h"
#include "support/picture_files.h"
#include "support/screen_harness.h"
#include "support/ui_thread_stall_probe.h"

#include <functional>
#include <QBuffer>
#include <QElapsedTimer>
#include <QIdentityProxyModel>
#include <QQuickTextDocument>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QDir>
#include <QImage>
#include <QMetaEnum>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>


#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::clickItem;
using test::isShown;
using test::kHarnessUser;

class LinkDetailScreenTest : public test::ScreenHarness {
protected:
    // The detail and home screens made once with a small entry, so that a stall measured next is
    // the large entry's own share.
    void makeScreensWithASmallEntry();
    // Waits until the detail's body document satisfies `ready`, then lets the window settle.
    bool waitForBody(const std::function<bool(QTextDocument*)>& ready);
    // Presses the body's "Show more" and waits until the body satisfies `ready`.
    bool showMoreUntil(const std::function<bool(QTextDocument*)>& ready);
    LinkEntity entry(const QString& id) const {
        LinkEntity link;
        link.id = id;
        link.userId = kHarnessUser;
        link.workspaceId = kHarnessUser;
        link.title = QStringLiteral("A readable title");
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("completed");
        link.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
        link.updatedAt = QDateTime(QDate(2026, 3, 5), QTime(18, 5), Qt::UTC);
        return link;
    }
    LinkEntity webLink(const QString& id) const {
        LinkEntity link = entry(id);
        link.url = QStringLiteral("https://news.example/story");
        link.contentSummary = QStringLiteral("A **short** summary.");
        link.description = QStringLiteral("## Section\n\nBody text with [a link](https://more.example/).");
        return link;
    }
    void save(const LinkEntity& link) { test::awaitTask(services().linkRepository()->saveLink(link)); }
    void update(const LinkEntity& link) { test::awaitTask(services().linkRepository()->updateLink(link)); }
    std::optional<LinkEntity> stored(const QString& id) {
        return test::awaitTask(services().linkRepository()->getLinkById(id, kHarnessUser));
    }
    // A file under the documents folder, by its stored (relative) path.
    QString putFile(const QString& relative, const QByteArray& bytes) {
        return test::putFileUnder(tempPath(), relative, bytes);
    }
    static QByteArray png() { return test::smallPng(); }
    // A private entry: a web link, or a picture with its file in the documents folder.
    void savePrivate(const QString& id, bool picture) {
        LinkEntity link = picture ? entry(id) : webLink(id);
        if (picture) {
            putFile(QStringLiteral("media/private.png"), png());
            link.sourceType = QStringLiteral("image");
            link.localMediaPath = QStringLiteral("media/private.png");
        }
        link.isPrivate = true;
        save(link);
    }
    void openDetail(const QString& id) {
        open(QStringLiteral("/link/") + id);
        ASSERT_NE(shown(QStringLiteral("linkDetailScreen")), nullptr);
    }
    LinkDetailView* view() {
        QQuickItem* screen = item(QStringLiteral("linkDetailScreen"));
        return screen ? qvariant_cast<LinkDetailView*>(screen->property("view")) : nullptr;
    }
    // The mode as the cases name it: "link", "image" or "document".
    static QString modeName(LinkDetailView::Mode mode) {
        return QString::fromLatin1(QMetaEnum::fromType<LinkDetailView::Mode>().valueToKey(static_cast<int>(mode))).toLower();
    }
    bool snackSays(const QString& text) {
        return test::waitUntil([&] { return messenger().visible() && messenger().text() == text; });
    }
    void confirm() {
        ASSERT_NE(shown(QStringLiteral("confirmDialogConfirm")), nullptr);
        clickItem(item(QStringLiteral("confirmDialogConfirm")));
    }
};

// ---- modes -------------------------------------------------------------------------------------

struct LinkDetailScreenTestModeCase {
    const char* name;
    const char* sourceType;
    bool url;
    const char* file;
    const char* mode;
    const char* openLabel;
    const char* badge;
};

class LinkDetailModes : public LinkDetailScreenTest, public ::testing::WithParamInterface<LinkDetailScreenTestModeCase> {};

TEST_P(LinkDetailModes, EachKindOfEntryShowsItsModeOpenButtonAndBadge) {
    const LinkDetailScreenTestModeCase& c = GetParam();
    start();
    LinkEntity link = c.url ? webLink(QStringLiteral("e1")) : entry(QStringLiteral("e1"));
    link.sourceType = QString::fromLatin1(c.sourceType);
    if (c.file[0] != '\0') {
        link.localMediaPath = QString::fromLatin1(c.file);
        putFile(*link.localMediaPath, QString::fromLatin1(c.mode) == QLatin1String("image") ? png() : QByteArray(2048, 'x'));
    }
    if (!c.url) {
        link.description = QStringLiteral("A note written by hand.");
    }
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(modeName(view()->mode()), QString::fromLatin1(c.mode));
    EXPECT_EQ(textOf(QStringLiteral("detailTitle")), QStringLiteral("A readable title"));
    QQuickItem* open = item(QStringLiteral("detailOpen"));
    EXPECT_EQ(isShown(open), c.openLabel[0] != '\0');
    if (isShown(open)) {
        EXPECT_EQ(open->property("text").toString(), QString::fromLatin1(c.openLabel));
    }
    EXPECT_EQ(view()->badge().value(QStringLiteral("label")).toString(), QString::fromLatin1(c.badge));
    if (QString::fromLatin1(c.mode) == QLatin1String("document")) {
        ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailFileSize")) == QStringLiteral("PDF · 2.0 KB"); }))
            << textOf(QStringLiteral("detailFileSize")).toStdString();
        EXPECT_EQ(textOf(QStringLiteral("detailFileName")), QStringLiteral("paper.pdf"));
    }
    if (QString::fromLatin1(c.mode) == QLatin1String("image")) {
        EXPECT_TRUE(test::waitUntil([&] { return isShown(item(QStringLiteral("linkImageThumbnail"))); }));
    }
    screenshot(QStringLiteral("link_detail_") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkDetailModes,
    ::testing::Values(LinkDetailScreenTestModeCase{"link", "manual", true, "", "link", "Open Link", "Link"},
                      LinkDetailScreenTestModeCase{"image", "image", false, "media/photo.png", "image", "Open Image", "Picture"},
                      LinkDetailScreenTestModeCase{"document", "document_pdf", false, "documents/paper.pdf", "document", "Open Document", "PDF"},
                      LinkDetailScreenTestModeCase{"note", "manual", false, "", "link", "", "Link"}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture of an image entry, decoded from its file, without the broken-image mark. (A file that
// is no picture shows the mark, but Qt's decoder warns about it, which fails a screen test.)
struct ThumbnailCase {
    const char* name;
    bool picture;
};

class LinkDetailThumbnail : public LinkDetailScreenTest, public ::testing::WithParamInterface<ThumbnailCase> {};

TEST_P(LinkDetailThumbnail, ShowsThePictureOrTheBrokenMark) {
    start();
    LinkEntity link = entry(QStringLiteral("i1"));
    link.sourceType = QStringLiteral("image");
    link.localMediaPath = QStringLiteral("media/shot.png");
    putFile(*link.localMediaPath, GetParam().picture ? png() : QByteArray("not a picture"));
    save(link);
    openDetail(QStringLiteral("i1"));
    ASSERT_TRUE(test::waitUntil([&] { return isShown(item(QStringLiteral("linkImageThumbnail"))); }));
    QQuickItem* image = item(QStringLiteral("linkImageThumbnailImage"));
    ASSERT_NE(image, nullptr);
    const int expected = GetParam().picture ? 1 /* Image.Ready */ : 3 /* Image.Error */;
    ASSERT_TRUE(test::waitUntil([&] { return image->property("status").toInt() == expected; }))
        << image->property("status").toInt();
    EXPECT_EQ(isShown(item(QStringLiteral("linkImageThumbnailBroken"))), !GetParam().picture);
}

INSTANTIATE_TEST_SUITE_P(Files, LinkDetailThumbnail,
                         ::testing::Values(ThumbnailCase{"picture", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What could not be read of a page is said above its content; a page read in full says nothing.
struct AccessNoticeCase {
    const char* name;
    std::optional<QString> access;
    bool notice;
};

class LinkDetailAccessNotice : public LinkDetailScreenTest, public ::testing::WithParamInterface<AccessNoticeCase> {};

TEST_P(LinkDetailAccessNotice, SaysWhatCouldNotBeRead) {
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.contentAccess = GetParam().access;
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    const QString expected =
        LinkDetailView::contentAccessText(*localization().localizations(), GetParam().access);
    ASSERT_EQ(!expected.isEmpty(), GetParam().notice);
    if (!GetParam().notice) {
        EXPECT_FALSE(isShown(item(QStringLiteral("contentAccessNotice"))));
        return;
    }
    ASSERT_NE(shown(QStringLiteral("contentAccessNotice")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("contentAccessNoticeText")), expected);
}

INSTANTIATE_TEST_SUITE_P(Access, LinkDetailAccessNotice,
                         ::testing::Values(AccessNoticeCase{"paywall", QStringLiteral("paywall"), true},
                                           AccessNoticeCase{"blocked", QStringLiteral("blocked"), true},
                                           AccessNoticeCase{"full", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- pages and the refresh -----------------------------------------------------------------------

TEST_F(LinkDetailScreenTest, AnUnknownIdShowsTheNotFoundPage) {
    start();
    openDetail(QStringLiteral("missing"));
    ASSERT_NE(shown(QStringLiteral("detail-not-found")), nullptr);
    EXPECT_FALSE(isShown(item(QStringLiteral("detail-data"))));
    EXPECT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("detail-loading"))); }));
}

TEST_F(LinkDetailScreenTest, AnUnfinishedEntryIsReadAgainEvery2SecondsUntilItsProcessingEnds) {
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.aiProcessingState = QStringLiteral("processing");
    link.description.reset();
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_TRUE(test::waitUntil([&] {
        return textOf(QStringLiteral("detailContentPlaceholder")).contains(QStringLiteral("Extracting content"));
    }));

    // The sync the opening started writes the row too (its push and its processing check): it ends
    // before the pipeline is played, so the two never race.
    ASSERT_TRUE(test::waitUntil([&] { return !services().syncEngine()->isRunning(); }));
    // The pipeline merges the result into the row; the screen sees it on its next tick alone.
    link.aiProcessingState = QStringLiteral("completed");
    link.description = QStringLiteral("Merged body.");
    update(link);
    ASSERT_TRUE(clock().armed(LinkDetail::kRefreshInterval));
    clock().advance(LinkDetail::kRefreshInterval);
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailContent")).contains(QStringLiteral("Merged body.")); }));
    EXPECT_TRUE(isShown(item(QStringLiteral("detail-data"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("detail-loading"))));

    // Finished: no more re-reads, so a later change of the row stays unseen.
    link.description = QStringLiteral("Changed later.");
    update(link);
    clock().advance(LinkDetail::kRefreshInterval * 2);
    QTest::qWait(50);
    EXPECT_TRUE(textOf(QStringLiteral("detailContent")).contains(QStringLiteral("Merged body.")));
    EXPECT_FALSE(view()->detail()->refreshWhileOpen() && LinkDetail::shouldPollLinkDetailWhileOpen(stored(QStringLiteral("e1"))));
}

TEST_F(LinkDetailScreenTest, CreatedAndUpdatedShowOnTheUsersClock) {
    const test::ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    start();
    save(webLink(QStringLiteral("e1")));
    openDetail(QStringLiteral("e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("detailCreated")), QStringLiteral("04.03.2026 10:30"));
    EXPECT_EQ(textOf(QStringLiteral("detailUpdated")), QStringLiteral("05.03.2026 19:05"));
}

// A team entry still processing is read again every 2 s; the screen keeps the one write right it
// made for the entry's workspace, with its one member list (it used to make a new one, and ask the
// server for the members again, at every re-read).
TEST_F(LinkDetailScreenTest, ATeamEntryKeepsOneWriteRightWhileItIsReadAgain) {
    const QString team = QStringLiteral("team-1");
    const QString membersRoute = QStringLiteral("GET /teams/{id}/members");
    backend().addTeam(team, QStringLiteral("Team"), kHarnessUser, {kHarnessUser});
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.workspaceId = team;
    link.aiProcessingState = QStringLiteral("processing");
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    QQuickItem* screen = item(QStringLiteral("linkDetailScreen"));
    auto writeRights = [&] { return screen->findChildren<CanWriteInWorkspace*>().size(); };
    ASSERT_TRUE(test::waitUntil([&] { return backend().count(membersRoute) >= 1; }));
    QTest::qWait(20);
    const int asked = backend().count(membersRoute);
    EXPECT_EQ(writeRights(), 1);

    for (int tick = 0; tick < 30; ++tick) {
        ASSERT_TRUE(clock().armed(LinkDetail::kRefreshInterval));
        QSignalSpy read(view()->detail(), &LinkDetail::stateChanged);
        clock().advance(LinkDetail::kRefreshInterval);
        ASSERT_TRUE(test::waitUntil([&] { return read.count() >= 2 && !view()->detail()->loading(); }));
    }
    QTest::qWait(20);
    EXPECT_EQ(writeRights(), 1);
    EXPECT_EQ(backend().count(membersRoute), asked);
    EXPECT_TRUE(view()->canWrite());
}

// The write right follows the member list of the entry's team: someone who is not among the
// members gets neither "Edit" nor the delete button, while the entry still shows.
TEST_F(LinkDetailScreenTest, ATeamEntryOffersNoChangesToSomeoneOutsideTheTeam) {
    const QString team = QStringLiteral("team-2");
    const QString other = QStringLiteral("someone-else");
    backend().addTeam(team, QStringLiteral("Team"), other, {other});
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.workspaceId = team;
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return view() && !view()->canWrite(); }));
    EXPECT_NE(item(QStringLiteral("detailOpen")), nullptr);
    EXPECT_EQ(item(QStringLiteral("detailEdit")), nullptr);
    EXPECT_EQ(item(QStringLiteral("detailDelete")), nullptr);
}

// ---- actions -------------------------------------------------------------------------------------

TEST_F(LinkDetailScreenTest, TheStarTogglesTheFavouriteInTheRepository) {
    start();
    save(webLink(QStringLiteral("e1")));
    openDetail(QStringLiteral("e1"));
    clickItem(shown(QStringLiteral("detailFavorite")));
    ASSERT_TRUE(test::waitUntil([&] { return stored(QStringLiteral("e1"))->isFavorite; }));
    ASSERT_TRUE(test::waitUntil([&] { return view()->entryMap().value(QStringLiteral("isFavorite")).toBool(); }));
    EXPECT_EQ(item(QStringLiteral("detailFavorite"))->property("iconName").toString(), QStringLiteral("star-filled"));
}

TEST_F(LinkDetailScreenTest, DeletingAsksFirstAndThenLeavesTheScreen) {
    start();
    save(webLink(QStringLiteral("e1")));
    open(QStringLiteral("/"));
    router().push(QStringLiteral("/link/e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* stack = item(QStringLiteral("routerView"));
        return !router().isNavigating() && stack && !stack->property("busy").toBool();
    }));

    clickItem(shown(QStringLiteral("detailDelete")));
    ASSERT_NE(shown(QStringLiteral("confirmDialogCancel")), nullptr);
    clickItem(item(QStringLiteral("confirmDialogCancel")));
    QTest::qWait(50);
    EXPECT_TRUE(stored(QStringLiteral("e1")).has_value());

    clickItem(shown(QStringLiteral("detailDelete")));
    confirm();
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/"); }));
    EXPECT_FALSE(stored(QStringLiteral("e1")).has_value());
}

TEST_F(LinkDetailScreenTest, TranslateShowsTheBackendsTextAndAFailureSaysSo) {
    for (const char* id : {"e1", "e2"}) {
        backend().putLink(Json{{"id", id}, {"user_id", kHarnessUser.toStdString()},
                               {"workspace_id", kHarnessUser.toStdString()}, {"url", "https://news.example/story"},
                               {"title", "A readable title"}, {"content_language", "de"}, {"body_hash", "b1"},
                               {"ai_processing_state", "completed"}, {"created_at", "2026-03-04T09:30:00.000Z"},
                               {"updated_at", "2026-03-05T18:05:00.000Z"}});
    }
    backend().putLocaleText(Json{{"link_id", "e1"}, {"locale", "en"}, {"body_hash", "b1"}, {"title", "Translated title"},
                                 {"source_language", "de"}});
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.contentLanguage = QStringLiteral("de");
    link.bodyHash = QStringLiteral("b1");
    save(link);
    LinkEntity other = webLink(QStringLiteral("e2"));
    other.contentLanguage = QStringLiteral("de");
    save(other);

    openDetail(QStringLiteral("e1"));
    EXPECT_EQ(textOf(QStringLiteral("detailLanguageChip")), QString());
    EXPECT_EQ(item(QStringLiteral("detailLanguageChip"))->property("label").toString(), QStringLiteral("DE"));
    clickItem(shown(QStringLiteral("detailTranslate")));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailTitle")) == QStringLiteral("Translated title"); }));
    EXPECT_EQ(textOf(QStringLiteral("detailTranslatedFrom")), QStringLiteral("Translated from de"));

    openDetail(QStringLiteral("e2"));
    clickItem(shown(QStringLiteral("detailTranslate")));
    EXPECT_TRUE(snackSays(QStringLiteral("Could not translate this link.")));
    EXPECT_EQ(textOf(QStringLiteral("detailTitle")), QStringLiteral("A readable title"));
}

// A stored translation of the entry's current body is applied once the list text mode is
// "translated", also when the mode is switched on while the entry is open.
TEST_F(LinkDetailScreenTest, AStoredTranslationAppliesWhenTheTranslatedModeIsSwitchedOn) {
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.contentLanguage = QStringLiteral("de");
    link.bodyHash = QStringLiteral("b1");
    save(link);
    auto work = [](db::DbConnection& c) {
        c.execute(QStringLiteral("INSERT INTO link_locale_texts (link_id, locale, body_hash, title, source_language) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                  {QStringLiteral("e1"), QStringLiteral("en"), QStringLiteral("b1"), QStringLiteral("Stored translation"),
                   QStringLiteral("de")});
    };
    test::awaitTask(services().database()->transaction(std::move(work)));
    ASSERT_TRUE(test::waitUntil([&] { return state().userSettings()->state().hasValue(); }));
    ASSERT_EQ(state().userSettings()->listTextMode(), QStringLiteral("original"));

    openDetail(QStringLiteral("e1"));
    ASSERT_EQ(textOf(QStringLiteral("detailTitle")), QStringLiteral("A readable title"));
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(QStringLiteral("detailTitle")), QStringLiteral("A readable title"));

    test::awaitTask(state().userSettings()->updateListTextMode(QStringLiteral("translated")));
    EXPECT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailTitle")) == QStringLiteral("Stored translation"); }))
        << textOf(QStringLiteral("detailTitle")).toStdString();
}

// The address line under the title stays drawn when the language changes with the screen open.
TEST_F(LinkDetailScreenTest, TheAddressLineStaysWhenTheLanguageChanges) {
    setWindowSize(QSize(820, 1000));
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.title = QStringLiteral("How to keep sourdough starter alive through the winter months");
    link.contentAccess = QStringLiteral("paywall");
    link.contentLanguage = QStringLiteral("de");
    save(link);
    openDetail(QStringLiteral("e1"));
    QQuickItem* address = shown(QStringLiteral("detailAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->property("text").toString(), QStringLiteral("https://news.example/story"));
    const auto describe = [&] {
        QQuickItem* a = item(QStringLiteral("detailAddress"));
        std::ostringstream out;
        out << "view " << view() << " text '" << (view() ? view()->addressText().toStdString() : "") << "'";
        if (a) {
            out << " label visible " << a->isVisible() << " w " << a->width() << " h " << a->height();
            QQuickItem* row = a->parentItem();
            out << " row visible " << row->isVisible() << " w " << row->width() << " h " << row->height()
                << " opacity " << row->opacity();
        } else {
            out << " no label";
        }
        return out.str();
    };
    localization().setRequestedLocale(QStringLiteral("de"));
    QQuickTest::qWaitForPolish(window());
    open(QStringLiteral("/link/e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    test::waitUntil([] { return false; }, 300);
    QQuickItem* after = item(QStringLiteral("detailAddress"));
    ASSERT_NE(after, nullptr) << describe();
    EXPECT_TRUE(isShown(after)) << describe();
    EXPECT_TRUE(isShown(after->parentItem())) << describe();
    EXPECT_GT(after->width(), 0) << describe();
    EXPECT_EQ(after->property("text").toString(), QStringLiteral("https://news.example/story")) << describe();
    // Under the title, not pushed below the rest of the page.
    QQuickItem* title = item(QStringLiteral("detailTitle"));
    ASSERT_NE(title, nullptr);
    const qreal titleBottom = title->mapToScene(QPointF(0, title->height())).y();
    const qreal addressTop = after->mapToScene(QPointF(0, 0)).y();
    EXPECT_GE(addressTop, titleBottom - 1) << describe();
    EXPECT_LE(addressTop, titleBottom + 12) << describe();
    EXPECT_LT(title->height(), 80) << "the title is one line here";
}

// An extracted address that is no web address is copied, and says so for two seconds.
TEST_F(LinkDetailScreenTest, ACopiedAddressSaysSoForTwoSeconds) {
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    ExtractedUrlEntity extracted;
    extracted.id = QStringLiteral("x1");
    extracted.url = QStringLiteral("mailto:someone@example.org");
    link.extractedUrls = {extracted};
    save(link);
    // The extracted addresses are written with an edit of the entry.
    update(link);
    openDetail(QStringLiteral("e1"));
    QQuickItem* badge = shown(QStringLiteral("detailExtractedUrl"));
    ASSERT_NE(badge, nullptr);
    clickItem(badge);
    ASSERT_TRUE(snackSays(QStringLiteral("Copied to clipboard")));
    EXPECT_EQ(clipboard().text(), QStringLiteral("mailto:someone@example.org"));
    ASSERT_TRUE(clock().armed(2000ms));
    clock().advance(1999ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(messenger().visible());
    clock().advance(1ms);
    EXPECT_TRUE(test::waitUntil([&] { return !messenger().visible(); }));
}

TEST_F(LinkDetailScreenTest, AGuestIsNeverOfferedATranslation) {
    start(false);
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.userId = kGuestUserId;
    link.workspaceId.reset();
    link.contentLanguage = QStringLiteral("de");
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    EXPECT_FALSE(isShown(item(QStringLiteral("detailTranslate"))));
    // The language still shows.
    EXPECT_TRUE(isShown(item(QStringLiteral("detailLanguageChip"))));
}

// Read aloud reads what the screen shows: with a translation on screen, the translation's texts in
// its language, by the device's engine and by the cloud alike (the bar used to read the stored
// original, or ask the cloud for the translation in the original's language).
struct ReadShownCase {
    const char* name;
    bool cloud;
};

class LinkDetailReadsWhatShows : public LinkDetailScreenTest, public ::testing::WithParamInterface<ReadShownCase> {
protected:
    std::vector<test::FakeSpeechEngine*> engines;
};

TEST_P(LinkDetailReadsWhatShows, AShownTranslationIsReadInItsLanguage) {
    const QString german = QStringLiteral("Das ist der Text und die Geschichte, die der Leser mit dem Ohr hört.");
    const QString english = QStringLiteral("This is the text and the story that the reader hears with the ear.");
    const QString speechRoute = QStringLiteral("/api/v1/mobile/links/e1/speech");
    backend().putLink(Json{{"id", "e1"}, {"user_id", kHarnessUser.toStdString()},
                           {"workspace_id", kHarnessUser.toStdString()}, {"url", "https://news.example/story"},
                           {"title", "A readable title"}, {"content_language", "de"}, {"body_hash", "b1"},
                           {"ai_processing_state", "completed"}, {"created_at", "2026-03-04T09:30:00.000Z"},
                           {"updated_at", "2026-03-05T18:05:00.000Z"}});
    backend().putLocaleText(Json{{"link_id", "e1"}, {"locale", "en"}, {"body_hash", "b1"}, {"title", "Translated title"},
                                 {"description", english.toStdString()}, {"source_language", "de"}});
    start();
    ReadAloud* readAloud = services().state<ReadAloud>();
    readAloud->setEngineFactory([this]() {
        auto made = std::make_unique<test::FakeSpeechEngine>();
        engines.push_back(made.get());
        return made;
    });
    readAloud->setPlayerFactory([]() { return std::make_unique<test::FakeAudioPlayer>(); });
    if (GetParam().cloud) {
        preferences().values.insert(QStringLiteral("article_reader_engine"), QStringLiteral("cloud"));
        const QString file = QStringLiteral("/files/e1.mp3");
        backend().http().enqueue(
            "POST", speechRoute,
            test::FakeResponse::json(200, Json{{"signed_url", backend().http().url(file).toStdString()}}));
        backend().http().setDefault("GET", file, test::FakeResponse::text(200, QByteArray(2000, 'm'), "audio/mpeg"));
    }
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.contentLanguage = QStringLiteral("de");
    link.bodyHash = QStringLiteral("b1");
    link.description = german;
    save(link);

    openDetail(QStringLiteral("e1"));
    clickItem(shown(QStringLiteral("detailTranslate")));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailTitle")) == QStringLiteral("Translated title"); }));
    clickItem(shown(QStringLiteral("detailReadAloud")));
    if (GetParam().cloud) {
        ASSERT_TRUE(test::waitUntil([&] { return backend().http().requestsTo(speechRoute).size() == 1; }));
        const test::RecordedRequest asked = backend().http().requestsTo(speechRoute).front();
        EXPECT_EQ(asked.json()["locale"], "en");
        EXPECT_EQ(asked.json()["source"], "translation");
    } else {
        ASSERT_TRUE(test::waitUntil([&] { return !engines.empty() && !engines.back()->spoken().isEmpty(); }));
        EXPECT_EQ(engines.back()->spoken().front(), english);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, LinkDetailReadsWhatShows,
                         ::testing::Values(ReadShownCase{"device", false}, ReadShownCase{"cloud", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The more menu offers copying for an entry with an address and re-processing for a finished
// one; it opens at its button, and without entries the button is not there.
struct MoreMenuCase {
    const char* name;
    bool withUrl;
    const char* state;
    QStringList labels;
};

void PrintTo(const MoreMenuCase& c, std::ostream* os) { *os << c.name; }

class LinkDetailMoreMenu : public LinkDetailScreenTest, public ::testing::WithParamInterface<MoreMenuCase> {};

TEST_P(LinkDetailMoreMenu, OffersItsEntriesAtItsButton) {
    const MoreMenuCase& c = GetParam();
    start();
    LinkEntity link = c.withUrl ? webLink(QStringLiteral("e1")) : entry(QStringLiteral("e1"));
    link.aiProcessingState = QString::fromLatin1(c.state);
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    if (c.labels.isEmpty()) {
        EXPECT_FALSE(isShown(item(QStringLiteral("detailMore"))));
        return;
    }
    QQuickItem* button = shown(QStringLiteral("detailMore"));
    ASSERT_NE(button, nullptr);
    clickItem(button);
    ASSERT_NE(shown(QStringLiteral("contextMenuItem0")), nullptr);
    QStringList labels;
    for (int i = 0; QQuickItem* e = item(QStringLiteral("contextMenuItem%1").arg(i)); ++i) {
        labels << e->property("text").toString();
    }
    EXPECT_EQ(labels, c.labels);
    const QRectF at = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    QQuickItem* first = item(QStringLiteral("contextMenuItem0"));
    const QRectF menu = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
    EXPECT_NEAR(menu.right(), at.right(), 16) << "the menu opened away from its button";
    EXPECT_GE(menu.top(), at.bottom());
    EXPECT_LE(menu.top(), at.bottom() + 24);

    if (c.withUrl) {
        clickItem(first);
        EXPECT_TRUE(test::waitUntil([&] { return clipboard().text() == QStringLiteral("https://news.example/story"); }));
        EXPECT_FALSE(messenger().visible()) << "copying says nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LinkDetailMoreMenu,
    ::testing::Values(MoreMenuCase{"webLinkPending", true, "pending", {QStringLiteral("Share as link")}},
                      MoreMenuCase{"webLinkCompleted", true, "completed",
                                   {QStringLiteral("Share as link"), QStringLiteral("Re-process")}},
                      MoreMenuCase{"noteCompleted", false, "completed", {QStringLiteral("Re-process")}},
                      MoreMenuCase{"notePending", false, "pending", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Summarize on a private picture re-processes it like the menu's Re-process, once the user has
// allowed AI processing of private data.
TEST_F(LinkDetailScreenTest, SummarizeOnAPrivatePictureQueuesItForProcessing) {
    preferences().values.insert(QStringLiteral("ai_consent_status"), QStringLiteral("granted"));
    start();
    test::awaitTask(services().userSettings()->updateProcessPrivateEnabled(true));
    putFile(QStringLiteral("media/private.png"), png());
    LinkEntity link = entry(QStringLiteral("p1"));
    link.sourceType = QStringLiteral("image");
    link.localMediaPath = QStringLiteral("media/private.png");
    link.isPrivate = true;
    save(link);
    openDetail(QStringLiteral("p1"));
    QQuickItem* summarize = shown(QStringLiteral("detailPrivateSummarize"));
    ASSERT_NE(summarize, nullptr);
    clickItem(summarize);
    confirm();
    EXPECT_TRUE(snackSays(QStringLiteral("Entry queued for re-processing")));
    EXPECT_TRUE(test::waitUntil([&] {
        const std::optional<LinkEntity> now = stored(QStringLiteral("p1"));
        return now && now->aiProcessingState != QStringLiteral("completed");
    }));
}

// A private entry is not sent to AI processing while the user has not allowed that for private
// data: Re-process (and Summarize on a private picture) asks nothing, says so in the words the
// screen uses for a private entry and leaves the entry as it was. (It used to close the question
// and do nothing, without a word.)
struct PrivateReProcessCase {
    const char* name;
    bool picture;
};

class LinkDetailPrivateReProcess : public LinkDetailScreenTest,
                                   public ::testing::WithParamInterface<PrivateReProcessCase> {};

TEST_P(LinkDetailPrivateReProcess, SaysThePrivateEntryIsNotSentAndLeavesItAlone) {
    preferences().values.insert(QStringLiteral("ai_consent_status"), QStringLiteral("granted"));
    start();
    savePrivate(QStringLiteral("p1"), GetParam().picture);
    openDetail(QStringLiteral("p1"));
    if (GetParam().picture) {
        QQuickItem* summarize = shown(QStringLiteral("detailPrivateSummarize"));
        ASSERT_NE(summarize, nullptr);
        clickItem(summarize);
    } else {
        clickItem(shown(QStringLiteral("detailMore")));
        QQuickItem* reprocess = shown(QStringLiteral("contextMenuItem1"));
        ASSERT_NE(reprocess, nullptr);
        ASSERT_EQ(reprocess->property("text").toString(), QStringLiteral("Re-process"));
        clickItem(reprocess);
    }
    EXPECT_TRUE(snackSays(QStringLiteral("Private \u00b7 not sent to AI"))) << messenger().text().toStdString();
    EXPECT_FALSE(isShown(item(QStringLiteral("confirmDialogConfirm")))) << "nothing to ask: nothing is sent";
    const std::optional<LinkEntity> now = stored(QStringLiteral("p1"));
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->aiProcessingState, QStringLiteral("completed"));
}

INSTANTIATE_TEST_SUITE_P(Entries, LinkDetailPrivateReProcess,
                         ::testing::Values(PrivateReProcessCase{"reProcessALink", false},
                                           PrivateReProcessCase{"summarizeAPicture", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A private entry's note follows its mode once the entry has been read: a link goes to no AI, a
// picture was not sent to one.
struct PrivateNoteCase {
    const char* name;
    bool picture;
    const char* title;
};

class LinkDetailPrivateNote : public LinkDetailScreenTest, public ::testing::WithParamInterface<PrivateNoteCase> {};

TEST_P(LinkDetailPrivateNote, SaysWhatBecomesOfThePrivateEntry) {
    start();
    savePrivate(QStringLiteral("p1"), GetParam().picture);
    openDetail(QStringLiteral("p1"));
    ASSERT_NE(shown(QStringLiteral("detailPrivateTitle")), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailPrivateTitle")) == QString::fromUtf8(GetParam().title); }))
        << textOf(QStringLiteral("detailPrivateTitle")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, LinkDetailPrivateNote,
                         ::testing::Values(PrivateNoteCase{"link", false, "Private Link"},
                                           PrivateNoteCase{"picture", true, "Private · not sent to AI"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Re-process (and Summarize, the same action) asks the run's AI consent question while none is
// stored: Accept stores "granted" and processes, any other way out stores "denied" and leaves the
// entry alone (the screen used to refuse without a word).
struct ReProcessConsentCase {
    const char* name;
    // "accept", "decline" or "escape".
    const char* answer;
    bool processes;
};

class LinkDetailReProcessConsent : public LinkDetailScreenTest,
                                   public ::testing::WithParamInterface<ReProcessConsentCase> {};

TEST_P(LinkDetailReProcessConsent, TheConsentQuestionComesFirstAndItsAnswerIsStored) {
    const ReProcessConsentCase& c = GetParam();
    start();
    save(webLink(QStringLiteral("e1")));
    openDetail(QStringLiteral("e1"));
    clickItem(shown(QStringLiteral("detailMore")));
    QQuickItem* entry = shown(QStringLiteral("contextMenuItem1"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->property("text").toString(), QStringLiteral("Re-process"));
    clickItem(entry);
    confirm();
    ASSERT_NE(shown(QStringLiteral("aiConsentAccept")), nullptr);
    const QString answer = QString::fromLatin1(c.answer);
    if (answer == QLatin1String("accept")) {
        clickItem(item(QStringLiteral("aiConsentAccept")));
    } else if (answer == QLatin1String("decline")) {
        clickItem(item(QStringLiteral("aiConsentDecline")));
    } else {
        QTest::keyClick(window(), Qt::Key_Escape);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("aiConsentAccept"))); }));
    ASSERT_TRUE(test::waitUntil([&] { return preferences().values.contains(QStringLiteral("ai_consent_status")); }));
    EXPECT_EQ(preferences().values.value(QStringLiteral("ai_consent_status")),
              c.processes ? QStringLiteral("granted") : QStringLiteral("denied"));
    if (c.processes) {
        EXPECT_TRUE(snackSays(QStringLiteral("Entry queued for re-processing")));
    } else {
        QTest::qWait(50);
        EXPECT_FALSE(messenger().visible());
        EXPECT_EQ(stored(QStringLiteral("e1"))->aiProcessingState, QStringLiteral("completed"));
        EXPECT_EQ(router().current().location, QStringLiteral("/link/e1")) << "Escape answered the dialog only";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, LinkDetailReProcessConsent,
                         ::testing::Values(ReProcessConsentCase{"accept", "accept", true},
                                           ReProcessConsentCase{"decline", "decline", false},
                                           ReProcessConsentCase{"escape", "escape", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkDetailScreenTest, AStoredRefusalIsNotAskedAgainAndProcessesNothing) {
    preferences().values.insert(QStringLiteral("ai_consent_status"), QStringLiteral("denied"));
    start();
    save(webLink(QStringLiteral("e1")));
    openDetail(QStringLiteral("e1"));
    clickItem(shown(QStringLiteral("detailMore")));
    clickItem(shown(QStringLiteral("contextMenuItem1")));
    confirm();
    QTest::qWait(50);
    EXPECT_FALSE(isShown(item(QStringLiteral("aiConsentAccept"))));
    EXPECT_EQ(stored(QStringLiteral("e1"))->aiProcessingState, QStringLiteral("completed"));
}

// ---- opening -------------------------------------------------------------------------------------

struct OpenCase {
    const char* name;
    const char* stored;
    QByteArray content;
    bool executable;
    bool opens;
    // What the snack bar says when it does not open ("" when it opens).
    const char* message = "";
    // Whether the desktop has an application for the file.
    bool applicationFound = true;
};

class LinkDetailOpenDocument : public LinkDetailScreenTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(LinkDetailOpenDocument, OnlyAnExistingPlainFileGoesToItsDefaultApplication) {
    const OpenCase& c = GetParam();
    start();
    LinkEntity link = entry(QStringLiteral("e1"));
    link.sourceType = QStringLiteral("document_pdf");
    link.localMediaPath = QString::fromLatin1(c.stored);
    if (!c.content.isEmpty()) {
        const QString path = putFile(QStringLiteral("documents/paper.pdf"), c.content);
        if (c.executable) {
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        }
    }
    save(link);
    launcher().opens = c.applicationFound;
    openDetail(QStringLiteral("e1"));
    clickItem(shown(QStringLiteral("detailOpen")));
    if (c.opens) {
        ASSERT_TRUE(test::waitUntil([&] { return launcher().openedFiles.size() == 1; }));
        EXPECT_TRUE(launcher().openedFiles[0].endsWith(QStringLiteral("/documents/paper.pdf")));
        EXPECT_FALSE(messenger().visible());
    } else {
        EXPECT_TRUE(snackSays(QString::fromUtf8(c.message)));
        if (c.applicationFound) {
            EXPECT_TRUE(launcher().openedFiles.isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, LinkDetailOpenDocument,
    ::testing::Values(OpenCase{"existing", "documents/paper.pdf", "%PDF-1.4\n", false, true},
                      OpenCase{"missing", "documents/paper.pdf", {}, false, false, "File not found"},
                      // There, but refused: it is no missing file.
                      OpenCase{"executable", "documents/paper.pdf", "%PDF-1.4\n", true, false,
                               "No application found to open this file"},
                      OpenCase{"noApplicationForIt", "documents/paper.pdf", "%PDF-1.4\n", false, false,
                               "No application found to open this file", false},
                      OpenCase{"outsideTheFolder", "/etc/passwd", {}, false, false, "File not found"},
                      OpenCase{"climbsOut", "documents/../../x.pdf", {}, false, false, "File not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry naming a file of this computer outside the documents folder (absolutely, or through a
// link that leads out) shows no file, opens none and shares none.
struct ForeignFileCase {
    const char* name;
    const char* sourceType;
    // "{out}" stands for a folder outside the documents folder that holds secret.png.
    const char* stored;
    const char* shareMode;
};

class LinkDetailForeignFile : public LinkDetailScreenTest, public ::testing::WithParamInterface<ForeignFileCase> {
protected:
    QTemporaryDir outside;
};

TEST_P(LinkDetailForeignFile, ShowsOpensAndSharesNothingOfIt) {
    const ForeignFileCase& c = GetParam();
    start();
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.filePath(QStringLiteral("secret.png"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png());
    }
    ASSERT_TRUE(QDir().mkpath(tempPath() + QStringLiteral("/media")));
    ASSERT_TRUE(QDir().mkpath(tempPath() + QStringLiteral("/documents")));
    ASSERT_TRUE(QFile::link(secret, tempPath() + QStringLiteral("/media/link.png")));
    ASSERT_TRUE(QFile::link(secret, tempPath() + QStringLiteral("/documents/link.pdf")));
    LinkEntity link = entry(QStringLiteral("f1"));
    link.sourceType = QString::fromLatin1(c.sourceType);
    link.localMediaPath = QString::fromLatin1(c.stored).replace(QStringLiteral("{out}"), outside.path());
    save(link);
    openDetail(QStringLiteral("f1"));
    const bool document = link.sourceType.startsWith(QStringLiteral("document_"));

    clickItem(shown(QStringLiteral("detailOpen")));
    if (document) {
        EXPECT_TRUE(snackSays(QStringLiteral("File not found")));
        messenger().dismiss();
    }
    EXPECT_TRUE(launcher().openedFiles.isEmpty());

    for (const QString& mode : {QStringLiteral("shareMode_") + QString::fromLatin1(c.shareMode),
                               QStringLiteral("shareMode_downloadLocalFile")}) {
        ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("shareMode_exportMarkdown"))); }));
        clickItem(shown(QStringLiteral("detailShare")));
        clickItem(shown(mode));
        EXPECT_TRUE(snackSays(QStringLiteral("Could not share. Try again."))) << mode.toStdString();
        messenger().dismiss();
    }
    EXPECT_TRUE(savePicker().titles.isEmpty()) << "no file went out";
    ASSERT_NE(view(), nullptr);
    EXPECT_TRUE(view()->thumbnailSource().isEmpty());
    EXPECT_FALSE(isShown(item(QStringLiteral("linkImageThumbnail"))));
    EXPECT_TRUE(launcher().openedFiles.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, LinkDetailForeignFile,
    ::testing::Values(ForeignFileCase{"systemFile", "image", "/etc/passwd", "shareLocalImageWithCaption"},
                      ForeignFileCase{"absoluteOutside", "image", "{out}/secret.png", "shareLocalImageWithCaption"},
                      ForeignFileCase{"linkLeadingOut", "image", "media/link.png", "shareLocalImageWithCaption"},
                      ForeignFileCase{"documentLinkLeadingOut", "document_pdf", "documents/link.pdf",
                                      "shareLocalDocumentFile"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkDetailScreenTest, OpenLinkGoesToTheBrowserAndAnAddressWithoutSchemeDoesNothing) {
    start();
    save(webLink(QStringLiteral("e1")));
    LinkEntity bare = webLink(QStringLiteral("e2"));
    bare.url = QStringLiteral("news.example/story");
    save(bare);
    openDetail(QStringLiteral("e1"));
    clickItem(shown(QStringLiteral("detailOpen")));
    ASSERT_TRUE(test::waitUntil([&] { return launcher().opened.size() == 1; }));
    EXPECT_EQ(launcher().opened[0], QUrl(QStringLiteral("https://news.example/story")));

    openDetail(QStringLiteral("e2"));
    clickItem(shown(QStringLiteral("detailOpen")));
    QTest::qWait(50);
    EXPECT_EQ(launcher().opened.size(), 1);
    EXPECT_FALSE(messenger().visible());
}

// ---- hostile data ---------------------------------------------------------------------------------

// Every text item under `root` that reads its text as markup (anything but plain text).
QList<QQuickItem*> detailItemsReadingMarkup(QQuickItem* root) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
        const QVariant format = child->property("textFormat");
        // A button's own label (objectName "label") shows its catalogue text.
        if (format.isValid() && format.toInt() != 0 && !child->property("text").toString().isEmpty() &&
            child->objectName() != QLatin1String("label")) {
            found << child;
        }
        found << detailItemsReadingMarkup(child);
    }
    return found;
}

int countItems(QQuickItem* root, const QString& objectName) {
    int count = 0;
    for (QQuickItem* child : root->childItems()) {
        count += (child->objectName() == objectName ? 1 : 0) + countItems(child, objectName);
    }
    return count;
}

QTextDocument* documentOf(QQuickItem* text) {
    auto* quick = text ? text->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    return quick ? quick->textDocument() : nullptr;
}

void tagLink(AppDatabase& database, const QString& linkId, const QStringList& names) {
    auto write = [linkId, names](db::DbConnection& c) {
        QStringList ids;
        for (int i = 0; i < names.size(); ++i) {
            TagsCompanion tag;
            tag.id = QStringLiteral("tag-%1").arg(i);
            tag.userId = kHarnessUser;
            tag.name = names[i];
            TagsDao::insertTag(c, tag);
            ids << QStringLiteral("tag-%1").arg(i);
        }
        TagsDao::setTagsForLink(c, linkId, ids);
    };
    test::awaitTask(database.transaction(std::move(write)));
}

// The tags "tag-name-0" … on the entry, ids "tag-0" …, each made by one statement: written a row at
// a time, 100,000 tags and their pairings held a sanitizer build's database worker for 9 s, and
// for more than the write's wait on a busy machine. `alsoOnLastTag`: another entry that carries the
// last tag too, paired in the same write (a write of its own waits behind the screens' reading of
// every tag the first one brought).
void tagLinkWithNumberedTags(AppDatabase& database, const QString& linkId, int count,
                             const QString& alsoOnLastTag = QString()) {
    auto write = [linkId, count, alsoOnLastTag](db::DbConnection& c) {
        const QString numbers = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) ");
        c.executeUpdate(numbers + QStringLiteral("INSERT INTO tags (id, user_id, name, created_at) "
                                                 "SELECT 'tag-' || i, ?, 'tag-name-' || i, 1767225600 FROM n"),
                        {count, kHarnessUser}, {QStringLiteral("tags")});
        c.executeUpdate(numbers + QStringLiteral("INSERT INTO link_tags (link_id, tag_id) SELECT ?, 'tag-' || i FROM n"),
                        {count, linkId}, {QStringLiteral("link_tags")});
        if (!alsoOnLastTag.isEmpty()) {
            TagsDao::addTagToLink(c, alsoOnLastTag, QStringLiteral("tag-%1").arg(count - 1));
        }
    };
    test::awaitTask(database.transaction(std::move(write)));
}

TEST_F(LinkDetailScreenTest, DataShowsAsPlainTextAndTheAddressOpensAsShown) {
    start();
    const QString title = QStringLiteral("<img src=\"http://127.0.0.1:9/t.png\"> <b>Bold</b> title");
    LinkEntity link = webLink(QStringLiteral("h1"));
    link.title = title;
    link.url = QStringLiteral(u"https://example\u200D.com/login?<img src=x>");
    link.contentSummary = QStringLiteral("Summary ![pic](http://127.0.0.1:9/s.png) <img src=\"http://127.0.0.1:9/h.png\">");
    link.description = QStringLiteral("Body ![local](file:///etc/hostname) end.");
    save(link);
    tagLink(*services().database(), QStringLiteral("h1"), {QStringLiteral("<img src=x>"), QStringLiteral("<i>tag</i>")});
    openDetail(QStringLiteral("h1"));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailTitle")) == title; }));
    ASSERT_TRUE(test::waitUntil([&] { return countItems(window()->contentItem(), QStringLiteral("detailTag")) == 2; }));
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    for (QQuickItem* reading : detailItemsReadingMarkup(window()->contentItem())) {
        // Only the Markdown bodies read markup, and they load nothing (see the body's own tests).
        const bool body = reading->objectName() == QLatin1String("detailSummary") ||
                          reading->objectName() == QLatin1String("detailContent");
        EXPECT_TRUE(body && reading->property("textFormat").toInt() == 3)
            << "reads markup: " << reading->objectName().toStdString() << " "
            << reading->property("text").toString().toStdString();
    }
    QTextDocument* summary = documentOf(item(QStringLiteral("detailSummary")));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->toPlainText(), QStringLiteral("Summary pic <img src=\"http://127.0.0.1:9/h.png\">"));
    EXPECT_EQ(documentOf(item(QStringLiteral("detailContent")))->toPlainText(), QStringLiteral("Body local end."));

    const QString shownAddress = QStringLiteral("https://xn--example-n06c.com/login?%3Cimg%20src=x%3E");
    EXPECT_EQ(textOf(QStringLiteral("detailAddress")), shownAddress);
    clickItem(shown(QStringLiteral("detailOpen")));
    ASSERT_TRUE(test::waitUntil([&] { return launcher().opened.size() == 1; }));
    EXPECT_EQ(QString::fromLatin1(launcher().opened[0].toEncoded()), shownAddress);
}

// A server's record whose address breaks its line before the "@" (a teammate's entry written
// through the API): the card and the detail show the real host, the separator escaped; the more
// menu copies it so; Open reaches no host; the row keeps the address as the server sent it.
TEST_F(LinkDetailScreenTest, AnAddressWithALineSeparatorNamesItsRealHostOnTheCardAndTheDetail) {
    start();
    const QString url = QStringLiteral(u"https://www.bank.example\u2028@evil.example/");
    const QString shownAddress = QStringLiteral("https://www.bank.example%E2%80%A8@evil.example/");
    LinkEntity link = webLink(QStringLiteral("s1"));
    link.url = url;
    save(link);

    open(QStringLiteral("/"));
    ASSERT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("linkCard_s1")) != nullptr; }));
    EXPECT_EQ(textOf(QStringLiteral("linkCardAddress")), shownAddress);
    screenshot(QStringLiteral("home-card-line-separator-address"));

    openDetail(QStringLiteral("s1"));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailAddress")) == shownAddress; }))
        << textOf(QStringLiteral("detailAddress")).toStdString();
    screenshot(QStringLiteral("detail-line-separator-address"));
    clickItem(shown(QStringLiteral("detailMore")));
    ASSERT_NE(shown(QStringLiteral("contextMenuItem0")), nullptr);
    clickItem(item(QStringLiteral("contextMenuItem0")));
    EXPECT_TRUE(test::waitUntil([&] { return clipboard().text() == shownAddress; })) << clipboard().text().toStdString();

    clickItem(shown(QStringLiteral("detailOpen")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(launcher().opened.isEmpty());
    const std::optional<LinkEntity> after = stored(QStringLiteral("s1"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->url, url);
}

// ---- sharing -------------------------------------------------------------------------------------

struct ShareCase {
    const char* name;
    const char* sourceType;
    bool url;
    bool file;
    QStringList modes;
};

class LinkDetailShareModes : public LinkDetailScreenTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(LinkDetailShareModes, TheSheetOffersTheEntrysWaysInOrder) {
    const ShareCase& c = GetParam();
    start();
    LinkEntity link = c.url ? webLink(QStringLiteral("e1")) : entry(QStringLiteral("e1"));
    link.sourceType = QString::fromLatin1(c.sourceType);
    if (c.file) {
        link.localMediaPath = QStringLiteral("media/a.png");
        putFile(*link.localMediaPath, png());
    }
    save(link);
    openDetail(QStringLiteral("e1"));
    clickItem(shown(QStringLiteral("detailShare")));
    ASSERT_NE(shown(QStringLiteral("shareMode_exportMarkdown")), nullptr);
    QStringList offered;
    for (const char* mode : {"linkWithTitle", "shareLocalImageWithCaption", "shareLocalDocumentFile", "exportMarkdown",
                             "exportHtml", "downloadLocalFile"}) {
        if (isShown(item(QStringLiteral("shareMode_") + QString::fromLatin1(mode)))) {
            offered << QString::fromLatin1(mode);
        }
    }
    EXPECT_EQ(offered, c.modes);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LinkDetailShareModes,
    ::testing::Values(ShareCase{"webLink", "manual", true, false, {"linkWithTitle", "exportMarkdown", "exportHtml"}},
                      ShareCase{"imageWithoutUrl", "image", false, true,
                                {"shareLocalImageWithCaption", "exportMarkdown", "exportHtml", "downloadLocalFile"}},
                      ShareCase{"documentWithUrl", "document_pdf", true, true,
                                {"linkWithTitle", "shareLocalDocumentFile", "exportMarkdown", "exportHtml",
                                 "downloadLocalFile"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkDetailScreenTest, ChoosingAWayClosesTheSheetAndHandsTheEntryOver) {
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.localMediaPath = QStringLiteral("media/gone.png");
    save(link);
    openDetail(QStringLiteral("e1"));

    clickItem(shown(QStringLiteral("detailShare")));
    clickItem(shown(QStringLiteral("shareMode_linkWithTitle")));
    ASSERT_TRUE(test::waitUntil([&] { return !clipboard().texts.isEmpty(); }));
    EXPECT_EQ(clipboard().text(), QStringLiteral("A readable title\nhttps://news.example/story"));
    EXPECT_FALSE(isShown(item(QStringLiteral("shareMode_linkWithTitle"))));
    // The text went to the clipboard: the user is told so.
    EXPECT_TRUE(snackSays(QStringLiteral("Copied to clipboard")));
    messenger().dismiss();

    // A generated file goes where the user saves it.
    const QString target = tempPath() + QStringLiteral("/saved.md");
    savePicker().answer = target;
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("shareMode_exportMarkdown"))); }));
    clickItem(shown(QStringLiteral("detailShare")));
    clickItem(shown(QStringLiteral("shareMode_exportMarkdown")));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(target); }));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("https://news.example/story"));
    // The user is told where it went.
    EXPECT_TRUE(snackSays(QStringLiteral("Saved saved.md in ") + QDir::toNativeSeparators(tempPath())))
        << messenger().text().toStdString();
    messenger().dismiss();

    // Cancelling the dialog is no failure; a file that is gone is.
    savePicker().answer.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("shareMode_exportMarkdown"))); }));
    clickItem(shown(QStringLiteral("detailShare")));
    clickItem(shown(QStringLiteral("shareMode_exportHtml")));
    ASSERT_TRUE(test::waitUntil([&] { return savePicker().titles.size() == 2; }));
    QTest::qWait(50);
    EXPECT_FALSE(messenger().visible());
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("shareMode_exportMarkdown"))); }));
    clickItem(shown(QStringLiteral("detailShare")));
    clickItem(shown(QStringLiteral("shareMode_downloadLocalFile")));
    EXPECT_TRUE(snackSays(QStringLiteral("Could not share. Try again.")));
}

// ---- the failed link ---------------------------------------------------------------------------

struct FailedCase {
    const char* name;
    const char* state;
    std::optional<QString> error;
    const char* expected;
};

class LinkDetailPlaceholder : public LinkDetailScreenTest, public ::testing::WithParamInterface<FailedCase> {};

TEST_P(LinkDetailPlaceholder, AWebLinkWithoutContentSaysWhy) {
    const FailedCase& c = GetParam();
    start();
    LinkEntity link = webLink(QStringLiteral("e1"));
    link.description.reset();
    link.aiProcessingState = QString::fromLatin1(c.state);
    link.aiProcessingError = c.error;
    save(link);
    openDetail(QStringLiteral("e1"));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("detailContentPlaceholder")) == QString::fromUtf8(c.expected); }))
        << textOf(QStringLiteral("detailContentPlaceholder")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    States, LinkDetailPlaceholder,
    ::testing::Values(
        FailedCase{"failedWithDetail", "failed", QStringLiteral("noretry:Blocked by robots"),
                   "Processing failed. Open the menu and use re-process, or save the link again while online.\n\n"
                   "Details: Blocked by robots"},
        FailedCase{"failedAlone", "failed", std::nullopt,
                   "Processing failed. Open the menu and use re-process, or save the link again while online."},
        FailedCase{"completedEmpty", "completed", std::nullopt,
                   "No content was stored for this link. Use re-process in the menu to try extraction again."}),
    [](const auto& info) { return std::string(info.param.name); });


// ---- large entries -----------------------------------------------------------------------------

// The UI thread's longest stretch of work between two turns of its event loop. A zero timer runs at
// each turn and reads the thread's own CPU time, so time the thread spent waiting (for a core on a
// loaded machine, for the disk) does not count: what counts is work that would freeze the window.
void LinkDetailScreenTest::makeScreensWithASmallEntry() {
    save(webLink(QStringLiteral("small")));
    openDetail(QStringLiteral("small"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    open(QStringLiteral("/"));
    ASSERT_NE(shown(QStringLiteral("linkCardTitle")), nullptr);
    QQuickTest::qWaitForPolish(window());
}

bool LinkDetailScreenTest::waitForBody(const std::function<bool(QTextDocument*)>& ready) {
    if (!test::waitUntil([&] {
            QTextDocument* document = documentOf(item(QStringLiteral("detailContent")));
            return document && ready(document);
        }, 60000)) {
        return false;
    }
    QQuickTest::qWaitForPolish(window());
    test::waitUntil([] { return false; }, 200);
    return true;
}

bool LinkDetailScreenTest::showMoreUntil(const std::function<bool(QTextDocument*)>& ready) {
    QQuickItem* more = shown(QStringLiteral("detailContentShowMore"));
    return more && QMetaObject::invokeMethod(more, "clicked") && waitForBody(ready);
}

// The longest the UI thread may work at a stretch for one entry. The aim is 100 ms; a sanitizer
// build runs our code (and every allocation) several times slower, and a machine shared by
// several builds slows even the thread's own CPU time (runs under full CI load took up to 961 ms
// for work that takes about 400 ms alone), so there the ceiling is 2.5 s: it still catches the
// freezes of many seconds that a large entry caused (the whole body made plain for read-aloud at
// each change of the screen, thousands of tag maps handed over again and again).
constexpr int kStallFactor = test::kAddressSanitized ? 25 : 1;
constexpr std::chrono::milliseconds kLongestStall{100 * kStallFactor};

// A Markdown table of three columns under the header row "name | value | note", its rows added
// until the body is `size` long.
void appendLargeMarkdownTable(QString& body, qsizetype size) {
    body += QStringLiteral("| name | value | note |\n|---|---|---|\n");
    for (int row = 0; body.size() < size; ++row) {
        body += QStringLiteral("| row %1 | %2 | a cell of the table |\n").arg(row).arg(row * 7);
    }
}

// The tables of a body, in order.
QList<QTextTable*> detailTables(QTextDocument* document) {
    QList<QTextTable*> tables;
    for (QTextFrame* frame : document->rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            tables.append(table);
        }
    }
    return tables;
}

int detailTableCells(QTextDocument* document) {
    int cells = 0;
    for (QTextTable* table : detailTables(document)) {
        cells += table->rows() * table->columns();
    }
    return cells;
}

// About 5 MB of Markdown as a saved page brings it: headings, paragraphs with emphasis and links,
// lists, and an 800 KB table in the middle.
QString largeMarkdownBody() {
    QString body;
    body.reserve(5'300'000);
    const auto prose = [&body](int from, int to) {
        for (int i = from; i < to; ++i) {
            body += QStringLiteral("## Section %1\n\nA paragraph with **bold**, *emphasis* and a [link](https://site.example/%1) "
                                   "that goes on for a while so that lines wrap in the window as a long article's do.\n\n"
                                   "- a point\n- another point with `code`\n\n")
                        .arg(i);
        }
    };
    prose(0, 11'000);
    appendLargeMarkdownTable(body, 3'000'000);
    body += u'\n';
    prose(11'000, 22'000);
    return body;
}

// An entry with a 5 MB body and one with 10,000 tags show on the home list in its detailed view and
// open on the detail screen without the UI thread working more than 100 ms at a stretch; the card
// builds the tags it shows (the rest counted by "+N"), the detail's strip the chips in view.
TEST_F(LinkDetailScreenTest, LargeEntriesShowWithoutStallingTheWindow) {
    start();
    state().viewMode()->setMode(ViewMode::detailed);
    LinkEntity small = webLink(QStringLiteral("small"));
    save(small);
    // The screens made once with a small entry, so what is measured is the large entries' share.
    open(QStringLiteral("/"));
    ASSERT_NE(shown(QStringLiteral("linkCardTitle")), nullptr);
    openDetail(QStringLiteral("small"));
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    open(QStringLiteral("/"));
    ASSERT_NE(shown(QStringLiteral("linkCardTitle")), nullptr);
    QQuickTest::qWaitForPolish(window());

    const QString body = largeMarkdownBody();
    ASSERT_GT(body.size(), 5'000'000);
    LinkEntity longBody = webLink(QStringLiteral("long-body"));
    longBody.title = QStringLiteral("Long body");
    longBody.description = body;
    longBody.createdAt = small.createdAt.addSecs(60);
    LinkEntity manyTags = webLink(QStringLiteral("many-tags"));
    manyTags.title = QStringLiteral("Many tags");
    manyTags.createdAt = small.createdAt.addSecs(120);

    test::UiThreadStallProbe probe;
    probe.restart();
    save(longBody);
    save(manyTags);
    tagLinkWithNumberedTags(*services().database(), QStringLiteral("many-tags"), 10'000);
    // The home list in its detailed view: both cards, the tag area kept to its lines.
    QQuickItem* flow = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        flow = flow ? flow : item(QStringLiteral("linkCardTagFlow"));
        QQuickItem* overflow = flow ? test::findItem(flow, QStringLiteral("tagOverflowBadge")) : nullptr;
        return state().linkList()->count() == 3 && overflow && isShown(overflow);
    }, 60000));
    QQuickTest::qWaitForPolish(window());
    test::waitUntil([] { return false; }, 200);
    EXPECT_LT(probe.longest().count(), kLongestStall.count()) << "the home list";
    QQuickItem* overflow = test::findItem(flow, QStringLiteral("tagOverflowBadge"));
    const int overflowCount = overflow->property("count").toInt();
    EXPECT_GT(overflowCount, 9'900);
    EXPECT_LT(countItems(flow, QStringLiteral("normalTagBadge")), 200);

    // The detail of the long body: its first lines show.
    probe.restart();
    open(QStringLiteral("/link/long-body"));
    QQuickItem* content = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        content = content ? content : item(QStringLiteral("detailContent"));
        QTextDocument* document = documentOf(content);
        return document && document->toPlainText().startsWith(QStringLiteral("Section 0"));
    }, 60000));
    QQuickTest::qWaitForPolish(window());
    test::waitUntil([] { return false; }, 200);
    EXPECT_LT(probe.longest().count(), kLongestStall.count()) << "the detail of a 5 MB body";

    // The detail of the entry with 10,000 tags: the strip holds them all and builds a few.
    probe.restart();
    open(QStringLiteral("/link/many-tags"));
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        strip = strip ? strip : item(QStringLiteral("detailTags"));
        return strip && strip->property("count").toInt() == 10'000 && isShown(strip);
    }, 60000));
    QQuickTest::qWaitForPolish(window());
    test::waitUntil([] { return false; }, 200);
    EXPECT_LT(probe.longest().count(), kLongestStall.count()) << "the detail of 10,000 tags";
    EXPECT_LT(countItems(strip, QStringLiteral("detailTag")), 100);
}

// The chips the detail's tag strip has built: their place in the strip and their label.
std::map<int, QString> builtTagChips(QQuickItem* strip) {
    std::map<int, QString> chips;
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == QLatin1String("detailTag")) {
                QQuickItem* label = test::findItem(child, QStringLiteral("detailTagLabel"));
                chips[child->property("index").toInt()] = label ? label->property("text").toString() : QString();
            }
            walk(child);
        }
    };
    walk(strip);
    return chips;
}

// An entry carrying 100,000 tags opens on the detail screen without the UI thread working more than
// 100 ms at a stretch: the strip reads the chips in view, not a list of them all. Every tag stays in
// reach: the most used one comes first, highlighted, and the strip scrolls to the last. Most of this
// step is Qt's own work, which the sanitizer build does not slow: there the ceiling is a second, as
// for the tag catalogue (a list of every chip made and handed to the strip took 1.5 s there; the
// detail of a small entry takes 0.15-0.3 s).
constexpr std::chrono::milliseconds kTagStripStall{100 * (test::kAddressSanitized ? 10 : 1)};

// The rows a view reads from the model under it, each counted once.
class RowReadCounter : public QIdentityProxyModel {
public:
    QVariant data(const QModelIndex& index, int role) const override {
        m_rows.insert(index.row());
        return QIdentityProxyModel::data(index, role);
    }
    std::size_t rowsRead() const { return m_rows.size(); }

private:
    mutable std::set<int> m_rows;
};

TEST_F(LinkDetailScreenTest, AHundredThousandTagsOpenWithoutStallingTheWindowAndEveryTagStaysInReach) {
    constexpr int kTags = 100'000;
    start();
    ASSERT_NO_FATAL_FAILURE(makeScreensWithASmallEntry());
    LinkEntity manyTags = webLink(QStringLiteral("many-tags"));
    manyTags.title = QStringLiteral("Many tags");
    manyTags.createdAt = manyTags.createdAt.addSecs(120);
    save(manyTags);
    // The small entry carries the last tag too: it is the most used.
    tagLinkWithNumberedTags(*services().database(), QStringLiteral("many-tags"), kTags, QStringLiteral("small"));
    ASSERT_TRUE(test::waitUntil([&] {
        const LinkListModel* list = state().linkList();
        return list->count() == 2 && list->linkAt(0).id == QStringLiteral("many-tags") &&
               list->linkAt(0).tags.size() == kTags;
    }, 120000));
    QQuickTest::qWaitForPolish(window());
    ASSERT_TRUE(test::waitForFrames(window()));

    test::UiThreadStallProbe probe;
    probe.restart();
    open(QStringLiteral("/link/many-tags"));
    QQuickItem* strip = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        strip = strip ? strip : item(QStringLiteral("detailTags"));
        return strip && strip->property("count").toInt() == kTags && isShown(strip);
    }, 120000));
    QQuickTest::qWaitForPolish(window());
    ASSERT_TRUE(test::waitForFrames(window()));
    EXPECT_LT(probe.longest().count(), kTagStripStall.count()) << "the detail of 100,000 tags";
    // The strip reads its chips from a model, as it shows them; from here on the rows it asks for
    // are counted.
    auto* chipModel = qobject_cast<QAbstractItemModel*>(strip->property("model").value<QObject*>());
    ASSERT_NE(chipModel, nullptr) << "the strip was handed a list of every chip";
    RowReadCounter counted;
    counted.setSourceModel(chipModel);
    strip->setProperty("model", QVariant::fromValue(static_cast<QObject*>(&counted)));
    ASSERT_TRUE(test::waitForFrames(window()));
    std::map<int, QString> chips = builtTagChips(strip);
    EXPECT_LT(chips.size(), 100u);
    ASSERT_FALSE(chips.empty());
    EXPECT_EQ(chips.begin()->first, 0);
    EXPECT_EQ(chips.begin()->second, QStringLiteral("tag-name-%1 (2)").arg(kTags - 1));

    probe.restart();
    ASSERT_TRUE(QMetaObject::invokeMethod(strip, "positionViewAtEnd"));
    QQuickTest::qWaitForPolish(window());
    ASSERT_TRUE(test::waitForFrames(window()));
    EXPECT_LT(probe.longest().count(), kTagStripStall.count()) << "the strip scrolled to its end";
    EXPECT_LT(counted.rowsRead(), 1000u) << "the strip asked for rows it did not show";
    chips = builtTagChips(strip);
    ASSERT_FALSE(chips.empty());
    EXPECT_EQ(chips.rbegin()->first, kTags - 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^tag-name-\\d+ \\(1\\)$")).match(chips.rbegin()->second).hasMatch())
        << chips.rbegin()->second.toStdString();
    EXPECT_LT(chips.size(), 100u);
}

// An entry whose body is an 800 KB table shows its first rows, a table of a bounded size, without
// the UI thread working more than 100 ms at a stretch, and its next rows as quickly, as a table of
// their own under the header row: Qt reads a table in a time that grows with the square of its
// cells and lays each table out whole.
TEST_F(LinkDetailScreenTest, ALargeTableShowsAPartAtATimeWithoutStallingTheWindow) {
    start();
    ASSERT_NO_FATAL_FAILURE(makeScreensWithASmallEntry());
    LinkEntity table = webLink(QStringLiteral("table"));
    table.title = QStringLiteral("Table");
    QString body;
    appendLargeMarkdownTable(body, 800'000);
    table.description = body;
    save(table);

    test::UiThreadStallProbe probe;
    probe.restart();
    open(QStringLiteral("/link/table"));
    ASSERT_TRUE(waitForBody([](QTextDocument* document) { return detailTableCells(document) > 0; }));
    EXPECT_LT(probe.longest().count(), kLongestStall.count()) << "the detail of an 800 KB table";
    const int first = detailTableCells(documentOf(item(QStringLiteral("detailContent"))));
    EXPECT_LE(first, kMarkdownBodyPartCells);

    probe.restart();
    ASSERT_TRUE(showMoreUntil([&](QTextDocument* document) { return detailTableCells(document) > first; }))
        << "the next rows show as a table";
    EXPECT_LT(probe.longest().count(), kLongestStall.count()) << "the next part of an 800 KB table";
    QTextDocument* document = documentOf(item(QStringLiteral("detailContent")));
    EXPECT_LE(detailTableCells(document) - first, kMarkdownBodyPartCells);
    const QList<QTextTable*> tables = detailTables(document);
    ASSERT_EQ(tables.size(), 2);
    const QTextTableCell head = tables.last()->cellAt(0, 0);
    QTextCursor inside = head.firstCursorPosition();
    inside.setPosition(head.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    EXPECT_EQ(inside.selectedText(), QStringLiteral("name"));
    EXPECT_GT(tables.last()->rows(), 1);
}

// The numbers a body's items show, in order: Qt's for an item of a list, the item's own text for
// one whose number is its text ("1001. a").
QStringList detailItemNumbers(QTextDocument* document) {
    QStringList numbers;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (const QTextList* list = block.textList()) {
            numbers << list->itemText(block);
        } else if (block.blockFormat().indent() > 0) {
            numbers << block.text().section(QLatin1Char(' '), 0, 0);
        }
    }
    return numbers;
}

// An entry whose body is a numbered list of 6,000 short items shows its first items without the UI
// thread working more than 100 ms at a stretch (Qt reads a list in a time that grows with the square
// of its items), and its next items as quickly, numbered on from where the first part stopped.
TEST_F(LinkDetailScreenTest, ALongListShowsAPartAtATimeWithoutStallingTheWindowNumberedOn) {
    start();
    ASSERT_NO_FATAL_FAILURE(makeScreensWithASmallEntry());
    LinkEntity list = webLink(QStringLiteral("list"));
    list.title = QStringLiteral("List");
    // Every item written "1.", as outlines often are: the list counts on by itself.
    list.description = QStringLiteral("1. a\n").repeated(6'000);
    save(list);

    test::UiThreadStallProbe probe;
    probe.restart();
    open(QStringLiteral("/link/list"));
    ASSERT_TRUE(waitForBody([](QTextDocument* document) { return !detailItemNumbers(document).isEmpty(); }));
    EXPECT_LT(probe.longest().count(), kLongestStall.count()) << "the detail of a 6,000-item list";
    const qsizetype first = detailItemNumbers(documentOf(item(QStringLiteral("detailContent")))).size();
    EXPECT_LE(first, kMarkdownBodyPartListItems);

    probe.restart();
    ASSERT_TRUE(showMoreUntil([&](QTextDocument* document) { return detailItemNumbers(document).size() > first; }));
    EXPECT_LT(probe.longest().count(), kLongestStall.count()) << "the next part of a 6,000-item list";
    const QStringList numbers = detailItemNumbers(documentOf(item(QStringLiteral("detailContent"))));
    EXPECT_LE(numbers.size() - first, kMarkdownBodyPartListItems);
    QStringList expected;
    for (int i = 1; i <= numbers.size(); ++i) {
        expected << QStringLiteral("%1.").arg(i);
    }
    EXPECT_EQ(numbers, expected);
}

} // namespace
} // namespace qn
