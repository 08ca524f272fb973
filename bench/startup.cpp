// Start-up: the time from starting the program's process to the first frame drawn with the home
// screen in the window (skeletons allowed), and to the first frame with entry cards on it, as a
// guest with 100,000 entries in the database, beside a minimal Qt Quick program (one window with
// one Qt Quick Controls page) in the same run, the programs started in turn. The time runs from just
// before the process is started to the moment it reports the frame on its output. Once the cards
// show and the whole list is in (the app bar counts every entry), the program reports its resident
// memory and quits; the same program over an empty library gives the memory to compare with.
//
// Run by hand from a Release build configured with the hosted sign-in service's address (a guest
// start needs one, as scripts/run.sh gives it):
//   cmake --preset bench -DQN_SUPABASE_URL=https://auth.quorvelin.example && cmake --build build/bench
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/startup [rounds] [links]
// With QT_QPA_PLATFORM=offscreen it times the software renderer instead.

#include "bench_links_fill.h"
#include "bench_support.h"
#include "core/utils/clock.h"
#include "core/domain/entities/user_entity.h"
#include "quorvelin_app.h"

#include <QGuiApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <functional>
#include <vector>

using namespace qn;

namespace {

const char* const kFrameLine = "FIRST_FRAME";
const char* const kCardsLine = "FIRST_CARDS";
const char* const kMemoryLine = "RSS_KB";

// The resident memory of this process, in KiB (0 when unknown).
long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return 0;
}

// Reports the first frame drawn once `ready` holds, then the first frame once `done` holds (or
// right away without one); then, once `complete` holds (or right away without one), the memory, and
// the program quits.
void reportFrames(QQuickWindow* window, std::function<bool()> ready, std::function<bool()> done,
                  std::function<bool()> complete = {}) {
    auto stage = std::make_shared<int>(0);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, ready, done, complete, stage]() {
            if (*stage == 0 && ready()) {
                std::printf("%s\n", kFrameLine);
                std::fflush(stdout);
                *stage = 1;
            }
            if (*stage == 1 && (!done || done())) {
                if (done) {
                    std::printf("%s\n", kCardsLine);
                    std::fflush(stdout);
                }
                *stage = 2;
            }
            if (*stage == 2 && (!complete || complete())) {
                std::printf("%s %ld\n", kMemoryLine, residentKb());
                std::fflush(stdout);
                *stage = 3;
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
                return;
            }
            if (*stage < 3) {
                window->update();
            }
        },
        Qt::QueuedConnection);
}

// Looks through the visible items for one whose name starts so (the failure screen ends the run).
bool shownIn(QQuickItem* item, const QLatin1String& prefix) {
    if (!item->isVisible()) {
        return false;
    }
    if (item->objectName() == QLatin1String("startupFailureScreen")) {
        std::fprintf(stderr, "The start-up failed (is the bench built with QN_SUPABASE_URL?)\n");
        std::exit(2);
    }
    if (item->objectName().startsWith(prefix)) {
        return true;
    }
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) { return shownIn(child, prefix); });
}

// The visible item of that name (none when there is none).
QQuickItem* namedIn(QQuickItem* item, const QLatin1String& name) {
    if (!item->isVisible()) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = namedIn(child, name)) {
            return found;
        }
    }
    return nullptr;
}

bool homeShown(QQuickWindow* window) { return shownIn(window->contentItem(), QLatin1String("homeScreen")); }
bool cardsShown(QQuickWindow* window) { return shownIn(window->contentItem(), QLatin1String("linkCard_")); }

int runApplication(int argc, char** argv, const QString& dataFolder, bool empty, const QString& count) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QGuiApplication::setOrganizationName(QStringLiteral("Quorvelin"));
    QuorvelinApp library(dataFolder);
    QQuickWindow* shown = library.window();
    // An empty library shows its empty state instead of cards. The memory is taken once the whole
    // list is in (the count in the app bar is the library's).
    reportFrames(
        shown, [shown]() { return homeShown(shown); },
        [shown, empty]() {
            return empty ? shownIn(shown->contentItem(), QLatin1String("homeShareEmptyState")) : cardsShown(shown);
        },
        [shown, count]() {
            QQuickItem* shownCount = namedIn(shown->contentItem(), QLatin1String("homeCount"));
            return shownCount && shownCount->property("text").toString() == count;
        });
    library.show();
    return QGuiApplication::exec();
}

int runBaseline(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Basic
ApplicationWindow {
    width: 1100
    height: 760
    visible: true
    Page {
        anchors.fill: parent
        header: ToolBar { Label { text: "Home"; anchors.centerIn: parent } }
        Label { anchors.centerIn: parent; text: "HomeScreen" }
    }
}
)");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window) {
        return 2;
    }
    reportFrames(window, [] { return true; }, {});
    return QGuiApplication::exec();
}

struct ChildTimes {
    double frame = -1;
    double cards = -1;
    long rssKb = 0;
};

// Starts the program in the given mode and waits for its lines: the milliseconds to the first
// frame and to the cards (negative when they did not come), and the memory it reported.
ChildTimes timeChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    ChildTimes times;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    QByteArray output;
    while (child.waitForReadyRead(30000)) {
        output += child.readAllStandardOutput();
        const double now = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (times.frame < 0 && output.contains(kFrameLine)) {
            times.frame = now;
        }
        if (times.cards < 0 && output.contains(kCardsLine)) {
            times.cards = now;
        }
        if (const qsizetype at = output.indexOf(kMemoryLine); at >= 0 && output.indexOf('\n', at) > at) {
            times.rssKb = output.mid(at + qsizetype(std::strlen(kMemoryLine))).trimmed().split('\n').value(0).toLong();
            break;
        }
    }
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
    }
    return times;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && (QByteArray(argv[1]) == "--app" || QByteArray(argv[1]) == "--app-empty")) {
        return runApplication(argc, argv, QString::fromLocal8Bit(argv[2]), QByteArray(argv[1]) == "--app-empty",
                              argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("0"));
    }
    if (argc > 1 && QByteArray(argv[1]) == "--baseline") {
        return runBaseline(argc, argv);
    }

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int links = argc > 2 ? std::atoi(argv[2]) : 100000;

    // The guest's collection in the data folder, and an empty one; preferences and the rest of the
    // user's folders in the same temporary place.
    QTemporaryDir home;
    const QString dataFolder = home.filePath(QStringLiteral("data"));
    const QString emptyFolder = home.filePath(QStringLiteral("empty"));
    {
        AppDatabase database(dataFolder, makeSystemClock());
        bench::fillLinks(database, kGuestUserId, links);
        database.close();
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    if (!environment.contains(QStringLiteral("SUPABASE_ANON_KEY"))) {
        environment.insert(QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("local-guest"));
    }

    const QString self = QCoreApplication::applicationFilePath();
    const QStringList full{QStringLiteral("--app"), dataFolder, QString::number(links)};
    const QStringList empty{QStringLiteral("--app-empty"), emptyFolder};
    const QStringList minimal{QStringLiteral("--baseline")};
    std::vector<double> frames;
    std::vector<double> cards;
    std::vector<double> baseline;
    std::vector<double> rssFull;
    std::vector<double> rssEmpty;
    // One warm-up of each (file cache), then the rounds, the programs in turn.
    timeChild(self, full, environment);
    timeChild(self, empty, environment);
    timeChild(self, minimal, environment);
    for (int round = 0; round < rounds; ++round) {
        const ChildTimes a = timeChild(self, full, environment);
        const ChildTimes e = timeChild(self, empty, environment);
        const ChildTimes b = timeChild(self, minimal, environment);
        if (a.frame < 0 || a.cards < 0 || e.frame < 0 || b.frame < 0) {
            std::fprintf(stderr, "round %d: a program did not report its frames\n", round + 1);
            return 1;
        }
        frames.push_back(a.frame);
        cards.push_back(a.cards);
        baseline.push_back(b.frame);
        rssFull.push_back(static_cast<double>(a.rssKb));
        rssEmpty.push_back(static_cast<double>(e.rssKb));
        std::printf("round %2d: home %7.1f ms, cards %7.1f ms, baseline %7.1f ms; RSS %ld / %ld KiB (empty)\n",
                    round + 1, a.frame, a.cards, b.frame, a.rssKb, e.rssKb);
    }
    const auto minimum = [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); };
    std::printf("\n%d entries, %d rounds (QT_QPA_PLATFORM=%s)\n", links, rounds,
                qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toLocal8Bit().constData());
    std::printf("home first frame: min %.1f ms, median %.1f ms\n", minimum(frames), bench::median(frames));
    std::printf("first cards:      min %.1f ms, median %.1f ms\n", minimum(cards), bench::median(cards));
    std::printf("baseline:         min %.1f ms, median %.1f ms\n", minimum(baseline), bench::median(baseline));
    std::printf("home / baseline (medians):  %.2f (goal 2)\n", bench::median(frames) / bench::median(baseline));
    std::printf("cards / baseline (medians): %.2f (goal 3)\n", bench::median(cards) / bench::median(baseline));
    std::printf("RSS: %.0f KiB with the entries, %.0f KiB empty, ratio %.2f (goal 1.5)\n", bench::median(rssFull),
                bench::median(rssEmpty), bench::median(rssFull) / bench::median(rssEmpty));
    return 0;
}
