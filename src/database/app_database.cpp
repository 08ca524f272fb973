#include "database/app_database.h"

#include "database/change_keys.h"
#include "database/daos/categories_dao.h"

#include "core/utils/app_logger.h"
#include "database/migrations/schema_migrator.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <array>
#include <chrono>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QN_JOB_MEMORY_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define QN_JOB_MEMORY_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#endif
#endif
#ifndef QN_JOB_MEMORY_POISON
#define QN_JOB_MEMORY_POISON(block, size) ((void)(block), (void)(size))
#define QN_JOB_MEMORY_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace qn {

namespace {
const QString kTag = QStringLiteral("AppDatabase");
// How long the worker must have had nothing to do before it copies the log back.
constexpr std::chrono::milliseconds kQuietBeforeCheckpoint{100};

constexpr std::size_t kJobMemoryStep = 128;
constexpr std::size_t kJobMemoryLargest = 4096;
constexpr std::size_t kJobMemoryKept = std::size_t(4) << 20;

// A kept job block; the rest of it is marked unusable for AddressSanitizer while it waits, so a job
// used after its end is still reported in the test builds.
struct FreeJobBlock {
    FreeJobBlock* next;
};

// One thread's kept blocks, freed with the thread.
struct JobMemoryCache {
    std::array<FreeJobBlock*, 32> lists{};
    std::size_t keptBytes = 0;
    ~JobMemoryCache();
};

// Set once the thread's cache is gone (at the thread's end): blocks taken or given back later go
// straight to the allocator. A plain flag stays readable until the thread's storage itself goes.
thread_local bool t_jobMemoryGone = false;
thread_local JobMemoryCache t_jobMemory;

JobMemoryCache::~JobMemoryCache() {
    t_jobMemoryGone = true;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        while (FreeJobBlock* block = lists[i]) {
            lists[i] = block->next;
            QN_JOB_MEMORY_UNPOISON(block, (i + 1) * kJobMemoryStep);
            ::operator delete(block);
        }
    }
}
} // namespace

void* AppDatabase::JobMemory::take(std::size_t size) {
    static_assert(kJobMemoryLargest / kJobMemoryStep <= std::tuple_size_v<decltype(JobMemoryCache::lists)>);
    const std::size_t steps = (size + kJobMemoryStep - 1) / kJobMemoryStep;
    if (steps == 0 || steps * kJobMemoryStep > kJobMemoryLargest || t_jobMemoryGone) {
        return ::operator new(size);
    }
    const std::size_t bytes = steps * kJobMemoryStep;
    JobMemoryCache& cache = t_jobMemory;
    FreeJobBlock*& head = cache.lists[steps - 1];
    if (!head) {
        return ::operator new(bytes);
    }
    FreeJobBlock* block = head;
    QN_JOB_MEMORY_UNPOISON(block, bytes);
    head = block->next;
    cache.keptBytes -= bytes;
    return block;
}

void AppDatabase::JobMemory::giveBack(void* block, std::size_t size) noexcept {
    const std::size_t steps = (size + kJobMemoryStep - 1) / kJobMemoryStep;
    const std::size_t bytes = steps * kJobMemoryStep;
    if (steps == 0 || bytes > kJobMemoryLargest || t_jobMemoryGone || t_jobMemory.keptBytes + bytes > kJobMemoryKept) {
        ::operator delete(block);
        return;
    }
    JobMemoryCache& cache = t_jobMemory;
    auto* kept = static_cast<FreeJobBlock*>(block);
    kept->next = cache.lists[steps - 1];
    cache.lists[steps - 1] = kept;
    cache.keptBytes += bytes;
    QN_JOB_MEMORY_POISON(reinterpret_cast<char*>(kept) + sizeof(FreeJobBlock), bytes - sizeof(FreeJobBlock));
}

AppDatabase::AppDatabase(QString documentsFolder, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_folder(std::move(documentsFolder)), m_clock(requireClock(clock, "AppDatabase")),
      m_connection(std::make_unique<db::DbConnection>(m_clock)) {}

AppDatabase::~AppDatabase() {
    close();
    // Calls that finished but were not yet handed back: their callers learn the outcome now, while
    // the object still stands (no watch is told of changes any more).
    m_destroying = true;
    completeFinishedJobs();
    std::lock_guard lock(m_daoMutex);
    m_daos.clear();
}

std::unique_ptr<AppDatabase> AppDatabase::production(std::shared_ptr<Clock> clock) {
    return std::make_unique<AppDatabase>(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                         std::move(clock));
}

void AppDatabase::ensureWorker() {
    if (m_thread) {
        return;
    }
    // A plain loop over a queue rather than an event loop: queuing a call costs a lock and, only when
    // the worker sleeps, one wake-up; a burst of calls is run back to back.
    m_thread = QThread::create([this] { workerLoop(); });
    m_thread->setObjectName(QStringLiteral("AppDatabase worker"));
    m_thread->start();
}

bool AppDatabase::enqueue(Job* job) {
    ++m_submittedJobs;
    if (m_closed) {
        job->error = std::make_exception_ptr(DatabaseException(QStringLiteral("Database is closed")));
        job->ran = true;
        return false;
    }
    ensureWorker();
    job->m_caller = QThread::currentThread();
    job->m_next = nullptr;
    bool wake = false;
    {
        std::lock_guard lock(m_queueMutex);
        if (m_queueTail) {
            m_queueTail->m_next = job;
        } else {
            m_queueHead = job;
        }
        m_queueTail = job;
        if (m_workerAsleep) {
            m_workerAsleep = false;
            wake = true;
        }
    }
    if (wake) {
        m_wake.notify_one();
    }
    return true;
}

void AppDatabase::workerLoop() {
    for (;;) {
        Job* batch = nullptr;
        {
            std::unique_lock lock(m_queueMutex);
            while (!m_queueHead && !m_stopping) {
                m_workerAsleep = true;
                m_wake.wait(lock);
            }
            m_workerAsleep = false;
            if (!m_queueHead) {
                break;
            }
            // Everything queued so far, in arrival order, without taking the lock per job.
            batch = m_queueHead;
            m_queueHead = nullptr;
            m_queueTail = nullptr;
        }
        while (batch) {
            Job* next = batch->m_next;
            runOnWorker(*batch);
            handBack(batch);
            batch = next;
        }
        checkpointWhenIdle();
    }
    // The work queued before the close has run; the connection ends on its own thread.
    m_connection->close();
    // close() waits for this thread (QThread::wait) before the connection is destroyed; Qt's own
    // synchronisation is invisible to ThreadSanitizer, this lock (taken there too) is not.
    std::lock_guard lock(m_queueMutex);
}

void AppDatabase::checkpointWhenIdle() {
    const int frames = m_connection->uncheckpointedFrames();
    if (frames < kCheckpointFrames) {
        return;
    }
    // A worker that never runs dry still keeps its log bounded.
    if (frames < kMaxLogFrames) {
        // Idle is a quiet moment, not an empty queue: a caller that awaits a large write and then
        // queues its next job (a sync pass) would otherwise wait behind the copy. A job that comes
        // meanwhile runs first; the log is looked at again after it.
        std::unique_lock lock(m_queueMutex);
        m_workerAsleep = true;
        const bool woken = m_wake.wait_for(lock, kQuietBeforeCheckpoint, [this] { return m_queueHead || m_stopping; });
        m_workerAsleep = false;
        if (woken) {
            return;
        }
    }
    m_connection->checkpoint();
}

void AppDatabase::runOnWorker(Job& job) {
    try {
        ensureOpenOnWorker();
        job.work(*m_connection);
    } catch (...) {
        job.error = std::current_exception();
    }
    job.changed = m_connection->takeChangedTables();
    // The entries the job wrote, where they are known, go along with its tables (see ChangeKeys).
    if (m_changeKeys) {
        m_changeKeys->addTo(job.changed, *m_connection);
    }
    job.ran = true;
}

namespace {
const QEvent::Type kJobsFinished = static_cast<QEvent::Type>(QEvent::registerEventType());
}

void AppDatabase::handBack(Job* job) {
    QThread* caller = job->m_caller;
    if (caller != thread()) {
        // A caller on another thread: its own event loop completes the job.
        QMetaObject::invokeMethod(QAbstractEventDispatcher::instance(caller), [job] { job->complete(); },
                                  Qt::QueuedConnection);
        return;
    }
    job->m_next = nullptr;
    // The event is made and posted under the lock that event() takes before reading it: Qt's queue
    // orders the two as well, but ThreadSanitizer cannot see Qt's own synchronisation.
    std::lock_guard lock(m_finishedMutex);
    if (m_finishedTail) {
        m_finishedTail->m_next = job;
    } else {
        m_finishedHead = job;
    }
    m_finishedTail = job;
    if (!m_finishedPosted) {
        m_finishedPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kJobsFinished));
    }
}

bool AppDatabase::event(QEvent* event) {
    {
        std::lock_guard lock(m_finishedMutex);
    }
    if (event->type() == kJobsFinished) {
        completeFinishedJobs();
        return true;
    }
    return QObject::event(event);
}

void AppDatabase::completeFinishedJobs() {
    // One job at a time off the shared list, and a new event asked for as soon as the list is empty:
    // a completion that spins an event loop of its own (a nested wait) finds the rest still in order
    // and is woken for jobs that finish meanwhile.
    for (;;) {
        Job* job = nullptr;
        {
            std::lock_guard lock(m_finishedMutex);
            job = m_finishedHead;
            if (!job) {
                m_finishedTail = nullptr;
                m_finishedPosted = false;
                return;
            }
            m_finishedHead = job->m_next;
            if (!m_finishedHead) {
                m_finishedTail = nullptr;
                m_finishedPosted = false;
            }
        }
        // May end the job's owner (a coroutine that runs to its end).
        job->complete();
    }
}

void AppDatabase::finishJob(Job& job) {
    if (!job.changed.isEmpty()) {
        // Taken, not copied: the delivery takes the entries' keys out of the set.
        QSet<QString> tables = std::move(job.changed);
        const ChangeKeys::Delivery keys(tables);
        notifyTablesChanged(tables);
    }
    if (job.error) {
        std::rethrow_exception(job.error);
    }
    if (!job.ran) {
        throw DatabaseException(QStringLiteral("Database is closed"));
    }
}

void AppDatabase::notifyTablesChanged(const QSet<QString>& tables) {
    if (!m_destroying) {
        emit tablesChanged(tables);
    }
}

void AppDatabase::ensureOpenOnWorker() {
    if (m_openAttempted) {
        if (m_openError) {
            std::rethrow_exception(m_openError);
        }
        return;
    }
    m_openAttempted = true;
    try {
        if (m_folder.isEmpty()) {
            throw StorageException(QStringLiteral("Could not resolve the application documents folder"));
        }
        const QString path = QDir(m_folder).filePath(QString::fromLatin1(kFileName));
        AppLogger::log(QStringLiteral("Opening database at: ") + path, kTag);
        if (!QDir().mkpath(m_folder)) {
            throw StorageException(QStringLiteral("Could not create the folder ") + m_folder);
        }
        m_connection->open(path);
        // A write-ahead log beside the file ("-wal", "-shm"): a commit appends its pages and syncs
        // that log once, where a rollback journal is created, synced, the file written and synced
        // and the journal removed again. With synchronous=FULL every commit is synced before it
        // returns, so a power failure loses no committed transaction. The mode stays with the file,
        // so a file made with a rollback journal switches at its first opening here (after SQLite
        // has rolled back any journal a crash left behind); where the log cannot be used (no shared
        // memory), the file keeps its rollback journal, synced the same way.
        m_connection->execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        m_connection->execute(QStringLiteral("PRAGMA synchronous = FULL"));
        // The log goes back into the file when the worker has run dry (see checkpointWhenIdle), not
        // inside a commit that a caller awaits.
        m_connection->deferCheckpoints();
        AppLogger::log(QStringLiteral("Database connection established"), kTag);
        db::SchemaMigrator(*m_connection).migrate(schemaVersion);
        // The lists follow single entries by their ids: a row of links, or one of its tag assignments.
        ChangeKeys& keys = dao<ChangeKeys>();
        keys.follow(*m_connection, QStringLiteral("links"), QStringLiteral("id"), QStringLiteral("links"));
        keys.follow(*m_connection, QStringLiteral("link_tags"), QStringLiteral("link_id"), QStringLiteral("links"));
        // The category list recounts the categories that entries left or entered.
        keys.follow(*m_connection, QStringLiteral("links"), QStringLiteral("category_id"),
                    QString::fromLatin1(kLinkCategoriesChangeKey));
        // Schema work reports nothing: no watch can exist before the opening has finished.
        m_connection->takeChangedTables();
        keys.clear();
        m_changeKeys = &keys;
    } catch (...) {
        m_openError = std::current_exception();
        m_connection->takeChangedTables();
        throw;
    }
}

QCoro::Task<std::vector<SqlRow>> AppDatabase::customSelect(QString sql, SqlArgs args) {
    auto job = [sql, args](db::DbConnection& c) { return c.select(sql, args); };
    return run(std::move(job));
}

QCoro::Task<std::optional<SqlRow>> AppDatabase::customSelectSingle(QString sql, SqlArgs args) {
    auto job = [sql, args](db::DbConnection& c) { return c.selectSingle(sql, args); };
    return run(std::move(job));
}

QCoro::Task<QVariant> AppDatabase::customSelectValue(QString sql, SqlArgs args) {
    auto job = [sql, args](db::DbConnection& c) { return c.selectValue(sql, args); };
    return run(std::move(job));
}

QCoro::Task<> AppDatabase::customStatement(QString sql, SqlArgs args, QSet<QString> updates) {
    auto job = [sql, args, updates](db::DbConnection& c) {
        c.execute(sql, args);
        if (!updates.isEmpty()) {
            c.markChanged(updates);
            if (sql.trimmed().left(6).toUpper() == QStringLiteral("DELETE") && updates.contains(QStringLiteral("workspaces"))) {
                c.markDeleted(QStringLiteral("workspaces"));
            }
        }
    };
    return run(std::move(job));
}

QCoro::Task<int> AppDatabase::customUpdate(QString sql, SqlArgs args, QSet<QString> updates) {
    auto job = [sql, args, updates](db::DbConnection& c) { return c.executeUpdate(sql, args, updates); };
    return run(std::move(job));
}

QCoro::Task<int> AppDatabase::deleteWhere(const db::TableInfo& table, QString where, SqlArgs args) {
    const db::TableInfo* info = &table;
    auto job = [info, where, args](db::DbConnection& c) { return c.deleteWhere(*info, where, args); };
    return run(std::move(job));
}

void AppDatabase::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (!m_thread) {
        return;
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The work queued before the close runs first, then the connection ends on its thread.
    m_thread->wait();
    {
        // The worker's last step, made visible to ThreadSanitizer (see workerLoop).
        std::lock_guard lock(m_queueMutex);
    }
    delete m_thread;
    m_thread = nullptr;
}

} // namespace qn
