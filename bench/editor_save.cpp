// Editor save: saving a new entry with a 10 MiB attached file through the link editor's own save,
// beside hashing and copying the same file alone, in the same run; and the longest wait for a
// frame of the window while the save runs.
//
// The program's window runs as a guest over a temporary data folder (a real SQLite database). Each
// round writes a new 10 MiB file of random bytes (a new file each round, so the save never meets
// its own entry of an earlier round in the duplicate guard), then, in turn (the order alternates):
// - save: the editor screen is pushed by its route ("/link/new") as the home screen's add button
//   does, switched to File mode, given the file as the file dialog would, and its save runs to its
//   end (hash, duplicate guard, file copy, write, tags, hand-over); the AI consent was refused once
//   before the rounds, so no dialog waits. Timed from the call of save to its end;
// - baseline: the same digest of the same file (ContentHashGenerator::hashFile) and the same copy
//   routine (LocalFileService::saveDocumentFromPath) into a folder of the same file system.
// A small square in the window turns for ever (a NumberAnimation, which the UI thread drives, not an
// Animator, which the render thread would go on turning while the UI thread is held): the longest
// interval between two frames during the save is the longest the UI thread kept the window waiting.
//
// Run by hand from a Release build under Xvfb (the default renderer):
//   cmake --preset bench -DQN_SUPABASE_URL=https://auth.quorvelin.example && cmake --build build/bench --target editor_save
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/editor_save [rounds]

#include "bench_window.h"
#include "core/utils/content_hash_generator.h"
#include "screens/window/app_shell.h"
#include "screens/window/app_state.h"
#include "screens/window/root_window.h"
#include "services/files/local_file_service.h"
#include "shell/router/app_router.h"
#include "state/editor/link_editor_controller.h"
#include "state/settings/preference_notifiers.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace qn;
using namespace qn::bench;

namespace {

constexpr qint64 kFileBytes = 10 * 1024 * 1024;

const char* const kSpinner = R"(
import QtQuick
Rectangle {
    width: 24
    height: 24
    color: "#2563EB"
    NumberAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
})";

void writeRandomFile(const QString& path, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < kFileBytes; written += chunk.size()) {
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        file.write(chunk);
    }
}

struct Round {
    double saveMs = 0;
    double baselineMs = 0;
    double saveStallMs = 0;
    double baselineStallMs = 0;
    double saveUiWorkMs = 0;
    double baselineUiWorkMs = 0;
    double frameMs = 0;
};

QCoro::Task<QString> hashAndCopy(std::shared_ptr<LocalFileService> files, QString path) {
    const std::optional<QString> hash = co_await ContentHashGenerator::hashFile(path);
    if (!hash) {
        throw std::runtime_error("the file could not be hashed");
    }
    co_return co_await files->saveDocumentFromPath(path, QFileInfo(path).fileName());
}

class Bench {
public:
    Bench(AppShell& shell, FrameRecorder& frames, const QString& baselineFolder)
        : m_shell(shell), m_frames(frames),
          m_files(std::make_shared<LocalFileService>([baselineFolder]() -> QCoro::Task<QString> { co_return baselineFolder; })) {}

    QQuickItem* root() const { return m_shell.window()->contentItem(); }

    // The home screen shows and the page stack stands still.
    bool atRest() const { return windowAtRest(m_shell); }

    // Times the baseline; the copy goes again afterwards.
    void baseline(const QString& path, Round& round) {
        const BenchClock::time_point start = BenchClock::now();
        const QString copy = runSync(hashAndCopy(m_files, path));
        round.baselineMs = msSince(start);
        const BenchClock::time_point end = BenchClock::now();
        waitUntil([] { return false; }, 100);
        round.baselineStallMs = m_frames.longestGapMs(start, end);
        round.baselineUiWorkMs = m_frames.longestUiWorkMs(start, end);
        runSyncVoid(m_files->deleteFile(copy));
    }

    // Opens the editor, attaches the file and times its save.
    void save(const QString& path, Round& round) {
        m_shell.router()->push(QStringLiteral("/link/new"));
        LinkEditorController* editor = nullptr;
        const bool opened = waitUntil([&] {
            QQuickItem* screen = findShown(root(), QStringLiteral("linkEditorScreen"));
            editor = screen ? qvariant_cast<LinkEditorController*>(screen->property("editor")) : nullptr;
            return editor && atRest() && findShown(root(), QStringLiteral("linkEditorForm"));
        });
        if (!opened) {
            std::fprintf(stderr, "the editor did not open\n");
            std::exit(1);
        }
        editor->setFileMode(true);
        runSyncVoid(editor->pickFile(path));
        if (!editor->hasAttachment()) {
            std::fprintf(stderr, "the editor refused the file\n");
            std::exit(1);
        }
        // A few quiet frames first, so the interval before the save is an ordinary one.
        waitUntil([] { return false; }, 200);
        const BenchClock::time_point start = BenchClock::now();
        const bool saved = runSync(editor->save());
        const BenchClock::time_point end = BenchClock::now();
        round.saveMs = std::chrono::duration<double, std::milli>(end - start).count();
        waitUntil([] { return false; }, 100);
        round.saveStallMs = m_frames.longestGapMs(start, end);
        round.saveUiWorkMs = m_frames.longestUiWorkMs(start, end);
        round.frameMs = m_frames.medianGapMs(start, end);
        if (!saved) {
            std::fprintf(stderr, "the save did not store the entry\n");
            std::exit(1);
        }
        // The editor closes itself after the save; the next round starts from the home screen.
        if (!waitUntil([&] { return !findShown(root(), QStringLiteral("linkEditorScreen")) && atRest(); })) {
            std::fprintf(stderr, "the editor did not close\n");
            std::exit(1);
        }
    }

private:
    AppShell& m_shell;
    FrameRecorder& m_frames;
    std::shared_ptr<LocalFileService> m_files;
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    useTemporaryHome(home.path());
    QGuiApplication app(argc, argv);
    nameApplication();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const QString files = home.filePath(QStringLiteral("files"));
    const QString baselineFolder = home.filePath(QStringLiteral("baseline"));
    QDir().mkpath(files);
    QDir().mkpath(baselineFolder);

    StartupPlatform platform;
    platform.dataFolder = home.filePath(QStringLiteral("data"));
    AppShell shell(std::move(platform));
    QQuickWindow* window = shell.window();
    window->resize(1100, 760);
    window->show();
    FrameRecorder frames(window);
    Bench bench(shell, frames, baselineFolder);
    if (!waitForHome(shell)) {
        return 1;
    }

    // The spinning square, over everything in the window's corner.
    QQmlComponent component(&shell.rootWindow().engine());
    component.setData(kSpinner, QUrl(QStringLiteral("qrc:/bench/Spinner.qml")));
    std::unique_ptr<QQuickItem> spinner(qobject_cast<QQuickItem*>(component.create()));
    if (!spinner) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    spinner->setParentItem(window->contentItem());
    spinner->setPosition(QPointF(window->width() - 40, window->height() - 40));
    spinner->setZ(1000);

    // The consent question is answered once, as a user does; the rounds then never ask.
    AiConsentNotifier* consent = shell.rootWindow().state().aiConsent();
    if (!consent) {
        std::fprintf(stderr, "no consent state\n");
        return 1;
    }
    runSyncVoid(consent->deny());

    std::printf("editor_save: %lld bytes, %d rounds, platform %s\n", static_cast<long long>(kFileBytes), rounds,
                qPrintable(QGuiApplication::platformName()));
    printLoad();
    // A stall is the longest wait for a frame; UI work the most processor time the UI thread spent
    // between two frames (a wait longer than that is the machine's load, not the UI thread's work).
    std::printf("%-6s %8s %9s %6s %11s %13s %13s %15s %7s\n", "round", "save ms", "base ms", "ratio", "save stall",
                "save UI work", "base stall", "base UI work", "frame");
    std::vector<double> saves;
    std::vector<double> baselines;
    std::vector<double> stalls;
    std::vector<double> baselineStalls;
    std::vector<double> uiWork;
    // Round 0 warms up (caches, the editor's first load) and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        const QString path = files + QStringLiteral("/attachment-%1.pdf").arg(round);
        writeRandomFile(path, static_cast<quint32>(round + 1));
        Round r;
        if (round % 2 == 0) {
            bench.baseline(path, r);
            bench.save(path, r);
        } else {
            bench.save(path, r);
            bench.baseline(path, r);
        }
        QFile::remove(path);
        if (round == 0) {
            continue;
        }
        saves.push_back(r.saveMs);
        baselines.push_back(r.baselineMs);
        stalls.push_back(r.saveStallMs);
        baselineStalls.push_back(r.baselineStallMs);
        uiWork.push_back(r.saveUiWorkMs);
        std::printf("%-6d %8.1f %9.1f %6.2f %11.1f %13.1f %13.1f %15.1f %7.1f\n", round, r.saveMs, r.baselineMs,
                    r.saveMs / r.baselineMs, r.saveStallMs, r.saveUiWorkMs, r.baselineStallMs, r.baselineUiWorkMs,
                    r.frameMs);
        std::fflush(stdout);
    }
    printLoad();
    std::printf("\nmedians: save %.1f ms, baseline %.1f ms, ratio %.2f (goal 1.5)\n", median(saves), median(baselines),
                median(saves) / median(baselines));
    std::printf("longest stall during a save: %.1f ms (median over rounds %.1f ms; goal: none over 50 ms);\n"
                "  while the baseline ran (the UI thread idle): %.1f ms (median %.1f ms)\n",
                *std::max_element(stalls.begin(), stalls.end()), median(stalls),
                *std::max_element(baselineStalls.begin(), baselineStalls.end()), median(baselineStalls));
    std::printf("most UI-thread work between two frames during a save: %.1f ms (median over rounds %.1f ms)\n",
                *std::max_element(uiWork.begin(), uiWork.end()), median(uiWork));
    spinner.reset();
    return 0;
}
