// The home screen over a real run: entries written into the database show as cards in the chosen
// layout, the window of built cards follows the list, the clipboard prompt saves or opens the
// editor, the return to the window and pull to refresh sync, and the update banner follows the
// update check.

#include "screens/home/home_screen_controller.h"
#include "screens/home/link_window_model.h"
#include "screens/theme/app_theme.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "services/repositories/link_repository_impl.h"
#include "backend/network/network_access.h"
#include "state/home/link_list_model.h"

#include "support/fake_network_monitor.h"
#include "support/log_lines.h"
#include "support/screen_harness.h"

#include <QClipboard>
#include <QDir>
#include <QImage>

#include <QGuiApplication>
#include <QPointer>
#include <QQmlProperty>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::clickItem;
using test::isShown;
using test::kHarnessUser;

QString linkId(int i) { return QStringLiteral("link-%1").arg(i, 5, 10, QLatin1Char('0')); }

class HomeScreenTest : public test::ScreenHarness {
protected:
    // Writes `count` entries of the signed-in user in one transaction, the newest first in the list;
    // with `favouriteEvery`, each entry whose number it divides is a favourite.
    void fill(int count, int from = 0, int favouriteEvery = 0) {
        const QString user = kHarnessUser;
        auto work = [count, from, user, favouriteEvery](db::DbConnection& c) {
            for (int i = from; i < from + count; ++i) {
                LinksCompanion link;
                link.id = linkId(i);
                link.userId = user;
                link.url = std::optional<QString>(QStringLiteral("https://site%1.example/page/%2").arg(i % 7).arg(i));
                link.title = QStringLiteral("Entry %1").arg(i);
                link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
                link.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
                link.isFavorite = favouriteEvery > 0 && i % favouriteEvery == 0;
                LinksDao::insertLink(c, link);
            }
        };
        test::awaitTask(services().database()->transaction(std::move(work)));
    }

    QQuickItem* list() { return shown(QStringLiteral("linkList")); }
    int built() {
        QQuickItem* l = list();
        return l ? l->property("builtCount").toInt() : -1;
    }
    HomeScreenController* controller() {
        return findChild<HomeScreenController>(QStringLiteral("homeController"));
    }
    template <typename T>
    T* findChild(const QString& name) {
        QQuickItem* screen = shown(QStringLiteral("homeScreen"));
        return screen ? screen->findChild<T*>(name) : nullptr;
    }
    bool listShows(int count) {
        return test::waitUntil([&] {
            return state().linkList() && state().linkList()->hasValue() && state().linkList()->count() == count;
        });
    }
    void scrollToEnd() {
        QQuickItem* l = list();
        QMetaObject::invokeMethod(l, "positionViewAtEnd");
        QQuickTest::qWaitForPolish(window());
    }
    void openHome() {
        open(QStringLiteral("/"));
        ASSERT_NE(shown(QStringLiteral("homeScreen")), nullptr);
    }
};

TEST_F(HomeScreenTest, AnEmptyLibraryShowsTheShareEmptyStateAndACountOfZero) {
    start();
    openHome();
    ASSERT_NE(shown(QStringLiteral("homeShareEmptyState")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("homeCount")), QStringLiteral("0"));
    EXPECT_EQ(textOf(QStringLiteral("homeTitle")), QStringLiteral("Quorvelin"));
    EXPECT_EQ(textOf(QStringLiteral("shareFirstTimeHint")), QStringLiteral("Not in the list? Scroll or search for Quorvelin."));
    EXPECT_EQ(item(QStringLiteral("homeBack")), nullptr);
    screenshot(QStringLiteral("home-empty"));
}

// The share empty state stands in the middle of the list area and shows the application's icon
// in its third step; the window carries the same icon.
TEST_F(HomeScreenTest, TheEmptyStateIsCentredWithTheApplicationsIcon) {
    start();
    openHome();
    QQuickItem* empty = shown(QStringLiteral("homeShareEmptyState"));
    QQuickItem* column = shown(QStringLiteral("shareEmptyColumn"));
    ASSERT_TRUE(empty && column);
    ASSERT_GT(empty->height(), column->height() + 48);
    EXPECT_NEAR(column->y() + column->height() / 2, empty->height() / 2, 1.0);
    EXPECT_NEAR(column->x() + column->width() / 2, empty->width() / 2, 1.0);

    QQuickItem* icon = shown(QStringLiteral("shareStepAppIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return icon->property("status").toInt() == 1; })) << "the icon did not load";
    EXPECT_EQ(QQmlProperty::read(icon, QStringLiteral("Accessible.name"), qmlContext(icon)).toString(),
              QStringLiteral("Quorvelin"));
    EXPECT_FALSE(window()->icon().pixmap(32, 32).isNull());
}

// While only the first rows of a new list are in, the pill shows no count: a number then would
// contradict the cards that follow (it showed 0 above the first cards).
TEST_F(HomeScreenTest, TheCountPillNeverShowsANumberTheListContradicts) {
    constexpr int kEntries = LinkListModel::kFirstRows + 150;
    start();
    fill(kEntries);
    openHome();
    ASSERT_TRUE(listShows(kEntries));
    QQuickItem* pill = shown(QStringLiteral("homeCountPill"));
    QQuickItem* count = shown(QStringLiteral("homeCount"));
    ASSERT_TRUE(pill && count);
    EXPECT_EQ(textOf(QStringLiteral("homeCount")), QString::number(kEntries));

    // What the bar shows once each change of the list has reached it (both of its bindings follow
    // the same signal, so a queued look sees them agree).
    QStringList seen;
    auto look = [&] {
        if (pill->isVisible()) {
            seen << count->property("text").toString();
        }
    };
    QObject context;
    QObject::connect(pill, &QQuickItem::visibleChanged, &context, look, Qt::QueuedConnection);
    QObject::connect(state().linkList(), &EntityListModelBase::stateChanged, &context, look, Qt::QueuedConnection);
    bool partial = false;
    QObject::connect(state().linkList(), &LinkRowsModel::rowsShown, &context,
                     [&] { partial = partial || state().linkList()->isPartial(); });

    state().linkList()->reload();
    ASSERT_TRUE(test::waitUntil([&] {
        return partial && !state().linkList()->isPartial() && !state().linkList()->isLoading() &&
               state().linkList()->count() == kEntries;
    }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(partial) << "the list never showed its first rows alone";
    for (const QString& shownCount : std::as_const(seen)) {
        EXPECT_EQ(shownCount, QString::number(kEntries)) << seen.join(u' ').toStdString();
    }
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("homeCount")), QString::number(kEntries));
}

TEST_F(HomeScreenTest, EntriesShowAsCardsAndTheLayoutSwitchChangesThem) {
    start();
    fill(3);
    openHome();
    ASSERT_TRUE(listShows(3));
    ASSERT_NE(shown(QStringLiteral("linkCard_") + linkId(2)), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("homeCount")), QStringLiteral("3"));
    EXPECT_NE(shown(QStringLiteral("homeView_list-1")), nullptr);

    clickItem(shown(QStringLiteral("homeMoreButton")));
    clickItem(shown(QStringLiteral("homeMenuCompact")));
    ASSERT_NE(shown(QStringLiteral("homeView_list-0")), nullptr);
    EXPECT_EQ(state().viewMode()->mode(), ViewMode::compact);
    // The compact card has its meta line instead of the address line.
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("homeView_list-1")) == nullptr; }));
    EXPECT_NE(shown(QStringLiteral("linkCardMeta")), nullptr);
    EXPECT_EQ(item(QStringLiteral("linkCardAddress")), nullptr);
}

TEST_F(HomeScreenTest, TheWindowWidensNearTheEndAndADeletionStartsItAgain) {
    start();
    fill(120);
    openHome();
    ASSERT_TRUE(listShows(120));
    const bool fifty = test::waitUntil([&] { return built() == 50; });
    ASSERT_TRUE(fifty) << "built " << built() << " list " << (list() != nullptr) << " view "
                       << (item(QStringLiteral("homeView_list-1")) != nullptr);
    scrollToEnd();
    ASSERT_TRUE(test::waitUntil([&] { return built() == 100; }));
    scrollToEnd();
    ASSERT_TRUE(test::waitUntil([&] { return built() == 120; }));

    // An edit in the middle keeps the window.
    std::optional<LinkEntity> tenth = test::awaitTask(services().linkRepository()->getLinkById(linkId(110), kHarnessUser));
    ASSERT_TRUE(tenth.has_value());
    LinkEntity edited = *tenth;
    edited.title = QStringLiteral("Edited entry");
    test::awaitTask(services().linkRepository()->updateLink(edited));
    ASSERT_TRUE(test::waitUntil([&] {
        const QStringList ids = state().linkList()->ids();
        const int row = static_cast<int>(ids.indexOf(linkId(110)));
        return row >= 0 && state().linkList()->linkAt(row).title == QStringLiteral("Edited entry");
    }));
    EXPECT_EQ(built(), 120);

    test::awaitTask(services().linkRepository()->deleteLink(linkId(60), kHarnessUser));
    ASSERT_TRUE(listShows(119));
    ASSERT_TRUE(test::waitUntil([&] { return built() == 50; }));
}

TEST_F(HomeScreenTest, AFilterShowsItsEntriesInTheCardsAlreadyMadeAndFromTheTop) {
    start();
    fill(120, 0, 2);
    openHome();
    ASSERT_TRUE(listShows(120));
    ASSERT_TRUE(test::waitUntil([&] { return built() == 50; }));
    QQuickItem* l = list();
    std::vector<QPointer<QQuickItem>> cards;
    for (QQuickItem* child : l->property("contentItem").value<QQuickItem*>()->childItems()) {
        if (child->objectName().startsWith(QStringLiteral("linkCard_"))) {
            cards.emplace_back(child);
        }
    }
    ASSERT_FALSE(cards.empty());
    l->setProperty("contentY", 300.0);
    QQuickTest::qWaitForPolish(window());

    state().linkFilter()->toggleFavorites();
    ASSERT_TRUE(listShows(60));
    ASSERT_NE(shown(QStringLiteral("linkCard_") + linkId(118)), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The cards were given the favourites, not made again; the new list shows from its start.
    for (const QPointer<QQuickItem>& card : cards) {
        EXPECT_FALSE(card.isNull());
    }
    EXPECT_TRUE(l->property("atYBeginning").toBool()) << l->property("contentY").toDouble();
    EXPECT_EQ(built(), 50);
    EXPECT_EQ(item(QStringLiteral("linkCard_") + linkId(119)), nullptr);
}

TEST_F(HomeScreenTest, TheFirstReturnToTheWindowArmsAndLaterOnesSyncAndCheckTheClipboard) {
    test::LogLines log;
    start();
    openHome();
    HomeScreenController* home = controller();
    ASSERT_NE(home, nullptr);
    const QString resumed = QStringLiteral("App resumed. Triggering background sync");
    const int before = log.count(resumed);
    if (!home->resumeArmed()) {
        home->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_TRUE(home->resumeArmed());
        EXPECT_EQ(log.count(resumed), before);
    }
    home->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(log.count(resumed), before);

    QGuiApplication::clipboard()->setText(QStringLiteral("read this https://news.example/story later"));
    home->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(test::waitUntil([&] { return log.count(resumed) == before + 1; }));
    ASSERT_NE(shown(QStringLiteral("clipboardPrompt")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("clipboardPromptPreview")), QStringLiteral("https://news.example/story"));
    EXPECT_EQ(textOf(QStringLiteral("clipboardPromptTitle")), QStringLiteral("Add copied link to Quorvelin?"));
    screenshot(QStringLiteral("home-clipboard-prompt"));
}

TEST_F(HomeScreenTest, AnActiveWorkspaceInErrorKeepsTheFooterAndIsLogged) {
    test::LogLines log;
    start();
    openHome();
    ASSERT_NE(shown(QStringLiteral("workspaceListFooter")), nullptr);
    const QString line = QStringLiteral("activeWorkspaceProvider error — showing fallback footer");
    EXPECT_EQ(log.count(line), 0);
    // The run's first sync writes the active (personal) workspace, and the value the watch then
    // brings replaces the error: the switch fails after that sync, not racing it.
    ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("=== SYNC COMPLETE ===")); }));
    try {
        test::awaitTask(state().activeWorkspace()->switchWorkspace(QStringLiteral("no-such-workspace")));
    } catch (const std::exception&) {
        // The failure is the value's error as well; the footer is what this test looks at.
    }
    ASSERT_TRUE(test::waitUntil([&] { return state().activeWorkspace()->hasError(); }));
    ASSERT_TRUE(test::waitUntil([&] { return log.count(line) > 0; }));
    EXPECT_TRUE(log.contains(QStringLiteral("WorkspaceListFooter")));
    EXPECT_EQ(textOf(QStringLiteral("workspaceFooterLabel")), QStringLiteral("My Links"));
}

class HomeClipboardTest : public HomeScreenTest {
protected:
    // Shows the prompt for the copied text.
    void offer(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        test::awaitTask(state().clipboard()->checkOnResume());
        QQuickItem* prompt = shown(QStringLiteral("clipboardPrompt"));
        ASSERT_NE(prompt, nullptr);
        // In place once it has slid in.
        ASSERT_TRUE(test::waitUntil([&] { return prompt->property("offset").toDouble() == 0; }));
    }
};

TEST_F(HomeClipboardTest, UntouchedThePromptSlidesAwayAfterEightSecondsAndTheOfferIsCleared) {
    start();
    openHome();
    offer(QStringLiteral("https://untouched.example/a"));
    ASSERT_TRUE(clock().armed(HomeScreenController::kPromptTimeout));
    clock().advance(7999ms);
    EXPECT_TRUE(state().clipboard()->hasOffer());
    clock().advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return !state().clipboard()->hasOffer(); }));
    EXPECT_EQ(item(QStringLiteral("clipboardPrompt")), nullptr);
    // Dismissed: the same text is not offered again.
    test::awaitTask(state().clipboard()->checkOnResume());
    EXPECT_FALSE(state().clipboard()->hasOffer());
}

TEST_F(HomeClipboardTest, CloseSlidesOutAndClearsTheOffer) {
    start();
    openHome();
    offer(QStringLiteral("https://closed.example/a"));
    clickItem(shown(QStringLiteral("clipboardPromptDismiss")));
    ASSERT_TRUE(test::waitUntil([&] { return !state().clipboard()->hasOffer(); }));
    EXPECT_FALSE(clock().armed(HomeScreenController::kPromptTimeout, 0));
}

TEST_F(HomeClipboardTest, AddWithDirectAddSavesTheLink) {
    start();
    openHome();
    test::awaitTask(state().shareBehaviour()->setBehaviour(ShareBehaviour::directAdd));
    offer(QStringLiteral("https://direct.example/saved"));
    clickItem(shown(QStringLiteral("clipboardPromptAdd")));
    ASSERT_TRUE(listShows(1));
    EXPECT_EQ(state().linkList()->linkAt(0).url.value_or(QString()), QStringLiteral("https://direct.example/saved"));
    EXPECT_FALSE(state().clipboard()->hasOffer());
    EXPECT_EQ(router().current().location, QStringLiteral("/"));
}

// A copied address saved at once is named by its page's title, fetched without the user asking:
// never from this machine or its network (the entry is then named by its host), only from a page
// the test lets through.
struct CopiedTitleCase {
    const char* name;
    bool letLoopbackThrough;
    const char* title;
    int pageRequests;
};

void PrintTo(const CopiedTitleCase& c, std::ostream* os) { *os << c.name; }

class HomeCopiedTitle : public HomeClipboardTest, public ::testing::WithParamInterface<CopiedTitleCase> {};

TEST_P(HomeCopiedTitle, ComesFromAPublicPageOnly) {
    const CopiedTitleCase& c = GetParam();
    test::FakeHttpServer page;
    ASSERT_TRUE(page.listen());
    page.setDefault("GET", QStringLiteral("/copied"),
                    test::FakeResponse::text(200, "<html><title>Copied page</title></html>", "text/html"));
    configure([letThrough = c.letLoopbackThrough](AppServicesConfig& config) {
        // Without the test's own rule the run's rule stands, which never asks this machine.
        config.refusePageTitleHost = nullptr;
        if (letThrough) {
            config.refusePageTitleHost = [](const QString& host) { return host != QLatin1String("127.0.0.1"); };
        }
    });
    start();
    openHome();
    test::awaitTask(state().shareBehaviour()->setBehaviour(ShareBehaviour::directAdd));
    offer(page.url(QStringLiteral("/copied")));
    clickItem(shown(QStringLiteral("clipboardPromptAdd")));
    ASSERT_TRUE(listShows(1));
    EXPECT_EQ(state().linkList()->linkAt(0).title, QString::fromLatin1(c.title));
    EXPECT_EQ(page.requestCount(), c.pageRequests);
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeCopiedTitle,
                         ::testing::Values(CopiedTitleCase{"APublicPage", true, "Copied page", 1},
                                           CopiedTitleCase{"ThisMachineIsNeverAsked", false, "127.0.0.1", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeClipboardTest, AddWithTheDialogOpensTheEditorWithTheAddress) {
    start();
    openHome();
    test::awaitTask(state().shareBehaviour()->setBehaviour(ShareBehaviour::showDialog));
    offer(QStringLiteral("look at https://dialog.example/x"));
    clickItem(shown(QStringLiteral("clipboardPromptAdd")));
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/link/new"); }));
    const auto prefill = router().current().extra.value<PendingAddLinkPrefill>();
    EXPECT_EQ(prefill.url.value_or(QString()), QStringLiteral("https://dialog.example/x"));
    EXPECT_EQ(prefill.sourceType.value_or(QString()), QStringLiteral("clipboard"));
}

TEST_F(HomeClipboardTest, ADocumentNameThatIsNoFileOpensTheEditorWithTheText) {
    start();
    openHome();
    offer(QStringLiteral("notes/summary.md"));
    EXPECT_EQ(textOf(QStringLiteral("clipboardPromptTitle")), QStringLiteral("Add copied document?"));
    clickItem(shown(QStringLiteral("clipboardPromptAdd")));
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/link/new"); }));
    const auto prefill = router().current().extra.value<PendingAddLinkPrefill>();
    EXPECT_EQ(prefill.description.value_or(QString()), QStringLiteral("notes/summary.md"));
}

TEST_F(HomeScreenTest, PullToRefreshStartsOneSyncAndHoldsUntilItEnds) {
    test::LogLines log;
    start();
    fill(3);
    openHome();
    ASSERT_TRUE(listShows(3));
    HomeScreenController* home = controller();
    // The sync of the start has ended (a pull while one runs ends with it).
    ASSERT_TRUE(test::waitUntil([&] { return state().syncStatus()->hasValue() && !state().syncStatus()->syncing(); }));
    const QString resumed = QStringLiteral("App resumed. Triggering background sync");
    const int before = log.count(resumed);
    home->pullToRefresh();
    EXPECT_TRUE(home->refreshing());
    ASSERT_NE(shown(QStringLiteral("syncMovingDots")), nullptr);
    home->pullToRefresh();
    ASSERT_TRUE(test::waitUntil([&] { return !home->refreshing(); }));
    EXPECT_EQ(log.count(resumed), before + 1);
}

TEST_F(HomeScreenTest, AddWhileAnEditorIsOpenSaysSoInsteadOfOpeningAnother) {
    start();
    openHome();
    state().addLinkSession()->registerEditor();
    clickItem(shown(QStringLiteral("homeAddButton")));
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    EXPECT_EQ(messenger().text(), QStringLiteral("Save or cancel the open Add Link dialog first. The next shared link "
                                                 "will open afterward."));
    EXPECT_EQ(router().current().location, QStringLiteral("/"));
    state().addLinkSession()->unregisterEditor();
    clickItem(shown(QStringLiteral("homeAddButton")));
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/link/new"); }));
}

TEST_F(HomeScreenTest, ATapOpensTheDetailAndTheSearchShowsNoResults) {
    start();
    fill(2);
    openHome();
    ASSERT_TRUE(listShows(2));
    clickItem(shown(QStringLiteral("linkCard_") + linkId(1)));
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/link/") + linkId(1); }));
    router().pop();
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/"); }));
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* stack = item(QStringLiteral("routerView"));
        return stack && !stack->property("busy").toBool();
    }));
    ASSERT_NE(shown(QStringLiteral("homeScreen")), nullptr);

    clickItem(shown(QStringLiteral("homeSearchButton")));
    QQuickItem* field = shown(QStringLiteral("homeSearchField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return field->hasActiveFocus(); }));
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(window(), Qt::Key_Z);
    }
    ASSERT_TRUE(clock().armed(300ms));
    clock().advance(300ms);
    ASSERT_NE(shown(QStringLiteral("homeSearchEmpty")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("homeCount")), QStringLiteral("2"));
    clickItem(shown(QStringLiteral("homeSearchButton")));
    ASSERT_TRUE(test::waitUntil([&] { return state().searchQuery()->query().isEmpty(); }));
    ASSERT_NE(shown(QStringLiteral("homeView_list-1")), nullptr);
}

// A picture entry's card shows the picture from the run's documents folder, where the entries'
// files lie (its stored path is relative to that folder).
TEST_F(HomeScreenTest, APictureCardShowsItsFileFromTheDocumentsFolder) {
    start();
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(QDir().mkpath(tempPath() + QStringLiteral("/media")));
    ASSERT_TRUE(picture.save(tempPath() + QStringLiteral("/media/shot.png")));
    const QString user = kHarnessUser;
    auto work = [user](db::DbConnection& c) {
        LinksCompanion link;
        link.id = QStringLiteral("pic");
        link.userId = user;
        link.title = QStringLiteral("Beach");
        link.sourceType = QStringLiteral("image");
        link.localMediaPath = std::optional<QString>(QStringLiteral("media/shot.png"));
        link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        link.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        LinksDao::insertLink(c, link);
    };
    test::awaitTask(services().database()->transaction(std::move(work)));
    openHome();
    ASSERT_TRUE(listShows(1));
    ASSERT_NE(shown(QStringLiteral("linkCard_pic")), nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return isShown(item(QStringLiteral("faviconThumbnailImage"))); }));
    EXPECT_FALSE(isShown(item(QStringLiteral("faviconThumbnailUnavailable"))));
}

// The update banner: without a place to get the version there is no Update button; dismissing
// hides it for that version. The check answers once the home screen shows, as on a slow network:
// the banner comes in over a screen already laid out.
TEST_F(HomeScreenTest, AnUpdateWithoutATargetHasNoUpdateButtonAndDismissHidesIt) {
    backend().http().setDefault("GET", QStringLiteral("/api/v1/releases/version-check"), test::FakeResponse::held());
    start();
    openHome();
    ASSERT_TRUE(test::waitUntil([&] { return backend().http().heldCount() > 0; }));
    backend().http().releaseHeld(test::FakeResponse::json(200, Json{{"updateAvailable", true}, {"latestVersion", "9.1.0"}}));
    ASSERT_NE(shown(QStringLiteral("appUpdateBanner")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("updateBannerVersion")), QStringLiteral("9.1.0"));
    EXPECT_NE(shown(QStringLiteral("updateBannerReleaseNotes")), nullptr);
    EXPECT_FALSE(isShown(item(QStringLiteral("updateBannerUpdate"))));
    // Wide enough: the release notes stand beside the version.
    QQuickItem* version = item(QStringLiteral("updateBannerVersion"));
    QQuickItem* notes = item(QStringLiteral("updateBannerReleaseNotes"));
    EXPECT_GT(notes->mapToScene(QPointF(0, 0)).x(), version->mapToScene(QPointF(version->width(), 0)).x());

    clickItem(shown(QStringLiteral("updateBannerDismiss")));
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("appUpdateBanner"))); }));
    EXPECT_EQ(state().dismissedUpdate()->dismissedVersionText(), QStringLiteral("9.1.0"));
}

// A version line longer than the banner wraps: the release notes go below the version, and
// nothing leaves the box.
TEST_F(HomeScreenTest, ALongVersionLineWrapsInsideTheBanner) {
    const QString longVersion = QStringLiteral("10.0.0-preview ") + QString(30, QLatin1Char('x')) +
                                QStringLiteral(" build ") + QString(60, QLatin1Char('7'));
    backend().http().setDefault("GET", QStringLiteral("/api/v1/releases/version-check"),
                                test::FakeResponse::json(200, Json{{"updateAvailable", true},
                                                                   {"latestVersion", longVersion.toStdString()}}));
    start();
    openHome();
    QQuickItem* banner = shown(QStringLiteral("appUpdateBanner"));
    ASSERT_NE(banner, nullptr);
    QQuickItem* version = shown(QStringLiteral("updateBannerVersion"));
    QQuickItem* notes = shown(QStringLiteral("updateBannerReleaseNotes"));
    ASSERT_TRUE(version && notes);
    ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    const QRectF box = banner->mapRectToScene(QRectF(0, 0, banner->width(), banner->height()));
    const QRectF versionRect = version->mapRectToScene(QRectF(0, 0, version->width(), version->height()));
    const QRectF notesRect = notes->mapRectToScene(QRectF(0, 0, notes->width(), notes->height()));
    EXPECT_GE(notesRect.top(), versionRect.bottom());
    EXPECT_LE(versionRect.right(), box.right());
    EXPECT_LE(notesRect.bottom(), box.bottom());
}

// A long press on a card: an entry with something to read aloud opens the read-aloud bar, any
// other opens the context menu with its entries, the favourite one by the entry's mark.
struct LongPressCase {
    const char* name;
    int descriptionLength;
    QString summary;
    QString url;
    bool favourite;
    bool readsAloud;
    QStringList labels;
    QString favouriteIcon;
};

void PrintTo(const LongPressCase& c, std::ostream* os) { *os << c.name; }

class HomeLongPress : public HomeScreenTest, public ::testing::WithParamInterface<LongPressCase> {};

TEST_P(HomeLongPress, OpensTheReaderBarOrTheMenuOfTheEntry) {
    const LongPressCase& c = GetParam();
    start();
    auto work = [c](db::DbConnection& conn) {
        LinksCompanion link;
        link.id = QStringLiteral("pressed");
        link.userId = kHarnessUser;
        link.url = c.url.isEmpty() ? std::optional<QString>() : std::optional<QString>(c.url);
        link.title = QStringLiteral("Pressed entry");
        link.description = std::optional<QString>(QString(c.descriptionLength, QLatin1Char('d')));
        link.contentSummary = c.summary.isEmpty() ? std::optional<QString>() : std::optional<QString>(c.summary);
        link.isFavorite = c.favourite;
        link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        link.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        LinksDao::insertLink(conn, link);
    };
    test::awaitTask(services().database()->transaction(std::move(work)));
    openHome();
    ASSERT_TRUE(listShows(1));
    QQuickItem* card = shown(QStringLiteral("linkCard_pressed"));
    ASSERT_NE(card, nullptr);
    const QPointF at = window()->mapToGlobal(card->mapToScene(QPointF(40, 20)).toPoint());
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "longPressed", Q_ARG(QPointF, at)));

    QQuickItem* slot = shown(QStringLiteral("homeReaderSlot"));
    ASSERT_NE(slot, nullptr);
    if (c.readsAloud) {
        ASSERT_TRUE(test::waitUntil([&] { return slot->property("item").value<QObject*>() != nullptr; }));
        EXPECT_EQ(item(QStringLiteral("contextMenuItem0")), nullptr);
        return;
    }
    ASSERT_NE(shown(QStringLiteral("contextMenuItem0")), nullptr);
    EXPECT_EQ(slot->property("item").value<QObject*>(), nullptr);
    QStringList labels;
    QString lastIcon;
    for (int i = 0; QQuickItem* entry = item(QStringLiteral("contextMenuItem%1").arg(i)); ++i) {
        labels << entry->property("text").toString();
        lastIcon = QQmlProperty::read(entry, QStringLiteral("icon.source")).toUrl().fileName();
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(lastIcon, c.favouriteIcon + QStringLiteral(".svg"));
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("contextMenuItem0")) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HomeLongPress,
    ::testing::Values(
        LongPressCase{"description39", 39, {}, QStringLiteral("https://a.example/x"), false, false,
                      {QStringLiteral("Open"), QStringLiteral("Share"), QStringLiteral("Edit"), QStringLiteral("Favorite")},
                      QStringLiteral("heart")},
        LongPressCase{"favouriteWithoutAddress", 0, {}, {}, true, false,
                      {QStringLiteral("Share"), QStringLiteral("Edit"), QStringLiteral("Unfavorite")},
                      QStringLiteral("heart-filled")},
        LongPressCase{"description40", 40, {}, QStringLiteral("https://a.example/x"), false, true, {}, {}},
        LongPressCase{"summaryOnly", 0, QStringLiteral("A summary"), QStringLiteral("https://a.example/x"), false, true,
                      {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A pending entry's card says why it waits by the application mode, not the bare connection:
// "Needs a connection" while the mode is offline, nothing once the mode is online again.
TEST_F(HomeScreenTest, ThePendingReasonFollowsTheApplicationMode) {
    auto monitor = std::make_shared<test::FakeNetworkMonitor>();
    configure([monitor](AppServicesConfig& config) { config.networkMonitor = monitor; });
    preferences().values[QStringLiteral("ai_consent_status")] = QStringLiteral("granted");
    start();
    // Saved into the user's workspace by someone else: it shows here, and this device's processing
    // queue, which takes only the user's own entries, leaves it pending.
    auto work = [](db::DbConnection& c) {
        LinksCompanion link;
        link.id = QStringLiteral("pending-1");
        link.userId = QStringLiteral("user-2");
        link.workspaceId = std::optional<QString>(kHarnessUser);
        link.url = std::optional<QString>(QStringLiteral("https://pending.example/a"));
        link.title = QStringLiteral("Waiting");
        link.aiProcessingState = QStringLiteral("pending");
        link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        link.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        LinksDao::insertLink(c, link);
    };
    test::awaitTask(services().database()->transaction(std::move(work)));
    openHome();
    ASSERT_TRUE(listShows(1));
    QQuickItem* badge = shown(QStringLiteral("processingStateBadge"));
    ASSERT_NE(badge, nullptr);
    const auto reason = [&] { return badge->property("reasonText").toString(); };
    // The network goes as it does on a computer: the backend can no longer be reached, and the
    // requests on their way end without an answer (one that still came would count as the backend
    // reached and bring the mode back by itself).
    backend().failAlways(QStringLiteral("*"), test::FakeFault::drop());
    services().network()->abortAll();
    monitor->sendChange({NetworkInterfaceKind::none});
    ASSERT_TRUE(test::waitUntil([&] { return !state().appMode()->isOnline(); }));
    EXPECT_TRUE(test::waitUntil([&] { return reason() == QStringLiteral("Needs a connection"); }))
        << reason().toStdString();
    EXPECT_TRUE(isShown(within(badge, QStringLiteral("processingReasonText"))));

    // Back online through the connectivity check the new interfaces start (the backend's health
    // answers), even when a request that failed while the network was gone reports after it.
    backend().clearFaults();
    monitor->sendChange({NetworkInterfaceKind::wifi});
    ASSERT_TRUE(test::waitUntil([&] { return state().appMode()->isOnline(); }));
    EXPECT_TRUE(test::waitUntil([&] { return reason().isEmpty(); })) << reason().toStdString();
}

// A card's menu still open when its screen closes goes with the screen, quietly (any warning of
// the screens fails the test).
TEST_F(HomeScreenTest, AnOpenCardMenuGoesWithItsScreen) {
    start();
    fill(1);
    openHome();
    ASSERT_TRUE(listShows(1));
    QQuickItem* card = shown(QStringLiteral("linkCard_") + linkId(0));
    ASSERT_NE(card, nullptr);
    const QPointF at = window()->mapToGlobal(card->mapToScene(QPointF(40, 20)).toPoint());
    ASSERT_TRUE(QMetaObject::invokeMethod(card, "longPressed", Q_ARG(QPointF, at)));
    ASSERT_NE(shown(QStringLiteral("contextMenuItem0")), nullptr);
    open(QStringLiteral("/settings"));
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("contextMenuItem0")) == nullptr; }));
    EXPECT_EQ(item(QStringLiteral("homeScreen")), nullptr);
}

// The add button stands clear of the workspace footer; a guest has no footer and no lift.
TEST_F(HomeScreenTest, TheAddButtonIsLiftedAboveTheFooterExceptForAGuest) {
    start();
    openHome();
    QQuickItem* add = shown(QStringLiteral("homeAddButton"));
    ASSERT_NE(add, nullptr);
    const auto gap = [&] { return add->parentItem()->height() - (add->y() + add->height()); };
    EXPECT_EQ(gap(), 16 + 48);
    stop();

    start(false);
    openHome();
    add = shown(QStringLiteral("homeAddButton"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return gap() == 16; })) << gap();
}

// The filter mark lights for any sort but the newest first, as for a filter.
struct FilterMarkCase {
    const char* name;
    LinkSortField field;
    SortDirection direction;
    bool favouritesOnly;
    bool lit;
};

void PrintTo(const FilterMarkCase& c, std::ostream* os) { *os << c.name; }

class HomeFilterMark : public HomeScreenTest, public ::testing::WithParamInterface<FilterMarkCase> {};

TEST_P(HomeFilterMark, LightsForAFilterOrAnotherSort) {
    const FilterMarkCase& c = GetParam();
    start();
    fill(1);
    openHome();
    ASSERT_TRUE(listShows(1));
    EXPECT_EQ(item(QStringLiteral("homeFilterDot")), nullptr);
    state().linkSort()->setSort(c.field, c.direction);
    if (c.favouritesOnly) {
        state().linkFilter()->toggleFavorites();
    }
    EXPECT_TRUE(test::waitUntil([&] { return isShown(item(QStringLiteral("homeFilterDot"))) == c.lit; }));
    EXPECT_EQ(isShown(item(QStringLiteral("homeFilterDot"))), c.lit);
}

INSTANTIATE_TEST_SUITE_P(
    Sorts, HomeFilterMark,
    ::testing::Values(FilterMarkCase{"newestFirst", LinkSortField::createdAt, SortDirection::descending, false, false},
                      FilterMarkCase{"oldestFirst", LinkSortField::createdAt, SortDirection::ascending, false, true},
                      FilterMarkCase{"title", LinkSortField::title, SortDirection::ascending, false, true},
                      FilterMarkCase{"lastUpdated", LinkSortField::updatedAt, SortDirection::descending, false, true},
                      FilterMarkCase{"favourites", LinkSortField::createdAt, SortDirection::descending, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A card's favourite and read marks go through the entry's actions, which the detail family owns:
// once the mark is written the family lets them go, and the detail screen opened next gets live
// ones (it used to get actions the home screen had deleted, and the family deleted them again).
struct CardMarkCase {
    const char* name;
    bool favourite;
};

class HomeCardMarks : public HomeScreenTest, public ::testing::WithParamInterface<CardMarkCase> {};

TEST_P(HomeCardMarks, TheEntryOpenedAfterAMarkFromItsCardStillActs) {
    start();
    fill(2);
    openHome();
    ASSERT_TRUE(listShows(2));
    const QString id = linkId(1);
    auto stored = [&] { return test::awaitTask(services().linkRepository()->getLinkById(id, kHarnessUser)); };
    if (GetParam().favourite) {
        controller()->toggleFavorite(id);
        ASSERT_TRUE(test::waitUntil([&] { return stored()->isFavorite; }));
    } else {
        controller()->markRead(id);
        ASSERT_TRUE(test::waitUntil([&] { return stored()->isRead; }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return services().linkDetails()->liveCount() == 0; }));
    QTest::qWait(20);  // what the event loop still had to do with the home screen's actions

    const bool wasFavourite = stored()->isFavorite;
    router().push(QStringLiteral("/link/") + id);
    ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        QQuickItem* stack = item(QStringLiteral("routerView"));
        return !router().isNavigating() && stack && !stack->property("busy").toBool();
    }));
    clickItem(shown(QStringLiteral("detailFavorite")));
    ASSERT_TRUE(test::waitUntil([&] { return stored()->isFavorite != wasFavourite; }));
}

INSTANTIATE_TEST_SUITE_P(Marks, HomeCardMarks,
                         ::testing::Values(CardMarkCase{"favourite", true}, CardMarkCase{"read", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures to look at (only with QN_SCREENSHOT_DIR): 0, 3 and 5,000 entries in each layout, light
// and dark, and the German texts.
TEST_F(HomeScreenTest, Screenshots) {
    if (qEnvironmentVariable("QN_SCREENSHOT_DIR").isEmpty()) {
        GTEST_SKIP() << "QN_SCREENSHOT_DIR is not set";
    }
    setWindowSize(QSize(900, 700));
    start();
    openHome();
    int filled = 0;
    for (const int size : {0, 3, 5000}) {
        fill(size - filled, filled);
        filled = size;
        ASSERT_TRUE(listShows(size));
        for (const bool dark : {false, true}) {
            theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
            for (const int mode : {0, 1, 2}) {
                state().viewMode()->setMode(static_cast<ViewMode>(mode));
                clock().advance(1ms);
                test::waitUntil([] { return false; }, 400);
                screenshot(QStringLiteral("home-%1-%2-%3").arg(size).arg(dark ? "dark" : "light").arg(mode));
            }
        }
    }
    theme().setThemeMode(ThemeMode::light);
    localization().requestLocale(AppLocale(QStringLiteral("de")));
    test::waitUntil([] { return false; }, 400);
    screenshot(QStringLiteral("home-5000-de"));
}

TEST_F(HomeScreenTest, ScreenshotsOfTheEmptyStateInGermanAt800x600) {
    if (qEnvironmentVariable("QN_SCREENSHOT_DIR").isEmpty()) {
        GTEST_SKIP() << "QN_SCREENSHOT_DIR is not set";
    }
    setWindowSize(QSize(800, 600));
    start();
    openHome();
    localization().requestLocale(AppLocale(QStringLiteral("de")));
    ASSERT_NE(shown(QStringLiteral("homeShareEmptyState")), nullptr);
    test::waitUntil([] { return false; }, 400);
    screenshot(QStringLiteral("home-empty-de-800"));
}

} // namespace
} // namespace qn
