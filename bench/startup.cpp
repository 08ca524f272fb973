// Start-up: the time from starting the program's process to the first frame drawn with the home
// screen in the window, as a guest with 100,000 entries in the database, beside a minimal Qt Quick
// program (one window with one Qt Quick Controls page) in the same run, the two started in turn.
// The time runs from just before the process is started to the moment it reports its first frame
// on its output (it reports, then quits).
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

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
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
#include <functional>
#include <vector>

using namespace qn;

namespace {

const char* const kFrameLine = "FIRST_FRAME";

// The first frame drawn once the condition holds: its line goes out, then the program quits.
void reportFirstFrame(QQuickWindow* window, std::function<bool()> ready) {
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, ready]() {
            if (!ready()) {
                window->update();
                return;
            }
            std::printf("%s\n", kFrameLine);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        },
        Qt::QueuedConnection);
}

// Looks through the visible items: the home screen's placeholder, or the failure screen.
bool homeShownIn(QQuickItem* item) {
    if (!item->isVisible()) {
        return false;
    }
    if (item->objectName() == QLatin1String("startupFailureScreen")) {
        std::fprintf(stderr, "The start-up failed (is the bench built with QN_SUPABASE_URL?)\n");
        std::exit(2);
    }
    if (item->objectName() == QLatin1String("placeholderName") &&
        item->property("text").toString() == QLatin1String("HomeScreen")) {
        return true;
    }
    const QList<QQuickItem*> children = item->childItems();
    return std::any_of(children.begin(), children.end(), homeShownIn);
}

bool homeShown(QQuickWindow* window) { return homeShownIn(window->contentItem()); }

int runApplication(int argc, char** argv, const QString& dataFolder) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QApplication::setOrganizationName(QStringLiteral("Quorvelin"));
    MainWindow window(dataFolder);
    reportFirstFrame(window.window(), [&window]() { return homeShown(window.window()); });
    window.show();
    return QApplication::exec();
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
    reportFirstFrame(window, [] { return true; });
    return QGuiApplication::exec();
}

// Starts the program in the given mode and waits for its first-frame line: the milliseconds, or a
// negative value when it failed.
double timeChild(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(program, arguments);
    double elapsed = -1;
    QByteArray output;
    while (child.waitForReadyRead(30000)) {
        output += child.readAllStandardOutput();
        if (output.contains(kFrameLine)) {
            elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
    }
    return elapsed;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--app" && argc > 2) {
        return runApplication(argc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc > 1 && QByteArray(argv[1]) == "--baseline") {
        return runBaseline(argc, argv);
    }

    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int links = argc > 2 ? std::atoi(argv[2]) : 100000;

    // The guest's collection in the data folder; preferences and the rest of the user's folders in
    // the same temporary place.
    QTemporaryDir home;
    const QString dataFolder = home.filePath(QStringLiteral("data"));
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
    std::vector<double> application;
    std::vector<double> baseline;
    // One warm-up of each (file cache), then the rounds, the two in turn.
    timeChild(self, {QStringLiteral("--app"), dataFolder}, environment);
    timeChild(self, {QStringLiteral("--baseline")}, environment);
    for (int round = 0; round < rounds; ++round) {
        const double a = timeChild(self, {QStringLiteral("--app"), dataFolder}, environment);
        const double b = timeChild(self, {QStringLiteral("--baseline")}, environment);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "round %d: a program did not report its first frame\n", round + 1);
            return 1;
        }
        application.push_back(a);
        baseline.push_back(b);
        std::printf("round %2d: application %7.1f ms, baseline %7.1f ms, ratio %.2f\n", round + 1, a, b, a / b);
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < application.size(); ++i) {
        ratios.push_back(application[i] / baseline[i]);
    }
    const auto minimum = [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); };
    std::printf("\n%d entries, %d rounds (QT_QPA_PLATFORM=%s)\n", links, rounds,
                qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default")).toLocal8Bit().constData());
    std::printf("application: min %.1f ms, median %.1f ms\n", minimum(application), bench::median(application));
    std::printf("baseline:    min %.1f ms, median %.1f ms\n", minimum(baseline), bench::median(baseline));
    std::printf("ratio:       of minimums %.2f, of medians %.2f, median of pairs %.2f\n",
                minimum(application) / minimum(baseline), bench::median(application) / bench::median(baseline),
                bench::median(ratios));
    return 0;
}
