/*
 * Links QML favicon and picture views to the window's FaviconIcons. A property change or
 * componentComplete() leads to restart() or resolve(), which first publishes a settled state and
 * then, if needed, spawns a coroutine whose callback fills in the result and signals again. Each
 * request takes a new generation number that its callback captures, so only the latest request can
 * write to the view.
 */
#include "screens/components/favicon/favicon_fetcher.h"

#include "screens/components/engine_singleton.h"
#include "screens/window/app_state.h"
#include "state/components/favicon_icons.h"

#include <QFileInfo>
#include <QImageReader>
#include <QQmlEngine>

#include <functional>
#include <optional>

namespace qn {

namespace {

// Arguments come by value so the coroutine's frame owns them; references could dangle once the
// caller returns while the load is suspended. The QPointer turns null if the view is destroyed
// during the wait.
QCoro::Task<> loadFaviconInto(QPointer<FaviconFetcher> fetcher, FaviconIcons* icons, QString domain, int pixelSize,
                              std::function<void(QPointer<FaviconFetcher>, std::optional<QUrl>)> done) {
    auto result = co_await icons->load(std::move(domain), pixelSize);
    done(fetcher, std::move(result));
}

QCoro::Task<> resolveMediaInto(QPointer<MediaFileSource> source, FaviconIcons* icons, QString storedPath,
                               std::function<void(QPointer<MediaFileSource>, QString)> done) {
    const std::optional<QString> file = co_await icons->resolveMedia(std::move(storedPath));
    // Without a file the callback never runs, so the source stays unresolved rather than resolved
    // with exists false.
    if (file) {
        done(source, *file);
    }
}

} // namespace

FaviconIcons* faviconIconsOf(QQmlEngine* engine) {
    AppState* state = engineSingleton<AppState>(engine, "AppState");
    return state ? state->favicons() : nullptr;
}

CircleImageProvider::CircleImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage CircleImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // A null picture puts the Image in its error state: the view shows its fallback.
    QImage out = FaviconIcons::readCircleImage(id, requestedSize);
    if (size && !out.isNull()) {
        *size = out.size();
    }
    return out;
}

// ---- FaviconFetcher ----

FaviconFetcher::FaviconFetcher(QObject* parent) : QObject(parent) {}
FaviconFetcher::~FaviconFetcher() = default;

void FaviconFetcher::setDomain(const QString& domain) {
    if (domain == m_domain) {
        return;
    }
    m_domain = domain;
    emit requestChanged();
    restart();
}

void FaviconFetcher::setPixelSize(int size) {
    if (size == m_pixelSize) {
        return;
    }
    m_pixelSize = size;
    emit requestChanged();
    restart();
}

// Switching off also goes through restart(), which clears the shown icon and outdates a load in
// flight.
void FaviconFetcher::setActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    emit requestChanged();
    restart();
}

// QML assigns the initial properties one by one; holding restart() back until now gives one load
// with all of them instead of one per setter.
void FaviconFetcher::componentComplete() {
    m_complete = true;
    restart();
}

void FaviconFetcher::restart() {
    if (!m_complete) {
        return;
    }
    // Raised before the request is checked, so clearing the domain also outdates a running load.
    // If load 4 is waiting when the domain changes, the counter becomes 5 and the callback holding
    // 4 returns without writing.
    ++m_generation;
    // The new result is settled before it is announced: one change, never an empty source in
    // between (which would build the view's fallback only to drop it again).
    QUrl source;
    bool failed = false;
    FaviconIcons* service = nullptr;
    std::optional<QString> known;
    // An incomplete or inactive request is idle, not failed: source ends up empty and hasError
    // false.
    if (m_active && !m_domain.isEmpty() && m_pixelSize > 0) {
        service = faviconIconsOf(qmlEngine(this));
        if (!service) {
            failed = true;
        } else if ((known = service->knownIcon(m_domain, m_pixelSize))) {
            source = QUrl::fromLocalFile(*known);
        }
    }
    if (source != m_source || failed != m_failed) {
        m_source = source;
        m_failed = failed;
        emit resultChanged();
    }
    if (!service || known) {
        return;
    }
    const quint64 generation = m_generation;
    auto done = [generation](QPointer<FaviconFetcher> self, std::optional<QUrl> icon) {
        // Dropped when the view went meanwhile or asked for another icon.
        if (!self || self->m_generation != generation) {
            return;
        }
        if (icon) {
            self->m_source = *icon;
        } else {
            // The source is already empty here, because restart() cleared it before spawning this
            // load.
            self->m_failed = true;
        }
        emit self->resultChanged();
    };
    service->spawn(loadFaviconInto(QPointer<FaviconFetcher>(this), service, m_domain, m_pixelSize, std::move(done)),
                   QStringLiteral("favicon load"));
}

// ---- MediaFileSource ----

void MediaFileSource::setStoredPath(const QString& path) {
    if (path == m_storedPath) {
        return;
    }
    m_storedPath = path;
    emit storedPathChanged();
    if (m_completed) {
        resolve();
    }
}

void MediaFileSource::componentComplete() {
    m_completed = true;
    resolve();
}

void MediaFileSource::resolve() {
    const quint64 generation = ++m_generation;
    // The three result fields change together, so an unresolved source already holds the defaults
    // and needs no signal.
    if (m_resolved) {
        m_resolved = false;
        m_exists = false;
        m_source = QUrl();
        emit resolvedChanged();
    }
    if (m_storedPath.isEmpty()) {
        return;
    }
    FaviconIcons* service = faviconIconsOf(qmlEngine(this));
    if (!service) {
        return;
    }
    auto done = [generation](QPointer<MediaFileSource> self, QString file) {
        if (!self || self->m_generation != generation) {
            return;
        }
        self->m_source = QUrl::fromLocalFile(file);
        // A missing or unreadable file still counts as resolved, with exists false.
        self->m_exists = QFileInfo(file).isFile() && QImageReader(file).canRead();
        self->m_resolved = true;
        emit self->resolvedChanged();
    };
    service->spawn(resolveMediaInto(QPointer<MediaFileSource>(this), service, m_storedPath, std::move(done)),
                   QStringLiteral("media path resolve"));
}

} // namespace qn
