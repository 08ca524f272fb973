// Large entries: the UI thread's longest stretch of work while entries far larger than usual show.
// Six entries: a body of about 5 MB of Markdown (with a large table in the middle), an 800 KB
// Markdown table alone, a list of 5,000 one-letter bullets, a numbered one of 20,000 items, and two
// entries with 10,000 and 100,000 tags. Before them, a large tag catalogue: each round 10,000 tags
// of the workspace arrive in one write, twenty small entries carrying three of them each; the home
// list takes them in, a full sync pass of the workspace pushes them to a server (the tests' fake
// backend on a thread of its own, fresh each round; the heap is handed back to the system before the
// pass, as in a run that never held the whole catalogue's records), another device renames them all
// there while this one touches them, and a differential pass pulls the 10,000 changed tags; the list
// reloads, the small entry (which carries none of the tags) opens and closes again, and the tags
// leave.
//
// The program's window runs as a guest over a temporary data folder (a real SQLite database), the
// home list in its detailed view. First the tag catalogue's rounds run (at least three); then the
// six entries are saved and the home list shows them;
// then each round opens the detail of each entry in turn, asks for the next part of the long
// bodies, starts read-aloud on them, opens the editor of the entries with many tags over their
// detail and closes it again, and goes back to the home list; then it saves the tagged entries from
// their editor and asks the tag field of entries with 5,000 and 20,000 chosen tags for suggestions
// (large_entries_editor.h). Before the six entries, and again after their rounds (their 110,000 tags
// then in use), the filter bar's tag sheet over 10,000 tags in use (on an entry of their own that
// leaves with them): opened from the keyboard, five arrows, a pick by Enter, then the Filters screen
// opened and closed; these steps print their time too. For every step the program prints the UI
// thread's longest stretch
// between two turns of its event loop, twice: in the thread's own processor time (what the thread
// worked, whatever else ran on the machine) and in wall time (what a user would see, load included),
// and the page faults the thread took in that stretch.
//
// Run by hand from a Release build under Xvfb (the default renderer):
//   cmake --preset bench -DQN_SUPABASE_URL=https://auth.quorvelin.example && cmake --build build/bench --target large_entries
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/large_entries [rounds]

#include "bench_support.h"
#include "bench_sync.h"
#include "bench_window.h"
#include "large_entries_editor.h"
#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "core/domain/entities/link_entity.h"
#include "core/domain/entities/user_entity.h"
#include "database/daos/tags_dao.h"
#include "screens/window/app_shell.h"
#include "screens/window/app_state.h"
#include "screens/window/root_window.h"
#include "services/repositories/link_repository_impl.h"
#include "shell/app_services.h"
#include "shell/router/app_router.h"
#include "state/filter/link_filter_notifier.h"
#include "state/home/link_list_model.h"
#include "state/settings/preference_notifiers.h"
#include "state/filter/tag_list_model.h"
#include "sync/conflict_resolver.h"
#include "sync/differential_sync_service.h"
#include "sync/full_sync_service.h"
#include "sync/sync_ports.h"
#include "support/fake_backend.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace qn;
using namespace qn::bench;

namespace {

// The UI thread's longest stretch between two turns of its event loop: a zero timer runs at each
// turn and reads the thread's processor time, its count of page faults and the clock. The faults of
// the longest stretch (by processor time) tell memory newly taken from the system, whose cost grows
// with the machine's load.
class LargeEntriesStallProbe {
public:
    struct Stretch {
        double cpuMs = 0;
        double wallMs = 0;
        long faults = 0;
    };

    LargeEntriesStallProbe() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    void restart() {
        m_longest = {};
        m_lastCpu = threadMs();
        m_lastFaults = threadFaults();
        m_lastWall = BenchClock::now();
        m_timer.start();
    }
    Stretch longest() {
        turn();
        m_timer.stop();
        return m_longest;
    }

private:
    static double threadMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }
    static long threadFaults() {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }
    void turn() {
        const double cpu = threadMs();
        const long faults = threadFaults();
        if (cpu - m_lastCpu > m_longest.cpuMs) {
            m_longest.cpuMs = cpu - m_lastCpu;
            m_longest.faults = faults - m_lastFaults;
        }
        m_lastCpu = cpu;
        m_lastFaults = faults;
        m_longest.wallMs = std::max(m_longest.wallMs, msSince(m_lastWall));
        m_lastWall = BenchClock::now();
    }
    QTimer m_timer;
    double m_lastCpu = 0;
    long m_lastFaults = 0;
    BenchClock::time_point m_lastWall;
    Stretch m_longest;
};

QString largeEntriesProse(int from, int to) {
    QString text;
    for (int i = from; i < to; ++i) {
        text += QStringLiteral("## Section %1\n\nA paragraph with **bold**, *emphasis* and a [link](https://site.example/%1) "
                               "that goes on for a while so that lines wrap in the window as a long article's do.\n\n"
                               "- a point\n- another point with `code`\n\n")
                    .arg(i);
    }
    return text;
}

QString largeEntriesTable(int characters) {
    QString text = QStringLiteral("| name | value | note |\n|---|---|---|\n");
    for (int row = 0; text.size() < characters; ++row) {
        text += QStringLiteral("| row %1 | %2 | a cell of the table |\n").arg(row).arg(row * 7);
    }
    return text;
}

// Lists of short items, as a long outline brings them: bullets of one letter (5,000 of them fill
// one part's characters), or numbered.
QString largeEntriesList(int items, bool numbered) {
    QString text;
    for (int item = 1; item <= items; ++item) {
        text += numbered ? QStringLiteral("%1. a\n").arg(item) : QStringLiteral("- a\n");
    }
    return text;
}

LinkEntity largeEntriesLink(const QString& id, const QString& title, int minutes) {
    LinkEntity link;
    link.id = id;
    link.userId = kGuestUserId;
    link.workspaceId = kGuestUserId;
    link.url = QStringLiteral("https://example.com/articles/") + id;
    link.title = title;
    link.sourceType = QStringLiteral("manual");
    link.aiProcessingState = QStringLiteral("completed");
    link.createdAt = QDateTime::currentDateTimeUtc().addSecs(60 * minutes);
    link.updatedAt = link.createdAt;
    return link;
}

constexpr int kCatalogueTags = 10'000;
constexpr int kTaggedEntries = 20;

QString catalogueTagId(int i) { return QStringLiteral("ws-tag-%1").arg(i); }

// The workspace's tag catalogue as one write brings it (a sync pass takes in a large catalogue so):
// every tag, and three of them on each tagged entry.
void writeTagCatalogue(db::DbConnection& c) {
    for (int i = 0; i < kCatalogueTags; ++i) {
        TagsCompanion tag;
        tag.id = catalogueTagId(i);
        tag.userId = kGuestUserId;
        tag.workspaceId = std::optional<QString>(kGuestUserId);
        tag.name = QStringLiteral("workspace tag %1").arg(i, 5, 10, QLatin1Char('0'));
        TagsDao::insertTag(c, tag);
    }
    for (int e = 0; e < kTaggedEntries; ++e) {
        const QString linkId = QStringLiteral("tagged-%1").arg(e);
        for (int k = 0; k < 3; ++k) {
            TagsDao::addTagToLink(c, linkId, catalogueTagId((e * 3 + k) * 97 % kCatalogueTags));
        }
    }
}

void removeTagCatalogue(db::DbConnection& c) {
    c.executeUpdate(QStringLiteral("DELETE FROM link_tags WHERE tag_id LIKE 'ws-tag-%'"), {},
                    {QStringLiteral("link_tags")});
    c.deleteWhere(TagsTable::info(), QStringLiteral("id LIKE 'ws-tag-%'"));
}

// A fresh fake backend on a thread of its own for each round of the catalogue, as a signed-in run's
// server would answer (the server is never the UI thread's work): a full sync pass of the guest's
// workspace pushes the catalogue to it; then another device renames every tag there while this one
// touched them too, and a differential pass pulls the 10,000 changed tags, comparing each with its
// local change.
class CatalogueSyncServer {
public:
    CatalogueSyncServer() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~CatalogueSyncServer() {
        end();
        m_thread.quit();
        m_thread.wait();
    }

    void begin() {
        end();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_backend = new test::FakeBackend(makeSystemClock());
                m_backend->listen();
                m_backend->addUser(kGuestUserId, kToken, kGuestUserId);
                m_apiBase = m_backend->apiBase();
            },
            Qt::BlockingQueuedConnection);
    }
    void end() {
        if (m_backend) {
            QMetaObject::invokeMethod(&m_context, [this] { delete m_backend; }, Qt::BlockingQueuedConnection);
            m_backend = nullptr;
        }
    }

    // A full pass of the workspace; whether it succeeded.
    bool push(AppDatabase& database) {
        const BenchSyncPass sync = benchSyncPass(m_apiBase, m_network, makeSystemClock(), kToken, database);
        FullSyncService pass(sync.collaborators, std::make_shared<MobileDeviceRemoteSourceImpl>(sync.client));
        const SyncResult result = runSync(pass.performFullSync(kGuestUserId, kDevice, kGuestUserId,
                                                               [](const QString&, double) {}, true));
        return result.success;
    }

    // Every tag of the catalogue renamed on the server (its version one higher), as another device's
    // push leaves it.
    void renameOnServer() {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                for (Json tag : m_backend->tags(kGuestUserId)) {
                    tag["name"] = "renamed " + tag.value("name", std::string());
                    tag["version"] = tag.value("version", 1) + 1;
                    m_backend->putTag(std::move(tag));
                }
            },
            Qt::BlockingQueuedConnection);
    }

    // A differential pass of the workspace, each phase fetching its own changes (no delta page); the
    // rows it pulled, the tags among them, or -1 when it failed.
    int pull(AppDatabase& database) {
        const BenchSyncPass sync = benchSyncPass(m_apiBase, m_network, makeSystemClock(), kToken, database);
        DifferentialSyncService pass(sync.collaborators, nullptr, nullptr, nullptr);
        int pulled = -1;
        auto progress = [](const QString&, double) {};
        const SyncResult result =
            runSync(pass.performDifferentialSync(kGuestUserId, kDevice, kGuestUserId, progress));
        if (result.success) {
            pulled = result.pulled;
        }
        return pulled;
    }

private:
    inline static const QString kToken = QStringLiteral("bench-token");
    inline static const QString kDevice = QStringLiteral("bench-device");
    QThread m_thread;
    QObject m_context;
    test::FakeBackend* m_backend = nullptr;
    QString m_apiBase;
    std::shared_ptr<NetworkAccess> m_network = std::make_shared<NetworkAccess>();
};

// The catalogue's tags changed here since the last pass (their updated_at now).
void touchTagCatalogue(db::DbConnection& c) {
    c.executeUpdate(QStringLiteral("UPDATE tags SET updated_at = ? WHERE id LIKE 'ws-tag-%'"),
                    {QDateTime::currentDateTimeUtc()}, {QStringLiteral("tags")});
}

// ---- the filter bar's tag sheet and the Filters screen over the tags in use ---------------------

using TagViewsRecord = std::function<void(const std::string&)>;
using TagViewsTimes = std::map<std::string, std::vector<double>>;

// A key as the window gets it from the system: queued behind what the loop already holds.
void tagViewsPostKey(QQuickWindow* window, int key) {
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
}

QString tagViewsFocusedName(QQuickWindow* window) {
    QQuickItem* focused = window->activeFocusItem();
    return focused ? focused->objectName() : QString();
}

// The first visible item at or below `item` whose name starts so.
QQuickItem* tagViewsFindShownPrefix(QQuickItem* item, const QString& prefix) {
    if (!item || !item->isVisible()) {
        return nullptr;
    }
    if (item->objectName().startsWith(prefix)) {
        return item;
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = tagViewsFindShownPrefix(child, prefix)) {
            return found;
        }
    }
    return nullptr;
}

// One round over the tags in use (`label` names how many): Space on the bar's Tags chip until the
// sheet has slid in with its first chip focused, five arrows each until the focus stands on the next
// chip, Enter until the sheet has closed and the home list shows the chosen tag's entries; then the
// Filters screen until its tag cloud shows, and back. Each step's time and its longest UI-thread
// stretch are kept.
void tagViewsRound(AppShell& shell, const std::function<void()>& restartProbe, const TagViewsRecord& record,
                   TagViewsTimes& times, const std::string& label) {
    QQuickWindow* window = shell.window();
    QQuickItem* root = window->contentItem();
    AppServices* services = shell.startup().services();
    LinkFilterNotifier* filter = services->linkFilter();
    LinkListModel* linkList = services->linkList();
    const auto settle = [] { waitUntil([] { return false; }, 300); };
    const auto step = [&](const std::string& name, BenchClock::time_point start) {
        const double ms = msSince(start);
        times[name + label].push_back(ms);
        record(name + label);
        std::printf("%-34s %12.1f ms\n", ("  time: " + name + label).c_str(), ms);
    };
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    };

    QQuickItem* chip = findShown(root, QStringLiteral("filterChipTags"));
    QObject* sheet = window->findChild<QObject*>(QStringLiteral("tagCloudSheet"));
    if (!chip || !sheet) {
        fail("the filter bar's tag chip or its sheet is missing");
    }
    chip->forceActiveFocus(Qt::TabFocusReason);
    settle();
    restartProbe();
    BenchClock::time_point start = BenchClock::now();
    tagViewsPostKey(window, Qt::Key_Space);
    if (!waitUntil([&] {
            return sheet->property("opened").toBool() &&
                   tagViewsFocusedName(window).startsWith(u"tagCloudChip_");
        })) {
        fail("the tag sheet did not open on its first chip");
    }
    step("tag sheet opens: ", start);
    settle();
    for (int arrow = 1; arrow <= 5; ++arrow) {
        const QString before = tagViewsFocusedName(window);
        restartProbe();
        start = BenchClock::now();
        tagViewsPostKey(window, Qt::Key_Right);
        if (!waitUntil([&] {
                const QString now = tagViewsFocusedName(window);
                return now != before && now.startsWith(u"tagCloudChip_");
            })) {
            fail("an arrow did not move the focus to the next chip");
        }
        step("tag sheet arrow " + std::to_string(arrow) + ": ", start);
        settle();
    }
    const QString picked = tagViewsFocusedName(window).mid(int(qstrlen("tagCloudChip_")));
    restartProbe();
    start = BenchClock::now();
    tagViewsPostKey(window, Qt::Key_Return);
    if (!waitUntil([&] {
            return !sheet->property("visible").toBool() && filter->tagIds() == QStringList{picked} &&
                   linkList->hasValue() && !linkList->isLoading() && linkList->count() >= 1;
        })) {
        fail("Enter did not pick the focused tag");
    }
    step("tag sheet pick: ", start);
    settle();
    filter->setTagFilter({});
    waitUntil([&] { return !linkList->isLoading(); });
    settle();

    restartProbe();
    start = BenchClock::now();
    shell.router()->push(QStringLiteral("/filter"));
    if (!waitUntil([&] {
            QQuickItem* screen = windowAtRest(shell) ? findShown(root, QStringLiteral("filterScreen")) : nullptr;
            return screen && tagViewsFindShownPrefix(screen, QStringLiteral("filterTagChip_")) != nullptr;
        })) {
        fail("the Filters screen did not show its tags");
    }
    step("Filters screen opens: ", start);
    settle();
    shell.router()->pop();
    if (!waitUntil([&] { return windowAtRest(shell) && !findShown(root, QStringLiteral("filterScreen")); })) {
        fail("the Filters screen did not close");
    }
    settle();
}

// The rounds over the tags in use once the tag list holds at least `inUse` of them.
void benchTagViews(AppShell& shell, const std::function<void()>& restartProbe, const TagViewsRecord& record,
                   TagViewsTimes& times, int inUse, const std::string& label, int rounds) {
    TagListModel* tags = shell.startup().services()->tagList();
    if (!waitUntil([&] { return tags->count() >= inUse && !tags->isLoading(); }, 600'000)) {
        std::fprintf(stderr, "the tag list did not take in the tags\n");
        std::exit(1);
    }
    waitUntil([] { return false; }, 300);
    for (int round = 1; round <= rounds; ++round) {
        std::printf("tag sheet round %d over %s tags in use\n", round, label.c_str());
        tagViewsRound(shell, restartProbe, record, times, label + " tags");
    }
}

// The rounds over 10,000 tags in use, each on one entry that leaves again with them.
void benchTagViewsOverOwnTags(AppShell& shell, const std::function<void()>& restartProbe, const TagViewsRecord& record,
                              TagViewsTimes& times, int rounds) {
    AppServices* services = shell.startup().services();
    const QString linkId = QStringLiteral("sheet-tags");
    runSync(services->linkRepository()->saveLink(
        largeEntriesLink(linkId, QStringLiteral("Ten thousand tags in use"), -120)));
    runSyncVoid(services->database()->transaction([linkId](db::DbConnection& c) {
        QStringList ids;
        for (int i = 0; i < 10'000; ++i) {
            const QString id = QStringLiteral("sheet-tag-%1").arg(i);
            TagsCompanion tag;
            tag.id = id;
            tag.userId = kGuestUserId;
            tag.name = QStringLiteral("topic %1").arg(i, 5, 10, QLatin1Char('0'));
            TagsDao::insertTag(c, tag);
            ids << id;
        }
        TagsDao::setTagsForLink(c, linkId, ids);
    }));
    benchTagViews(shell, restartProbe, record, times, 10'000, "10,000", rounds);
    runSyncVoid(services->database()->transaction([](db::DbConnection& c) {
        c.executeUpdate(QStringLiteral("DELETE FROM link_tags WHERE tag_id LIKE 'sheet-tag-%'"), {},
                        {QStringLiteral("link_tags")});
        c.deleteWhere(TagsTable::info(), QStringLiteral("id LIKE 'sheet-tag-%'"));
    }));
    runSync(services->linkRepository()->deleteLink(linkId, kGuestUserId));
    TagListModel* tags = services->tagList();
    waitUntil([&] { return tags->count() < 10'000 && !tags->isLoading(); });
    waitUntil([] { return false; }, 300);
}

void printTagViewTimes(const TagViewsTimes& times) {
    if (times.empty()) {
        return;
    }
    std::printf("\ntime of each tag sheet and Filters screen step, median (min-max) of its rounds:\n");
    for (const auto& [step, ms] : times) {
        std::printf("%-44s %8.1f (%6.1f-%7.1f) ms\n", step.c_str(), median(ms), *std::min_element(ms.begin(), ms.end()),
                    *std::max_element(ms.begin(), ms.end()));
    }
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    useTemporaryHome(home.path());
    QGuiApplication app(argc, argv);
    nameApplication();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    StartupPlatform platform;
    platform.dataFolder = home.filePath(QStringLiteral("data"));
    AppShell shell(std::move(platform));
    QQuickWindow* window = shell.window();
    window->resize(1100, 760);
    window->show();
    QQuickItem* root = window->contentItem();
    const auto atHome = [&] {
        return windowAtRest(shell) && findShown(root, QStringLiteral("homeScreen")) &&
               !findShown(root, QStringLiteral("linkDetailScreen"));
    };
    if (!waitForHome(shell)) {
        return 1;
    }
    const auto settle = [] { waitUntil([] { return false; }, 300); };
    const auto fail = [](const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    };
    AppServices* services = shell.startup().services();
    shell.rootWindow().state().viewMode()->setMode(ViewMode::detailed);

    // The screens made once with a small entry, so what is measured is the large entries' share.
    LinkEntity small = largeEntriesLink(QStringLiteral("small"), QStringLiteral("Small"), 0);
    small.description = QStringLiteral("A short body of a few words.");
    runSync(services->linkRepository()->saveLink(small));
    shell.router()->push(QStringLiteral("/link/small"));
    if (!waitUntil([&] { return findShown(root, QStringLiteral("detailContent")) != nullptr; })) {
        fail("the small entry's detail did not show");
    }
    shell.router()->pop();
    waitUntil(atHome);
    settle();

    struct Large {
        QString id;
        const char* label;
        bool body;
        int tags = 0;
    };
    const std::vector<Large> large{{QStringLiteral("long-body"), "5 MB body", true},
                                   {QStringLiteral("table"), "800 KB table", true},
                                   {QStringLiteral("list"), "5,000-item list", true},
                                   {QStringLiteral("long-list"), "20,000-item list", true},
                                   {QStringLiteral("many-tags"), "10,000 tags", false, 10'000},
                                   {QStringLiteral("most-tags"), "100,000 tags", false, 100'000}};
    LinkEntity longBody = largeEntriesLink(large[0].id, QStringLiteral("Long body"), 1);
    longBody.description = largeEntriesProse(0, 11'000) + largeEntriesTable(800'000) + QStringLiteral("\n") +
                           largeEntriesProse(11'000, 22'000);
    LinkEntity table = largeEntriesLink(large[1].id, QStringLiteral("Table"), 2);
    table.description = largeEntriesTable(800'000);
    LinkEntity list = largeEntriesLink(large[2].id, QStringLiteral("List"), 3);
    list.description = largeEntriesList(5'000, false);
    LinkEntity longList = largeEntriesLink(large[3].id, QStringLiteral("Long list"), 4);
    longList.description = largeEntriesList(20'000, true);
    LinkEntity manyTags = largeEntriesLink(large[4].id, QStringLiteral("Many tags"), 5);
    manyTags.description = QStringLiteral("An entry that carries ten thousand tags.");
    LinkEntity mostTags = largeEntriesLink(large[5].id, QStringLiteral("Most tags"), 6);
    mostTags.description = QStringLiteral("An entry that carries a hundred thousand tags.");

    std::printf("large_entries: body %lld chars, table %lld chars, 10,000 and 100,000 tags, %d rounds, platform %s\n",
                static_cast<long long>(longBody.description->size()), static_cast<long long>(table.description->size()),
                rounds, qPrintable(QGuiApplication::platformName()));
    printLoad();
    std::printf("%-34s %12s %12s %10s\n", "step", "UI cpu ms", "UI wall ms", "UI faults");
    std::map<std::string, std::vector<double>> cpuTimes;
    std::map<std::string, std::vector<double>> wallTimes;
    std::map<std::string, std::vector<double>> faultCounts;
    LargeEntriesStallProbe probe;
    const auto record = [&](const std::string& step) {
        const LargeEntriesStallProbe::Stretch longest = probe.longest();
        cpuTimes[step].push_back(longest.cpuMs);
        wallTimes[step].push_back(longest.wallMs);
        faultCounts[step].push_back(double(longest.faults));
        std::printf("%-34s %12.1f %12.1f %10ld\n", step.c_str(), longest.cpuMs, longest.wallMs, longest.faults);
        std::fflush(stdout);
    };

    // The tag catalogue. The entries that carry its tags are older than the small one, which carries
    // none and shows at the top of the list.
    for (int e = 0; e < kTaggedEntries; ++e) {
        LinkEntity tagged =
            largeEntriesLink(QStringLiteral("tagged-%1").arg(e), QStringLiteral("Tagged entry %1").arg(e), -60 + e);
        runSync(services->linkRepository()->saveLink(tagged));
    }
    waitUntil(atHome);
    settle();
    TagListModel* tagList = services->tagList();
    LinkListModel* linkList = services->linkList();
    const int catalogueRounds = std::max(3, rounds);
    CatalogueSyncServer syncServer;
    for (int round = 1; round <= catalogueRounds; ++round) {
        std::printf("tag catalogue round %d\n", round);
        probe.restart();
        runSyncVoid(services->database()->transaction([](db::DbConnection& c) { writeTagCatalogue(c); }));
        if (!waitUntil([&] {
                return tagList->count() >= kCatalogueTags && !tagList->isLoading() &&
                       findShown(root, QStringLiteral("linkCardTagFlow")) != nullptr;
            })) {
            fail("the home list did not take in the tag catalogue");
        }
        settle();
        record("tags: 10,000 arrive");

        // The heap handed back to the system first, as in a run that has not held records of the
        // whole catalogue before: a first pass pays for every page of memory it takes.
        malloc_trim(0);
        syncServer.begin();
        probe.restart();
        if (!syncServer.push(*services->database())) {
            fail("the sync pass failed");
        }
        settle();
        record("tags: a sync pass pushes them");

        // Renamed there, touched here: the pull compares every one of them with its local change.
        syncServer.renameOnServer();
        runSyncVoid(services->database()->run([](db::DbConnection& c) { touchTagCatalogue(c); }));
        settle();
        probe.restart();
        const int pulled = syncServer.pull(*services->database());
        if (pulled < kCatalogueTags) {
            fail("the differential pass did not pull the changed tags");
        }
        settle();
        record("tags: a pass pulls 10,000 changed");
        syncServer.end();

        probe.restart();
        linkList->reload();
        if (!waitUntil([&] { return !linkList->isLoading() && linkList->count() > kTaggedEntries; })) {
            fail("the home list did not reload");
        }
        settle();
        record("tags: home list reloads");

        probe.restart();
        shell.router()->push(QStringLiteral("/link/small"));
        if (!waitUntil([&] { return findShown(root, QStringLiteral("detailContent")) != nullptr; })) {
            fail("the small entry's detail did not show");
        }
        settle();
        record("tags: detail of an untagged entry");

        probe.restart();
        shell.router()->pop();
        if (!waitUntil(atHome)) {
            fail("the detail did not close");
        }
        settle();
        record("tags: home list again");

        probe.restart();
        runSyncVoid(services->database()->transaction([](db::DbConnection& c) { removeTagCatalogue(c); }));
        if (!waitUntil([&] { return tagList->count() == 0 && !tagList->isLoading(); })) {
            fail("the tag catalogue did not leave");
        }
        settle();
        record("tags: 10,000 leave");
    }

    // The tag sheet and the Filters screen over 10,000 tags in use, on an entry of their own.
    TagViewsTimes tagViewTimes;
    const auto restartProbe = [&] { probe.restart(); };
    benchTagViewsOverOwnTags(shell, restartProbe, record, tagViewTimes, rounds);

    probe.restart();
    runSync(services->linkRepository()->saveLink(longBody));
    runSync(services->linkRepository()->saveLink(table));
    runSync(services->linkRepository()->saveLink(list));
    runSync(services->linkRepository()->saveLink(longList));
    runSync(services->linkRepository()->saveLink(manyTags));
    runSync(services->linkRepository()->saveLink(mostTags));
    auto tagging = [](const QString& id, const QString& prefix, int count) {
        return [id, prefix, count](db::DbConnection& c) {
            QStringList ids;
            for (int i = 0; i < count; ++i) {
                TagsCompanion tag;
                tag.id = QStringLiteral("%1-%2").arg(prefix).arg(i);
                tag.userId = kGuestUserId;
                tag.name = QStringLiteral("%1-name-%2").arg(prefix).arg(i);
                TagsDao::insertTag(c, tag);
                ids << QStringLiteral("%1-%2").arg(prefix).arg(i);
            }
            TagsDao::setTagsForLink(c, id, ids);
        };
    };
    runSyncVoid(services->database()->transaction(tagging(manyTags.id, QStringLiteral("tag"), 10'000)));
    runSyncVoid(services->database()->transaction(tagging(mostTags.id, QStringLiteral("tag100k"), 100'000)));
    if (!waitUntil([&] { return findShown(root, QStringLiteral("tagOverflowBadge")) != nullptr; })) {
        fail("the home list did not show the tags' overflow");
    }
    settle();
    record("home list: the entries arrive");
    LargeEntriesEditorSteps editorSteps(shell, *services, {[&] { probe.restart(); }, record});
    editorSteps.setUp();

    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        for (const Large& entry : large) {
            probe.restart();
            shell.router()->push(QStringLiteral("/link/") + entry.id);
            const bool shown = waitUntil([&] {
                if (entry.body) {
                    QQuickItem* content = findShown(root, QStringLiteral("detailContent"));
                    return content && content->property("length").toInt() > 0 && onScreen(content);
                }
                QQuickItem* strip = findShown(root, QStringLiteral("detailTags"));
                return strip && strip->property("count").toInt() == entry.tags;
            });
            if (!shown) {
                fail("a detail did not show");
            }
            settle();
            record(std::string("detail: ") + entry.label);
            if (entry.tags > 0) {
                // The entry's editor over its detail, its tag field holding every tag, and back.
                probe.restart();
                shell.router()->push(QStringLiteral("/link/") + entry.id + QStringLiteral("/edit"));
                if (!waitUntil([&] {
                        QQuickItem* view = findShown(root, QStringLiteral("linkEditorView"));
                        QQuickItem* chips = findShown(root, QStringLiteral("tagChips"));
                        QObject* model = chips ? chips->property("model").value<QObject*>() : nullptr;
                        return windowAtRest(shell) && view && view->property("frameStep").toInt() == 2 && model &&
                               model->property("chipCount").toInt() == entry.tags;
                    }, 600'000)) {
                    fail("the editor did not show the tags");
                }
                settle();
                record(std::string("editor: ") + entry.label);
                probe.restart();
                shell.router()->pop();
                if (!waitUntil([&] {
                        return windowAtRest(shell) && !findShown(root, QStringLiteral("linkEditorView")) &&
                               findShown(root, QStringLiteral("detailTags"));
                    })) {
                    fail("the editor did not close");
                }
                settle();
                record(std::string("detail again after editor: ") + entry.label);
            }
            if (entry.body && !findShown(root, QStringLiteral("detailContentShowMore"))) {
                // All of it shows at once.
                std::printf("%-34s %12s\n", (std::string("show more: ") + entry.label).c_str(), "(all shown)");
            } else if (entry.body) {
                // The next part of the body, as the user asks for it below what is shown.
                QQuickItem* content = findShown(root, QStringLiteral("detailContent"));
                QQuickItem* more = findShown(root, QStringLiteral("detailContentShowMore"));
                if (!content) {
                    fail("the long body did not show");
                }
                const int before = content->property("length").toInt();
                probe.restart();
                QMetaObject::invokeMethod(more, "clicked");
                if (!waitUntil([&] {
                        QQuickItem* shown = findShown(root, QStringLiteral("detailContent"));
                        return shown && shown->property("length").toInt() > before;
                    })) {
                    fail("the next part did not show");
                }
                settle();
                record(std::string("show more: ") + entry.label);
            }
            if (entry.body) {
                QQuickItem* screen = findShown(root, QStringLiteral("linkDetailScreen"));
                probe.restart();
                screen->setProperty("showReader", true);
                if (!waitUntil([&] { return findShown(root, QStringLiteral("detailReaderSlot")) != nullptr; })) {
                    fail("the read-aloud bar did not show");
                }
                // The reader makes its script and hands the first part to the speech engine.
                waitUntil([] { return false; }, 1500);
                record(std::string("read aloud starts: ") + entry.label);
                screen->setProperty("showReader", false);
                settle();
            }
            probe.restart();
            shell.router()->pop();
            if (!waitUntil(atHome)) {
                fail("the detail did not close");
            }
            settle();
            record(std::string("home list again after ") + entry.label);
        }
        editorSteps.round(round);
    }
    // Again over the six entries' 110,000 tags.
    benchTagViews(shell, restartProbe, record, tagViewTimes, 110'000, "110,000", rounds);
    printLoad();
    editorSteps.summary();
    std::printf("\nlongest UI-thread stretch per step, median (min-max) of its rounds (%d, the tag catalogue's %d):\n",
                rounds, catalogueRounds);
    std::printf("%-34s %22s %22s %10s\n", "step", "UI cpu ms", "UI wall ms", "UI faults");
    for (const auto& [step, cpu] : cpuTimes) {
        const std::vector<double>& wall = wallTimes[step];
        std::printf("%-34s %8.1f (%5.1f-%6.1f) %8.1f (%5.1f-%6.1f) %10.0f\n", step.c_str(), median(cpu),
                    *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()), median(wall),
                    *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
                    median(faultCounts[step]));
    }
    printTagViewTimes(tagViewTimes);
    return 0;
}
