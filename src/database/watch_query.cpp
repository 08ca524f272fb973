#include "database/watch_query.h"

#include "database/app_database.h"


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
    // The run's job is handed back to this object's thread; when the watch is gone by then, nothing
    // is delivered to it.
    struct WatchJob final : AppDatabase::Job {
        QPointer<WatchBase> watch;
        std::shared_ptr<std::atomic<bool>> released;
        std::function<void(db::DbConnection&)> query;
        std::function<void(std::exception_ptr)> done;

        void work(db::DbConnection& c) override {
            if (!released->load()) {
                query(c);
            }
        }
        void complete() override {
            std::unique_ptr<WatchJob> self(this);
            if (!watch) {
                return;
            }
            if (watch->m_released) {
                watch->abandonRun();
                return;
            }
            std::exception_ptr failure = error;
            if (!failure && !ran) {
                failure = std::make_exception_ptr(DatabaseException(QStringLiteral("Database is closed")));
            }
            done(failure);
        }
    };
    auto* run = new WatchJob;
    run->watch = this;
    run->released = m_releasedFlag;
    run->query = std::move(job);
    run->done = std::move(done);
    if (!m_database->enqueue(run)) {
        run->complete();
    }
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
