// The home and search screens over 100,000 entries (12 categories, 50 tags), in a window of the
// program's own screens over the program's own composition root (a guest's run on a fake clock):
//  - favourites: a tap on the filter bar's "Favorites" chip;
//  - tag: a tap on one tag of the tag sheet (the sheet is opened before the clock starts);
//  - category: a tap on the filter bar's chip of the category with the most entries;
//  - search: on the search screen, the text typed into its field (timed on its own), then the time
//    from the end of the 300 ms wait (the run's fake clock is moved on by the wait) on.
// Each is timed from the tap (or the end of the wait) to the swap of the first frame whose scene
// was taken while the list model held the new list and the card of its first entry was shown.
// Beside each, in the same round, the state change alone: list and search models of the same
// classes, with filters and switches of their own, over the same repository and database, driven
// without a window until their new list has arrived; even rounds time the state first, odd rounds
// the window. Prints every round (the first is a warm-up and is not counted), the medians, their
// ratios and the load average, and the median time of one frame of the unchanged home screen (the
// least any change on screen adds to its state change). QN_BENCH_SPLITS=1 also prints when the new rows reached the list
// model, when every view had taken them, when the scene was taken and when the frame was swapped.
//
// Run by hand from a Release build, under Xvfb for the default renderer:
//   cmake --preset bench && cmake --build build/bench --target link_list
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/link_list --screens [links] [rounds]

#include "link_list_screens.h"

#include "bench_links_fill.h"
#include "bench_support.h"
#include "core/domain/entities/user_entity.h"
#include "database/tables.h"
#include "l10n/localization_scope.h"
#include "screens/window/app_state.h"
#include "screens/window/root_window.h"
#include "services/repositories/link_repository_impl.h"
#include "shell/app_services.h"
#include "shell/app_coordinator.h"
#include "shell/router/app_router.h"
#include "shell/router/state_router_session.h"
#include "state/home/link_list_model.h"
#include "state/search/search_results_model.h"

#include "support/fake_clock.h"
#include "support/fake_network_monitor.h"
#include "support/memory_preferences_store.h"
#include "support/services_test_config.h"

#include <QGuiApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace qn::bench {

namespace {

constexpr int kCategories = 12;
const QString kTag = tagId(3);
const QString kSearchText = QStringLiteral("topic-7");

QString categoryId(int n) { return QStringLiteral("category-%1").arg(n); }

// The global catalogue's categories; every entry but each thirteenth is in one of them.
void fillCategories(AppDatabase& database, const QString& userId) {
    auto work = [userId](db::DbConnection& c) {
        for (int n = 0; n < kCategories; ++n) {
            CategoriesCompanion category;
            category.id = categoryId(n);
            category.userId = userId;
            category.name = QStringLiteral("Category %1").arg(n);
            category.color = std::optional<QString>(QStringLiteral("#3B82F6"));
            category.icon = std::optional<QString>(QStringLiteral("folder"));
            category.sortOrder = n;
            c.insert(category);
        }
        // Entry ids are "link-" and six digits.
        c.executeUpdate(QStringLiteral("UPDATE links SET category_id = 'category-' || (CAST(substr(id, 6) AS INTEGER) "
                                       "% 13) WHERE CAST(substr(id, 6) AS INTEGER) % 13 < %1")
                            .arg(kCategories));
    };
    runSyncVoid(database.transaction(std::move(work)));
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("?");
    }
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Runs the event loop until the condition holds (a timer looks again every few milliseconds);
// false after the limit.
bool pumpFor(const std::function<bool()>& done, int limitMs = 120000) {
    QDeadlineTimer deadline(limitMs);
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "link_list --screens: %s\n", what);
        std::exit(2);
    }
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root || !root->isVisible()) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    const QList<QQuickItem*> children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Shown and not faded out, itself and every item around it.
bool onScreen(const QQuickItem* item) {
    if (!item || !item->isVisible()) {
        return false;
    }
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->opacity() <= 0) {
            return false;
        }
    }
    return true;
}

// What a list shows after a change: its length and its first entry.
struct Shown {
    int count = 0;
    QString firstId;
};

bool holds(const LinkRowsModel* model, const Shown& wanted) {
    return model && model->hasValue() && !model->isLoading() && model->count() == wanted.count &&
           model->firstId() == wanted.firstId;
}

Shown shownBy(const LinkRowsModel& model) { return {model.count(), model.firstId()}; }

// Times from `start` to the swap of the first frame whose scene was taken while `shows` held. The
// scene is taken while the window's thread waits, so `shows` may read the items. Should no frame
// come although the condition holds (nothing on screen changed after it began to hold), the window
// is asked for one after at most 250 ms; such nudges are counted, as they make the time too long.
class FrameProbe {
public:
    FrameProbe(QQuickWindow* window, std::function<bool()> shows, const LinkRowsModel* model)
        : m_window(window), m_state(std::make_shared<State>()) {
        m_state->shows = std::move(shows);
        const std::shared_ptr<State> state = m_state;
        m_connections = {
            // When the new rows reach the model and when every view has taken them (for the splits).
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, window,
                             [state] {
                                 if (state->rowsAt == BenchClock::time_point()) {
                                     state->rowsAt = BenchClock::now();
                                 }
                             }),
            QObject::connect(model, &LinkRowsModel::rowsShown, window, [state] { state->shownAt = BenchClock::now(); }),
            QObject::connect(
                window, &QQuickWindow::beforeSynchronizing, window,
                [state] {
                    ++state->syncs;
                    if (!state->taken && state->shows()) {
                        state->takenAt = BenchClock::now();
                        state->taken = true;
                    }
                },
                Qt::DirectConnection),
            QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [state] {
                    if (state->taken && !state->swapped) {
                        state->at = BenchClock::now();
                        state->swapped = true;
                        QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
                    }
                },
                Qt::DirectConnection),
        };
    }
    ~FrameProbe() {
        for (const QMetaObject::Connection& connection : m_connections) {
            QObject::disconnect(connection);
        }
    }
    FrameProbe(const FrameProbe&) = delete;
    FrameProbe& operator=(const FrameProbe&) = delete;

    double waitMs(BenchClock::time_point start) {
        QTimer nudge;
        QObject::connect(&nudge, &QTimer::timeout, m_window, [this] {
            if (m_state->shows()) {
                ++s_nudges;
                m_window->update();
            }
        });
        nudge.start(250);
        const int nudgesBefore = s_nudges;
        require(pumpFor([this] { return m_state->swapped.load(); }), "the window never showed the change");
        if (qEnvironmentVariableIsSet("QN_BENCH_SPLITS")) {
            const auto ms = [&](BenchClock::time_point t) { return std::chrono::duration<double, std::milli>(t - start).count(); };
            std::printf("  splits: rows reset %.1f ms, shown %.1f ms, scene taken %.1f ms, swapped %.1f ms, %d scenes taken, "
                        "%d nudges\n",
                        ms(m_state->rowsAt), ms(m_state->shownAt), ms(m_state->takenAt), ms(m_state->at),
                        m_state->syncs.load(), s_nudges - nudgesBefore);
        }
        return std::chrono::duration<double, std::milli>(m_state->at - start).count();
    }

    static inline int s_nudges = 0;

private:
    struct State {
        std::function<bool()> shows;
        std::atomic<bool> taken{false};
        std::atomic<bool> swapped{false};
        std::atomic<int> syncs{0};
        BenchClock::time_point rowsAt;
        BenchClock::time_point shownAt;
        BenchClock::time_point takenAt;
        BenchClock::time_point at;
    };
    QQuickWindow* m_window;
    std::shared_ptr<State> m_state;
    std::vector<QMetaObject::Connection> m_connections;
};

// For the splits of the state alone: how long the model took from the start of its reset to the
// end of the new list's announcement.
class ResetSplit {
public:
    explicit ResetSplit(const LinkRowsModel* model) {
        m_connections = {
            QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, model,
                             [this] {
                                 if (m_begin == BenchClock::time_point()) {
                                     m_begin = BenchClock::now();
                                 }
                             }),
            QObject::connect(model, &LinkRowsModel::rowsShown, model,
                             [this] {
                                 if (m_end == BenchClock::time_point() && m_begin != BenchClock::time_point()) {
                                     m_end = BenchClock::now();
                                 }
                             }),
        };
    }
    ~ResetSplit() {
        for (const QMetaObject::Connection& connection : m_connections) {
            QObject::disconnect(connection);
        }
        if (qEnvironmentVariableIsSet("QN_BENCH_SPLITS") && m_begin != BenchClock::time_point()) {
            std::printf("  splits (state alone): rows reset to shown %.1f ms\n",
                        std::chrono::duration<double, std::milli>(m_end - m_begin).count());
        }
    }
    ResetSplit(const ResetSplit&) = delete;
    ResetSplit& operator=(const ResetSplit&) = delete;

private:
    std::vector<QMetaObject::Connection> m_connections;
    BenchClock::time_point m_begin;
    BenchClock::time_point m_end;
};

// The program's screens over its composition root, as the program shows them, on a fake clock.
class ScreensRun {
public:
    ScreensRun(const QString& folder, std::shared_ptr<test::FakeClock> clock) : m_clock(std::move(clock)) {
        // Nothing answers on the discard port: a guest's run makes no request that matters here.
        const QString nowhere = QStringLiteral("http://127.0.0.1:9");
        AppServicesConfig config = test::servicesTestConfig(m_clock, folder, nowhere, nowhere, nowhere);
        config.preferences = std::make_shared<test::MemoryPreferencesStore>();
        config.networkMonitor = std::make_shared<test::FakeNetworkMonitor>();
        config.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
        config.deviceLocale = [] { return AppLocale(QStringLiteral("en")); };
        m_services = std::make_unique<AppServices>(std::move(config));
        runSyncVoid(m_services->start());

        m_routerTasks = std::make_shared<TaskScope>(QStringLiteral("BenchRouter"));
        m_router = std::make_unique<AppRouter>(
            std::make_shared<StateRouterSession>(m_services->authState(), m_services->pendingInvite()), m_routerTasks);
        refreshRouterOnAuthChanges(m_services->authState(), m_router.get());
        m_localization = std::make_unique<LocalizationScope>(
            [] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString());
        m_messenger = std::make_unique<SnackBarMessenger>(m_clock);
        m_root = std::make_unique<RootWindow>(nullptr, m_localization.get(), RootWindow::Options{});
        m_root->showRootView(m_router.get(), nullptr, m_services.get());
        m_root->state().setServices(m_services.get(), m_messenger.get());
        window()->resize(1100, 760);
        window()->show();
        require(QTest::qWaitForWindowExposed(window()), "the window was not exposed");
    }

    ~ScreensRun() {
        m_root->clearRootView();
        m_router.reset();
        m_routerTasks->shutdown();
        m_services.reset();
        m_root.reset();
        m_messenger.reset();
    }

    ScreensRun(const ScreensRun&) = delete;
    ScreensRun& operator=(const ScreensRun&) = delete;

    AppServices& services() { return *m_services; }
    QQuickWindow* window() const { return m_root->window(); }
    QQuickItem* item(const QString& name) const { return findItem(window()->contentItem(), name); }

    // Opens the route as the only page and waits until the page stack rests.
    void open(const QString& location) {
        m_router->go(location);
        require(pumpFor([&] { return !m_router->isNavigating() && m_router->current().location == location; }),
                "the router did not reach the route");
        require(pumpFor([&] {
                    QQuickItem* stack = item(QStringLiteral("routerView"));
                    return stack && !stack->property("busy").toBool();
                }),
                "the page stack kept moving");
    }

    QQuickItem* waitShown(const QString& name) {
        QQuickItem* found = nullptr;
        require(pumpFor([&] {
                    found = item(name);
                    return onScreen(found);
                }),
                "an item never showed");
        return found;
    }

    // Lets the window draw what is pending and finish its animations (a real user's pace).
    void settle(int ms = 400) {
        QDeadlineTimer deadline(ms);
        pumpFor([&] { return deadline.hasExpired(); });
    }

    // Scrolls the strip or list around the item so that the item shows whole (again while the strip
    // is still laying out).
    void reveal(QQuickItem* item) {
        QQuickItem* flick = item->parentItem();
        while (flick && !flick->inherits("QQuickFlickable")) {
            flick = flick->parentItem();
        }
        for (int attempt = 0; flick && attempt < 10 && !inWindow(item); ++attempt) {
            auto* content = flick->property("contentItem").value<QQuickItem*>();
            const QPointF at = item->mapToItem(content, QPointF(0, 0));
            const qreal maxX = std::max<qreal>(0, flick->property("contentWidth").toReal() - flick->width());
            const qreal maxY = std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentX", std::clamp<qreal>(at.x() - 16, 0, maxX));
            flick->setProperty("contentY", std::clamp<qreal>(at.y() - 16, 0, maxY));
            settle(100);
        }
    }

    bool inWindow(QQuickItem* item) const {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return centre.x() >= 0 && centre.y() >= 0 && centre.x() < window()->width() && centre.y() < window()->height();
    }

    void click(QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (!inWindow(item)) {
            std::fprintf(stderr, "%s at %.0f,%.0f\n", qPrintable(item->objectName()), centre.x(), centre.y());
            require(false, "the item to tap is outside the window");
        }
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void type(const QString& text) {
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }

private:
    std::shared_ptr<test::FakeClock> m_clock;
    std::unique_ptr<AppServices> m_services;
    std::shared_ptr<TaskScope> m_routerTasks;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<LocalizationScope> m_localization;
    std::unique_ptr<SnackBarMessenger> m_messenger;
    std::unique_ptr<RootWindow> m_root;
};

struct Row {
    const char* what;
    std::vector<double> state;
    std::vector<double> screen;
};

// The home list is on screen with this list.
bool homeShows(ScreensRun& run, const Shown& wanted) {
    return holds(run.services().linkList(), wanted) &&
           onScreen(run.item(QStringLiteral("linkCard_") + wanted.firstId));
}

} // namespace

int runLinkListScreens(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir folder;
    auto clock = std::make_shared<test::FakeClock>();
    {
        AppDatabase database(folder.path(), clock);
        fillLinks(database, kGuestUserId, count);
        fillCategories(database, kGuestUserId);
        database.close();
    }
    const QString loadBefore = loadAverage();

    ScreensRun run(folder.path(), clock);
    AppServices& services = run.services();

    // The state alone: models of the same classes over the same repository, with filters and
    // switches of their own, and no window.
    auto preferences = std::make_shared<test::MemoryPreferencesStore>();
    LinkFilterNotifier filter;
    LinkSortNotifier sort;
    PrivateLinksFilterNotifier privateOnly(preferences);
    FileLinksFilterNotifier filesOnly(preferences);
    SearchQueryNotifier query;
    auto tasks = std::make_shared<TaskScope>(QStringLiteral("bench"));
    LinkListModel list(
        LinkListModel::Deps{services.sessionScope(), &filter, &sort, &privateOnly, &filesOnly, tasks,
                            listSourceOf(*services.database(), tasks)});
    SearchResultsModel results(SearchResultsModel::Deps{services.sessionScope(), &query, &privateOnly, &filesOnly, clock,
                                                        tasks, listSourceOf(*services.database(), tasks)});
    const auto loaded = [](const LinkRowsModel& model) {
        return pumpFor([&] { return model.hasValue() && !model.isLoading(); });
    };
    require(loaded(list), "the list without a window did not load");
    const Shown all = shownBy(list);

    run.open(QStringLiteral("/"));
    require(pumpFor([&] { return homeShows(run, all); }), "the home screen did not show the list");
    // The category chips follow the category counts.
    run.waitShown(QStringLiteral("filterChipCategory_") + categoryId(0));
    run.settle();

    LinkFilterNotifier* homeFilter = services.linkFilter();
    Row favourites{"favourites chip", {}, {}};
    Row tag{"tag in the tag sheet", {}, {}};
    Row category{"category chip", {}, {}};
    Row typing{"search: typing 7 keys", {}, {}};
    Row search{"search after the wait", {}, {}};

    std::printf("link_list --screens: %d entries, %d rounds after a warm-up, platform %s, load %s\n", count, rounds,
                qPrintable(QGuiApplication::platformName()), qPrintable(loadBefore));
    // What each change shows, found by the state alone (the rounds that time the window first use
    // the previous round's).
    Shown favouritesShown;
    Shown tagShown;
    Shown categoryShown;
    Shown found;
    // Odd rounds time the window first, so that neither side always finds the caches the other warmed.
    const auto inTurn = [](int round, const std::function<void()>& state, const std::function<void()>& screen) {
        if (round % 2 == 0) {
            state();
            screen();
        } else {
            screen();
            state();
        }
    };
    // The state alone: a change, timed until the list has its new rows, which it then shows; then
    // the change undone.
    const auto timeState = [&](const std::function<void()>& change, Shown* shown, const std::function<void()>& undo) {
        double ms = 0;
        {
            const ResetSplit split(&list);
            const auto start = BenchClock::now();
            change();
            require(loaded(list), "the list without a window did not load");
            ms = msSince(start);
            *shown = shownBy(list);
        }
        undo();
        require(loaded(list), "the list without a window did not come back");
        return ms;
    };
    // A tap on a chip of the home screen, timed until the frame that shows the list; then the
    // change undone through the state.
    const auto timeTap = [&](QQuickItem* chip, const Shown& wanted, const std::function<void()>& undo) {
        run.reveal(chip);
        double ms = 0;
        {
            FrameProbe probe(run.window(), [&] { return homeShows(run, wanted); }, services.linkList());
            const auto start = BenchClock::now();
            run.click(chip);
            ms = probe.waitMs(start);
        }
        undo();
        require(pumpFor([&] { return homeShows(run, all); }), "the home list did not come back");
        run.settle();
        return ms;
    };
    // The floor of any change on screen: one frame of the unchanged home screen, asked for and drawn.
    std::vector<double> repaints;
    const auto timeRepaint = [&] {
        auto swapped = std::make_shared<std::atomic<bool>>(false);
        const QMetaObject::Connection connection = QObject::connect(
            run.window(), &QQuickWindow::frameSwapped, run.window(), [swapped] { *swapped = true; },
            Qt::DirectConnection);
        const auto start = BenchClock::now();
        run.window()->update();
        require(pumpFor([&] { return swapped->load(); }), "the window drew no frame");
        const double ms = msSince(start);
        QObject::disconnect(connection);
        return ms;
    };
    for (int round = 0; round <= rounds; ++round) {
        const bool counted = round > 0;
        run.open(QStringLiteral("/"));
        require(pumpFor([&] { return homeShows(run, all); }), "the home screen did not come back");
        run.settle();
        if (counted) {
            repaints.push_back(timeRepaint());
            run.settle();
        }

        // Favourites.
        double favouritesState = 0;
        double favouritesScreen = 0;
        inTurn(
            round,
            [&] {
                favouritesState = timeState([&] { filter.toggleFavorites(); }, &favouritesShown,
                                            [&] { filter.toggleFavorites(); });
            },
            [&] {
                favouritesScreen = timeTap(run.waitShown(QStringLiteral("filterChipFavorites")), favouritesShown,
                                           [&] { homeFilter->toggleFavorites(); });
            });

        // One tag, chosen in the tag sheet (opened first).
        double tagState = 0;
        double tagScreen = 0;
        inTurn(
            round,
            [&] {
                tagState = timeState([&] { filter.setTagFilter({kTag}); }, &tagShown, [&] { filter.setTagFilter({}); });
            },
            [&] {
                QQuickItem* tagsChip = run.waitShown(QStringLiteral("filterChipTags"));
                run.reveal(tagsChip);
                run.click(tagsChip);
                QQuickItem* tagChip = run.waitShown(QStringLiteral("tagCloudChip_") + kTag);
                run.settle();
                tagScreen = timeTap(tagChip, tagShown, [&] { homeFilter->setTagFilter({}); });
            });

        // The category with the most entries.
        double categoryState = 0;
        double categoryScreen = 0;
        inTurn(
            round,
            [&] {
                categoryState = timeState([&] { filter.setCategoryId(categoryId(0)); }, &categoryShown,
                                          [&] { filter.setCategoryId(QString()); });
            },
            [&] {
                categoryScreen = timeTap(run.waitShown(QStringLiteral("filterChipCategory_") + categoryId(0)),
                                         categoryShown, [&] { homeFilter->setCategoryId(QString()); });
            });

        // The search screen: the text typed, then the wait's end.
        double typingState = 0;
        double typingScreen = 0;
        double searchState = 0;
        double searchScreen = 0;
        inTurn(
            round,
            [&] {
                auto start = BenchClock::now();
                for (int n = 1; n <= kSearchText.size(); ++n) {
                    query.setQuery(kSearchText.left(n));
                }
                typingState = msSince(start);
                require(clock->hasPending(SearchResultsModel::kDebounce), "the search did not wait");
                start = BenchClock::now();
                clock->advance(SearchResultsModel::kDebounce);
                require(loaded(results), "the search did not load");
                searchState = msSince(start);
                found = shownBy(results);
                query.clear();
            },
            [&] {
                run.open(QStringLiteral("/search"));
                QQuickItem* field = run.waitShown(QStringLiteral("searchField"));
                run.settle();
                require(field->hasActiveFocus(), "the search field has no focus");
                const auto start = BenchClock::now();
                run.type(kSearchText);
                typingScreen = msSince(start);
                require(services.searchQuery()->query() == kSearchText, "the typed text did not reach the query");
                require(clock->hasPending(SearchResultsModel::kDebounce), "the search screen's search did not wait");
                run.settle();
                {
                    const auto searchShows = [&] {
                        return holds(services.searchResults(), found) &&
                               (onScreen(run.item(QStringLiteral("searchResult_") + found.firstId)) ||
                                onScreen(run.item(QStringLiteral("linkCard_") + found.firstId)));
                    };
                    FrameProbe probe(run.window(), searchShows, services.searchResults());
                    const auto advanced = BenchClock::now();
                    clock->advance(SearchResultsModel::kDebounce);
                    searchScreen = probe.waitMs(advanced);
                }
                services.searchQuery()->clear();
                run.settle();
            });

        std::printf("%s %d: favourites %.1f / %.1f ms, tag %.1f / %.1f, category %.1f / %.1f, typing %.1f / %.1f, "
                    "search %.1f / %.1f (state / screen)\n",
                    counted ? "round" : "warm-up", round, favouritesState, favouritesScreen, tagState, tagScreen,
                    categoryState, categoryScreen, typingState, typingScreen, searchState, searchScreen);
        std::fflush(stdout);
        if (!counted) {
            continue;
        }
        favourites.state.push_back(favouritesState);
        favourites.screen.push_back(favouritesScreen);
        tag.state.push_back(tagState);
        tag.screen.push_back(tagScreen);
        category.state.push_back(categoryState);
        category.screen.push_back(categoryScreen);
        typing.state.push_back(typingState);
        typing.screen.push_back(typingScreen);
        search.state.push_back(searchState);
        search.screen.push_back(searchScreen);
    }

    std::printf("\n%d entries (%d listed, favourites %d, tag %d, category %d, search %d); medians of %d rounds; "
                "load before %s, after %s; frames nudged %d\n",
                count, all.count, favouritesShown.count, tagShown.count, categoryShown.count, found.count, rounds,
                qPrintable(loadBefore), qPrintable(loadAverage()), FrameProbe::s_nudges);
    for (const Row* row : {&favourites, &tag, &category, &typing, &search}) {
        const double state = median(row->state);
        const double screen = median(row->screen);
        std::printf("%-24s state alone %8.1f ms   on screen %8.1f ms   ratio %.2fx (goal 1.5x)\n", row->what, state,
                    screen, state > 0 ? screen / state : 0.0);
    }
    std::printf("one frame of the unchanged home screen %.1f ms (the least any change on screen adds)\n",
                median(repaints));
    return 0;
}

} // namespace qn::bench
