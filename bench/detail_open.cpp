// Detail open: the time from the route change to the first frame that shows the content of an
// entry whose content is 50,000 characters of Markdown, beside a bare window that renders the same
// Markdown in one Text item (textFormat Text.MarkdownText, the same face, size and width), in the
// same run.
//
// The program's window runs as a guest over a temporary data folder (a real SQLite database) that
// holds the entry (processing completed, so the screen does not refresh it). Each round, in turn
// (the order alternates):
// - detail: from the push of "/link/<id>" onto the home screen (as tapping a card does) to the
//   swap of the first frame prepared while the content text has its text and some of it is on
//   screen (visible, not fully transparent, inside the window); then back to the home screen;
// - baseline: from the making of the Text item in its own window to the swap of the first frame
//   prepared while it shows.
//
// Run by hand from a Release build under Xvfb (the default renderer):
//   cmake --preset bench -DQN_SUPABASE_URL=https://auth.quorvelin.example && cmake --build build/bench --target detail_open
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/detail_open [rounds] [characters]

#include "bench_window.h"
#include "core/domain/entities/link_entity.h"
#include "core/domain/entities/user_entity.h"
#include "screens/window/app_shell.h"
#include "screens/window/app_state.h"
#include "screens/window/root_window.h"
#include "services/repositories/link_repository_impl.h"
#include "shell/app_services.h"
#include "shell/router/app_router.h"

#include <QGuiApplication>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace qn;
using namespace qn::bench;

namespace {

const char* const kBareText = R"(
import QtQuick
Text {
    property string markdown
    width: 880
    wrapMode: Text.Wrap
    textFormat: Text.MarkdownText
    font.family: "Inter"
    font.pixelSize: 13
    font.weight: Font.Medium
    text: markdown
})";

// An article of the given length: headings, paragraphs with emphasis, links and inline code,
// lists, quotes, code blocks and tables, cut to the length in its last paragraph.
QString markdownArticle(int characters) {
    QString text;
    for (int section = 1;; ++section) {
        const QString part =
            QStringLiteral(
                "## Section %1: what the measurements show\n\n"
                "The figures of this part come from **several rounds** on a *shared machine*, so every value is "
                "read beside its baseline. The tool that took them is `probe --rounds %1`, described on "
                "[the project page](https://example.com/articles/%1) and in the notes that came with it. "
                "What stands out is how little the order of the steps matters once the caches are warm.\n\n"
                "### Findings\n\n"
                "- the first round is always the slowest, by a wide margin\n"
                "- the [raw data](https://example.org/data/%1.csv) has every round, not only the medians\n"
                "- a `--quiet` run changes nothing but the output\n\n"
                "> Measure twice, and say what else ran on the machine while you did.\n\n"
                "```cpp\nint rounds = %1;\nfor (int i = 0; i < rounds; ++i) {\n    run(i);\n}\n```\n\n"
                "| Step | Median | Worst |\n|---|---|---|\n| read | %1.2 ms | %1.9 ms |\n| write | 0.%1 ms | 1.%1 ms |\n\n")
                .arg(section);
        if (text.size() + part.size() > characters) {
            break;
        }
        text += part;
    }
    const QString words = QStringLiteral("The closing words of the article repeat what came before, in short. ");
    while (text.size() < characters) {
        text += words;
    }
    text.truncate(characters);
    return text;
}

// The moment the first frame swapped that was prepared while `shows` held. `shows` is asked on the
// UI thread just before each frame is synchronised; the swap is taken on the thread that swaps.
// The handlers share their state, so a call still queued when this goes finds it alive.
class FirstFrameShowing {
public:
    FirstFrameShowing(QQuickWindow* window, std::function<bool()> shows) : m_state(std::make_shared<State>()) {
        m_state->shows = std::move(shows);
        const std::shared_ptr<State> state = m_state;
        m_prepared = QObject::connect(window, &QQuickWindow::afterAnimating, window, [state] {
            if (!state->ready.load() && !state->stopped && state->shows()) {
                state->readyAt = BenchClock::now();
                state->ready.store(true);
            }
        }, Qt::DirectConnection);
        m_swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [state] {
            if (state->ready.load() && !state->done.load()) {
                state->at = BenchClock::now();
                state->done.store(true);
            }
        }, Qt::DirectConnection);
        // Frames go on until one shows it (a window with nothing changing draws none).
        m_again = QObject::connect(window, &QQuickWindow::frameSwapped, window, [state, window] {
            if (!state->done.load() && !state->stopped) {
                window->update();
            }
        }, Qt::QueuedConnection);
        window->update();
    }
    ~FirstFrameShowing() {
        m_state->stopped = true;
        QObject::disconnect(m_prepared);
        QObject::disconnect(m_swapped);
        QObject::disconnect(m_again);
    }
    FirstFrameShowing(const FirstFrameShowing&) = delete;
    FirstFrameShowing& operator=(const FirstFrameShowing&) = delete;

    // Waits for the frame; the milliseconds from `start` to its swap.
    double waitMs(BenchClock::time_point start) {
        const std::shared_ptr<State> state = m_state;
        if (!waitUntil([state] { return state->done.load(); })) {
            std::fprintf(stderr, "no frame showed it\n");
            std::exit(1);
        }
        return std::chrono::duration<double, std::milli>(state->at - start).count();
    }
    // From `start` to the moment the frame that shows it began (the rest is drawing it).
    double readyMs(BenchClock::time_point start) const {
        return std::chrono::duration<double, std::milli>(m_state->readyAt - start).count();
    }

private:
    struct State {
        std::function<bool()> shows;
        std::atomic<bool> ready{false};
        std::atomic<bool> done{false};
        // Set and read on the UI thread only.
        bool stopped = false;
        BenchClock::time_point at;
        BenchClock::time_point readyAt;
    };
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_prepared;
    QMetaObject::Connection m_swapped;
    QMetaObject::Connection m_again;
};

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    useTemporaryHome(home.path());
    QGuiApplication app(argc, argv);
    nameApplication();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const int characters = argc > 2 ? std::max(100, std::atoi(argv[2])) : 50000;
    const QString markdown = markdownArticle(characters);

    StartupPlatform platform;
    platform.dataFolder = home.filePath(QStringLiteral("data"));
    AppShell shell(std::move(platform));
    QQuickWindow* window = shell.window();
    window->resize(1100, 760);
    window->show();
    QQuickItem* root = window->contentItem();
    const auto atRest = [&] { return windowAtRest(shell) && findShown(root, QStringLiteral("homeScreen")); };
    if (!waitForHome(shell)) {
        return 1;
    }

    // The entry, written as a save writes it.
    LinkEntity link;
    link.id = QStringLiteral("b3c1f0de-5d7a-4c39-9a55-4f0d2a6e0b01");
    link.userId = kGuestUserId;
    link.workspaceId = kGuestUserId;
    link.url = QStringLiteral("https://example.com/articles/measurements");
    link.title = QStringLiteral("What the measurements show");
    link.description = markdown;
    link.sourceType = QStringLiteral("manual");
    link.aiProcessingState = QStringLiteral("completed");
    link.createdAt = QDateTime::currentDateTimeUtc();
    link.updatedAt = link.createdAt;
    runSync(shell.startup().services()->linkRepository()->saveLink(link));
    const QString route = QStringLiteral("/link/") + link.id;

    // The bare window beside it, with an engine of its own.
    QQmlEngine bareEngine;
    QQmlComponent bareText(&bareEngine);
    bareText.setData(kBareText, QUrl(QStringLiteral("qrc:/bench/BareText.qml")));
    if (bareText.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(bareText.errorString()));
        return 1;
    }
    QQuickWindow bare;
    bare.resize(1100, 760);
    bare.setColor(Qt::white);
    bare.show();
    waitUntil([] { return false; }, 300);

    // Milliseconds to the swap of the first frame that shows it, and to the start of that frame.
    struct Timing {
        double frame = 0;
        double ready = 0;
    };
    const auto detail = [&]() -> Timing {
        // The item is looked for until found; its length (not its text, which a rich text item
        // would write out anew) says whether the content is in.
        QPointer<QQuickItem> content;
        const auto shows = [root, &content] {
            if (!content) {
                content = findShown(root, QStringLiteral("detailContent"));
            }
            return content && content->property("length").toInt() > 0 && onScreen(content);
        };
        FirstFrameShowing frame(window, shows);
        const BenchClock::time_point start = BenchClock::now();
        shell.router()->push(route);
        const Timing ms{frame.waitMs(start), frame.readyMs(start)};
        shell.router()->pop();
        if (!waitUntil([&] { return atRest() && !findShown(root, QStringLiteral("linkDetailScreen")); })) {
            std::fprintf(stderr, "the detail screen did not close\n");
            std::exit(1);
        }
        return ms;
    };
    const auto baseline = [&]() -> Timing {
        std::unique_ptr<QQuickItem> text;
        const auto shows = [&text] { return text && onScreen(text.get()); };
        FirstFrameShowing frame(&bare, shows);
        const BenchClock::time_point start = BenchClock::now();
        text.reset(qobject_cast<QQuickItem*>(
            bareText.createWithInitialProperties({{QStringLiteral("markdown"), markdown}})));
        if (!text) {
            std::fprintf(stderr, "%s\n", qPrintable(bareText.errorString()));
            std::exit(1);
        }
        text->setParentItem(bare.contentItem());
        text->setX(20);
        const Timing ms{frame.waitMs(start), frame.readyMs(start)};
        text.reset();
        waitUntil([] { return false; }, 50);
        return ms;
    };

    std::printf("detail_open: %d characters of Markdown, %d rounds, platform %s\n", int(markdown.size()), rounds,
                qPrintable(QGuiApplication::platformName()));
    printLoad();
    // "ready": to the start of the frame that shows it (the rest of the time is drawing that frame).
    std::printf("%-6s %10s %12s %7s %13s %15s\n", "round", "detail ms", "baseline ms", "ratio", "detail ready",
                "baseline ready");
    std::vector<double> details;
    std::vector<double> baselines;
    // Round 0 warms up (the screen's first load, the caches) and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        Timing d;
        Timing b;
        if (round % 2 == 0) {
            b = baseline();
            d = detail();
        } else {
            d = detail();
            b = baseline();
        }
        waitUntil([] { return false; }, 200);
        if (round == 0) {
            continue;
        }
        details.push_back(d.frame);
        baselines.push_back(b.frame);
        std::printf("%-6d %10.1f %12.1f %7.2f %13.1f %15.1f\n", round, d.frame, b.frame, d.frame / b.frame, d.ready,
                    b.ready);
        std::fflush(stdout);
    }
    printLoad();
    std::printf("\nmedians: detail %.1f ms, baseline %.1f ms, ratio %.2f (goal 1.5)\n", median(details),
                median(baselines), median(details) / median(baselines));
    return 0;
}
