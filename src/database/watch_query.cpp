#include "database/watch_query.h"

#include "database/app_database.h"

#include <QFutureWatcher>

namespace qn {

WatchBase::WatchBase(AppDatabase* database, QSet<QString> tables)
    : m_database(database), m_tables(std::move(tables)) {
    connect(database, &AppDatabase::tablesChanged, this, &WatchBase::onTablesChanged);
}

WatchBase::~WatchBase() = default;

void WatchBase::start() { requestRun(); }

void WatchBase::release() {
    m_released = true;
    m_releasedFlag->store(true);
    m_dirty = false;
    if (m_database) {
        disconnect(m_database, &AppDatabase::tablesChanged, this, &WatchBase::onTablesChanged);
    }
    deleteLater();
}

void WatchBase::onTablesChanged(const QSet<QString>& tables) {
    if (!m_released && m_tables.intersects(tables)) {
        requestRun();
    }
}

void WatchBase::requestRun() {
    if (m_released) {
        return;
    }
    if (m_running) {
        m_dirty = true;
        return;
    }
    m_running = true;
    runQuery();
}

void WatchBase::submitQuery(std::function<void(db::DbConnection&)> job, std::function<void(std::exception_ptr)> done) {
    if (!m_database || m_database->isClosed()) {
        auto error = std::make_exception_ptr(DatabaseException(QStringLiteral("Database is closed")));
        QMetaObject::invokeMethod(
            this,
            [this, done, error] {
                if (m_released) {
                    abandonRun();
                    return;
                }
                done(error);
            },
            Qt::QueuedConnection);
        return;
    }
    auto state = std::make_shared<AppDatabase::JobState>();
    std::function<void(db::DbConnection&)> unlessReleased = [released = m_releasedFlag,
                                                             job = std::move(job)](db::DbConnection& c) {
        if (!released->load()) {
            job(c);
        }
    };
    QFuture<void> future = m_database->submit(std::move(unlessReleased), state);
    // The watcher is a child: when the watch goes, no result is delivered to it.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, state, done] {
        watcher->deleteLater();
        if (m_released) {
            abandonRun();
            return;
        }
        std::exception_ptr error = state->error;
        if (!error && !state->ran) {
            error = std::make_exception_ptr(DatabaseException(QStringLiteral("Database is closed")));
        }
        done(error);
    });
    watcher->setFuture(future);
}

void WatchBase::abandonRun() {
    // Nothing is delivered any more, but a coroutine still waiting for a run wakes and is told.
    m_running = false;
    emit runFinished();
}

void WatchBase::finishRun(std::exception_ptr error) {
    m_running = false;
    ++m_runCount;
    m_error = error;
    if (error) {
        emit failed();
    } else {
        m_hasResult = true;
        emit updated();
    }
    emit runFinished();
    if (m_dirty) {
        m_dirty = false;
        requestRun();
    }
}

} // namespace qn
