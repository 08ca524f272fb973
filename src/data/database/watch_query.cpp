#include "data/database/watch_query.h"

#include "data/database/app_database.h"

#include <QFutureWatcher>

namespace qn {

WatchBase::WatchBase(AppDatabase* database, QSet<QString> tables)
    : m_database(database), m_tables(std::move(tables)) {
    connect(database, &AppDatabase::tablesChanged, this, &WatchBase::onTablesChanged);
}

WatchBase::~WatchBase() = default;

void WatchBase::start() { requestRun(); }

void WatchBase::onTablesChanged(const QSet<QString>& tables) {
    if (m_tables.intersects(tables)) {
        requestRun();
    }
}

void WatchBase::requestRun() {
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
        QMetaObject::invokeMethod(this, [done, error] { done(error); }, Qt::QueuedConnection);
        return;
    }
    auto state = std::make_shared<AppDatabase::JobState>();
    QFuture<void> future = m_database->submit(std::move(job), state);
    // The watcher is a child: when the watch goes, no result is delivered to it.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, state, done] {
        watcher->deleteLater();
        std::exception_ptr error = state->error;
        if (!error && !state->ran) {
            error = std::make_exception_ptr(DatabaseException(QStringLiteral("Database is closed")));
        }
        done(error);
    });
    watcher->setFuture(future);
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
