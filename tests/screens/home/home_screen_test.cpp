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
#include "state/link_list_model.h"

#include "support/log_lines.h"
#include "support/screen_harness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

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
