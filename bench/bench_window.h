#pragma once

// What the benchmarks that drive the program's own window share: a temporary home for the user's
// folders, items looked up by name, waiting in the event loop without spinning, and the times at
// which a window swapped its frames.

#include "bench_support.h"
#include "screens/window/app_shell.h"
#include "shell/router/app_router.h"

#include <QByteArray>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <time.h>
#include <vector>

namespace qn::bench {

// Points the user's folders (preferences, data, caches) into `home`, and gives a guest start the
// hosted service's key it asks for, as scripts/run.sh does.
inline void useTemporaryHome(const QString& home) {
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/cache")).toLocal8Bit());
    if (!qEnvironmentVariableIsSet("SUPABASE_ANON_KEY")) {
        qputenv("SUPABASE_ANON_KEY", "local-guest");
    }
}

// The program's names, as its folders are found by them (after the application object is made).
inline void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Quorvelin"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvelin"));
}

// The machine's load averages, for the report: the figures mean little without them.
inline void printLoad() {
    QFile load(QStringLiteral("/proc/loadavg"));
    if (load.open(QIODevice::ReadOnly)) {
        std::printf("load average: %s", load.readAll().constData());
    }
}

// The first visible item of that name at or below `item`.
inline QQuickItem* findShown(QQuickItem* item, const QString& name) {
    if (!item || !item->isVisible()) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findShown(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Whether some of the item reaches the window's frame: it and every item above it are visible and
// not fully transparent, and its bounds meet the window's.
inline bool onScreen(QQuickItem* item) {
    if (!item || !item->window() || item->width() <= 0 || item->height() <= 0) {
        return false;
    }
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->isVisible() || at->opacity() <= 0) {
            return false;
        }
    }
    const QRectF bounds = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return bounds.intersects(QRectF(QPointF(0, 0), QSizeF(item->window()->size())));
}

// Runs the event loop until `done` holds (looked at least every 10 ms) or the time runs out.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QTimer tick;
    tick.start(10);
    const BenchClock::time_point start = BenchClock::now();
    while (!done()) {
        if (msSince(start) > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Whether the program's window is at rest: no navigation under way and no screen sliding in or out.
inline bool windowAtRest(AppShell& shell) {
    AppRouter* router = shell.router();
    QQuickItem* stack = findShown(shell.window()->contentItem(), QStringLiteral("routerView"));
    return router && !router->isNavigating() && stack && !stack->property("busy").toBool();
}

// Waits for the home screen after the start; says so when it does not come.
inline bool waitForHome(AppShell& shell) {
    if (waitUntil([&] { return windowAtRest(shell) && findShown(shell.window()->contentItem(), QStringLiteral("homeScreen")); })) {
        return true;
    }
    std::fprintf(stderr, "the home screen did not show (is the bench built with QN_SUPABASE_URL?)\n");
    return false;
}

// Keeps the times at which a window swapped its frames, taken on the thread that swaps them (the
// render thread of the threaded loop): a UI thread that is held up delays the next frame.
class FrameRecorder {
public:
    // Made on the UI thread, whose processor time it reads at each frame too.
    explicit FrameRecorder(QQuickWindow* window) {
        pthread_getcpuclockid(pthread_self(), &m_uiClock);
        m_connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                timespec used{};
                clock_gettime(m_uiClock, &used);
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_frames.push_back(BenchClock::now());
                m_uiCpuMs.push_back(static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6);
            },
            Qt::DirectConnection);
    }
    ~FrameRecorder() { QObject::disconnect(m_connection); }
    FrameRecorder(const FrameRecorder&) = delete;
    FrameRecorder& operator=(const FrameRecorder&) = delete;

    // The longest wait for a frame from `start` on: from `start` to the first frame, between the
    // frames up to `end`, and from the last of them to the first frame after `end` (or to `end`).
    double longestGapMs(BenchClock::time_point start, BenchClock::time_point end) const {
        const std::vector<BenchClock::time_point> points = pointsBetween(start, end);
        double longest = 0;
        for (size_t i = 1; i < points.size(); ++i) {
            longest = std::max(longest, std::chrono::duration<double, std::milli>(points[i] - points[i - 1]).count());
        }
        return longest;
    }

    // The most processor time the UI thread used between two frames from `start` to the first
    // frame after `end`: the part of a long wait that was the UI thread's own work, not a machine
    // busy with other programs.
    double longestUiWorkMs(BenchClock::time_point start, BenchClock::time_point end) const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        double longest = 0;
        for (size_t i = 1; i < m_frames.size(); ++i) {
            if (m_frames[i] <= start) {
                continue;
            }
            longest = std::max(longest, m_uiCpuMs[i] - m_uiCpuMs[i - 1]);
            if (m_frames[i] > end) {
                break;
            }
        }
        return longest;
    }

    // The middle frame interval in the same span (what the window does when nothing holds it up).
    double medianGapMs(BenchClock::time_point start, BenchClock::time_point end) const {
        const std::vector<BenchClock::time_point> points = pointsBetween(start, end);
        std::vector<double> gaps;
        for (size_t i = 1; i < points.size(); ++i) {
            gaps.push_back(std::chrono::duration<double, std::milli>(points[i] - points[i - 1]).count());
        }
        return gaps.empty() ? 0 : median(gaps);
    }

private:
    std::vector<BenchClock::time_point> pointsBetween(BenchClock::time_point start, BenchClock::time_point end) const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<BenchClock::time_point> points{start};
        for (const BenchClock::time_point frame : m_frames) {
            if (frame <= start) {
                continue;
            }
            points.push_back(frame);
            if (frame > end) {
                return points;
            }
        }
        points.push_back(end);
        return points;
    }

    QMetaObject::Connection m_connection;
    clockid_t m_uiClock{};
    mutable std::mutex m_mutex;
    std::vector<BenchClock::time_point> m_frames;
    std::vector<double> m_uiCpuMs;
};

} // namespace qn::bench
