// Large entries: the UI thread's longest stretch of work while entries far larger than usual show.
// Five entries: a body of about 5 MB of Markdown (with a large table in the middle), an 800 KB
// Markdown table alone, a list of 5,000 one-letter bullets, a numbered one of 20,000 items, and an
// entry with 10,000 tags.
//
// The program's window runs as a guest over a temporary data folder (a real SQLite database), the
// home list in its detailed view. First the five entries are saved and the home list shows them;
// then each round opens the detail of each entry in turn, asks for the next part of the long
// bodies, starts read-aloud on them and goes back to the home list. For every step the program prints the UI thread's longest stretch
// between two turns of its event loop, twice: in the thread's own processor time (what the thread
// worked, whatever else ran on the machine) and in wall time (what a user would see, load included).
//
// Run by hand from a Release build under Xvfb (the default renderer):
//   cmake --preset bench -DQN_SUPABASE_URL=https://auth.quorvelin.example && cmake --build build/bench --target large_entries
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/large_entries [rounds]

#include "bench_support.h"
#include "bench_window.h"
#include "core/domain/entities/link_entity.h"
#include "core/domain/entities/user_entity.h"
#include "database/daos/tags_dao.h"
#include "screens/window/app_shell.h"
#include "screens/window/app_state.h"
#include "screens/window/root_window.h"
#include "services/repositories/link_repository_impl.h"
#include "shell/app_services.h"
#include "shell/router/app_router.h"
#include "state/preference_notifiers.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

using namespace qn;
using namespace qn::bench;

namespace {

// The UI thread's longest stretch between two turns of its event loop: a zero timer runs at each
// turn and reads the thread's processor time and the clock.
class LargeEntriesStallProbe {
public:
    LargeEntriesStallProbe() {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
    }
    void restart() {
        m_longestCpu = m_longestWall = 0;
        m_lastCpu = threadMs();
        m_lastWall = BenchClock::now();
        m_timer.start();
    }
    // Processor time and wall time, in milliseconds.
    std::pair<double, double> longest() {
        turn();
        m_timer.stop();
        return {m_longestCpu, m_longestWall};
    }

private:
    static double threadMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
    }
    void turn() {
        const double cpu = threadMs();
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_lastCpu = cpu;
        m_longestWall = std::max(m_longestWall, msSince(m_lastWall));
        m_lastWall = BenchClock::now();
    }
    QTimer m_timer;
    double m_lastCpu = 0;
    BenchClock::time_point m_lastWall;
    double m_longestCpu = 0;
    double m_longestWall = 0;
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
    };
    const std::vector<Large> large{{QStringLiteral("long-body"), "5 MB body", true},
                                   {QStringLiteral("table"), "800 KB table", true},
                                   {QStringLiteral("list"), "5,000-item list", true},
                                   {QStringLiteral("long-list"), "20,000-item list", true},
                                   {QStringLiteral("many-tags"), "10,000 tags", false}};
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

    std::printf("large_entries: body %lld chars, table %lld chars, 10,000 tags, %d rounds, platform %s\n",
                static_cast<long long>(longBody.description->size()), static_cast<long long>(table.description->size()),
                rounds, qPrintable(QGuiApplication::platformName()));
    printLoad();
    std::printf("%-34s %12s %12s\n", "step", "UI cpu ms", "UI wall ms");
    std::map<std::string, std::vector<double>> cpuTimes;
    std::map<std::string, std::vector<double>> wallTimes;
    LargeEntriesStallProbe probe;
    const auto record = [&](const std::string& step) {
        const auto [cpu, wall] = probe.longest();
        cpuTimes[step].push_back(cpu);
        wallTimes[step].push_back(wall);
        std::printf("%-34s %12.1f %12.1f\n", step.c_str(), cpu, wall);
        std::fflush(stdout);
    };

    probe.restart();
    runSync(services->linkRepository()->saveLink(longBody));
    runSync(services->linkRepository()->saveLink(table));
    runSync(services->linkRepository()->saveLink(list));
    runSync(services->linkRepository()->saveLink(longList));
    runSync(services->linkRepository()->saveLink(manyTags));
    auto tagging = [id = manyTags.id](db::DbConnection& c) {
        QStringList ids;
        for (int i = 0; i < 10'000; ++i) {
            TagsCompanion tag;
            tag.id = QStringLiteral("tag-%1").arg(i);
            tag.userId = kGuestUserId;
            tag.name = QStringLiteral("tag-name-%1").arg(i);
            TagsDao::insertTag(c, tag);
            ids << QStringLiteral("tag-%1").arg(i);
        }
        TagsDao::setTagsForLink(c, id, ids);
    };
    runSyncVoid(services->database()->transaction(std::move(tagging)));
    if (!waitUntil([&] { return findShown(root, QStringLiteral("tagOverflowBadge")) != nullptr; })) {
        fail("the home list did not show the tags' overflow");
    }
    settle();
    record("home list: the entries arrive");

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
                return strip && strip->property("count").toInt() == 10'000;
            });
            if (!shown) {
                fail("a detail did not show");
            }
            settle();
            record(std::string("detail: ") + entry.label);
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
    }
    printLoad();
    std::printf("\nlongest UI-thread stretch per step, median (min-max) of %d rounds:\n", rounds);
    std::printf("%-34s %22s %22s\n", "step", "UI cpu ms", "UI wall ms");
    for (const auto& [step, cpu] : cpuTimes) {
        const std::vector<double>& wall = wallTimes[step];
        std::printf("%-34s %8.1f (%5.1f-%6.1f) %8.1f (%5.1f-%6.1f)\n", step.c_str(), median(cpu),
                    *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()), median(wall),
                    *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()));
    }
    return 0;
}
