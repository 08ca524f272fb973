#pragma once

// AppDatabase: the application's one SQLite database ("quorvelin.db" in the documents folder).
//
// Usage (access objects and repositories; all calls from the UI thread):
//
//   // Reads: rows of a table, mapped to row records, with bound parameters.
//   std::vector<LinkEntry> rows = co_await db.selectRows<LinkEntry>(
//       QStringLiteral("SELECT * FROM links WHERE user_id = ? AND is_deleted = 0 ORDER BY created_at DESC"),
//       {userId});
//   std::optional<SqlRow> one = co_await db.customSelectSingle(sql, {id});   // fails on 2+ rows
//   QVariant count = co_await db.customSelectValue(QStringLiteral("SELECT COUNT(id) FROM links"), {});
//
//   // Writes through the table layer (validated; they report their table to the watch queries):
//   qint64 rowId = co_await db.insert(companion);                 // also InsertMode::InsertOrIgnore / InsertOrReplace
//   co_await db.upsert(companion);                                // ON CONFLICT(primary key) set given values
//   int n = co_await db.update(companion, QStringLiteral("id = ?"), {id});
//   bool changed = co_await db.replace(companion);                // by primary key; absent columns keep their values
//   int removed = co_await db.deleteWhere(LinksTable::info(), QStringLiteral("id = ?"), {id});
//   int changedRows = co_await db.customUpdate(sql, {args...}, {QStringLiteral("links")});
//
//   // Several statements all-or-nothing: the function runs on the worker inside one transaction;
//   // a throw rolls everything back and reaches the caller.
//   co_await db.transaction([linkId, ids](db::DbConnection& c) {
//       c.deleteWhere(LinkTagsTable::info(), QStringLiteral("link_id = ?"), {linkId});
//       for (const auto& id : ids) c.insert(LinkTagsCompanion::insert(linkId, id));
//   });
//   // Any worker-side function without a transaction: co_await db.run([](db::DbConnection& c) { ... });
//
//   // Watch queries: re-run on the UI thread whenever one of the named tables changes.
//   WatchPtr<std::vector<LinkEntry>> w = db.watch<std::vector<LinkEntry>>(
//       {QStringLiteral("links")},
//       [userId](db::DbConnection& c) { return c.selectRows<LinkEntry>(sql, {userId}); });
//   w->subscribe(receiver, [](const std::vector<LinkEntry>& rows) { ... });
//
// Values: SqlArgs is a QVariantList; QDateTime binds as whole Unix seconds, bool as 1/0, a null
// QVariant as NULL. Never splice values into SQL text.
//
// The access objects (LinksDao, ...) are created on first use through dao<T>() and live as long as
// the database; each access object's own source file defines its accessor, e.g.
//   LinksDao& AppDatabase::linksDao() { return dao<LinksDao>(); }
// with a constructor LinksDao(AppDatabase&).

#include "core/utils/clock.h"
#include "database/db_connection.h"
#include "database/tables.h"
#include "database/watch_query.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>

namespace qn {

class LinksDao;
class CategoriesDao;
class TagsDao;
class ApiCallLogDao;
class SyncMetaDao;
class DevicesDao;
class WorkspacesDao;
class TeamMembersDao;
class PriorAccountDao;
class ChangeKeys;

using db::InsertMode;
using db::SqlArgs;
using db::SqlRow;

class AppDatabase : public QObject {
    Q_OBJECT
public:
    static constexpr int schemaVersion = 24;
    static constexpr const char* kFileName = "quorvelin.db";

    // The database file "quorvelin.db" in documentsFolder. Nothing is opened, no worker started and
    // no file touched until the first database call.
    AppDatabase(QString documentsFolder, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~AppDatabase() override;

    // The database in the platform's application documents folder.
    static std::unique_ptr<AppDatabase> production(std::shared_ptr<Clock> clock);

    QString documentsFolder() const { return m_folder; }
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    static const std::vector<const db::TableInfo*>& allSchemaEntities() { return db::allSchemaEntities(); }

    // ---- table accessors ----------------------------------------------------------------------------
    static DevicesTable devices() { return {}; }
    static CategoriesTable categories() { return {}; }
    static LinksTable links() { return {}; }
    static TagsTable tags() { return {}; }
    static LinkTagsTable linkTags() { return {}; }
    static LinkLocaleTextsTable linkLocaleTexts() { return {}; }
    static ApiCallLogTable apiCallLog() { return {}; }
    static SyncMetaTable syncMeta() { return {}; }
    static ExtractedUrlsTable extractedUrls() { return {}; }
    static WorkspacesTable workspaces() { return {}; }
    static TeamMembersTable teamMembers() { return {}; }

    // ---- access objects (defined in their own source files) --------------------------------------
    LinksDao& linksDao();
    CategoriesDao& categoriesDao();
    TagsDao& tagsDao();
    ApiCallLogDao& apiCallLogDao();
    SyncMetaDao& syncMetaDao();
    DevicesDao& devicesDao();
    WorkspacesDao& workspacesDao();
    TeamMembersDao& teamMembersDao();
    PriorAccountDao& priorAccountDao();

    // The one instance of an access object, made on first use (Dao(AppDatabase&)).
    template <typename Dao>
    Dao& dao() {
        std::lock_guard lock(m_daoMutex);
        auto& slot = m_daos[std::type_index(typeid(Dao))];
        if (!slot) {
            slot = std::shared_ptr<void>(new Dao(*this), [](void* p) { delete static_cast<Dao*>(p); });
        }
        return *static_cast<Dao*>(slot.get());
    }

    // ---- running work on the worker ------------------------------------------------------------------
    // One unit of work for the worker: work() runs there, then complete() on the thread that queued it.
    // The database keeps no hold on a job: whoever queues one keeps it alive until complete() (a
    // coroutine keeps it in its own frame).
    class Job {
    public:
        virtual ~Job() = default;
        virtual void work(db::DbConnection& c) = 0;
        virtual void complete() = 0;

        std::exception_ptr error;
        QSet<QString> changed;
        bool ran = false;

    private:
        friend class AppDatabase;
        Job* m_next = nullptr;
        QThread* m_caller = nullptr;
    };

    // Runs fn(DbConnection&) on the worker (after the opening) and answers its result. The tables its
    // writes touched are reported to the watch queries before the caller resumes.
    template <typename Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, db::DbConnection&>> {
        using R = std::invoke_result_t<Fn&, db::DbConnection&>;
        // The job holds fn's captures (a partial row of a wide table is over a kilobyte) in a block
        // of the job memory, reused from call to call; the coroutine that awaits it holds a pointer,
        // so its own frame stays small enough for the allocator's per-thread cache.
        std::unique_ptr<ResultJob<R>> job(new RunJob<Fn, R>(std::move(fn)));
        return awaitJob<R>(std::move(job));
    }

    // fn runs on the worker inside one transaction: all-or-nothing; a throw rolls back and is rethrown.
    template <typename Fn>
    auto transaction(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, db::DbConnection&>> {
        auto wrapped = [fn = std::move(fn)](db::DbConnection& c) mutable { return c.transaction(fn); };
        return run(std::move(wrapped));
    }

    // ---- convenience forms ---------------------------------------------------------------------------
    QCoro::Task<std::vector<SqlRow>> customSelect(QString sql, SqlArgs args = {});
    // None when no row; fails when more than one row matches.
    QCoro::Task<std::optional<SqlRow>> customSelectSingle(QString sql, SqlArgs args = {});
    // First column of the first row; a null QVariant when there is no row.
    QCoro::Task<QVariant> customSelectValue(QString sql, SqlArgs args = {});
    // Runs one statement; the named tables are reported as changed.
    QCoro::Task<> customStatement(QString sql, SqlArgs args = {}, QSet<QString> updates = {});
    // Runs one statement, answers the changed-row count; the named tables are reported when rows changed.
    QCoro::Task<int> customUpdate(QString sql, SqlArgs args, QSet<QString> updates);
    QCoro::Task<int> deleteWhere(const db::TableInfo& table, QString where, SqlArgs args = {});

    template <typename Row>
    QCoro::Task<std::vector<Row>> selectRows(QString sql, SqlArgs args = {}, QString tablePrefix = {}) {
        auto job = [sql, args, tablePrefix](db::DbConnection& c) { return c.selectRows<Row>(sql, args, tablePrefix); };
        return run(std::move(job));
    }
    // None when no row; fails when more than one row matches.
    template <typename Row>
    QCoro::Task<std::optional<Row>> selectSingleRow(QString sql, SqlArgs args = {}, QString tablePrefix = {}) {
        auto job = [sql, args, tablePrefix](db::DbConnection& c) { return c.selectSingleRow<Row>(sql, args, tablePrefix); };
        return run(std::move(job));
    }

    template <typename Input>
    QCoro::Task<qint64> insert(Input input, InsertMode mode = InsertMode::Insert) {
        auto job = [input = std::move(input), mode](db::DbConnection& c) { return c.insert(input, mode); };
        return run(std::move(job));
    }
    template <typename Input>
    QCoro::Task<qint64> upsert(Input input) {
        auto job = [input = std::move(input)](db::DbConnection& c) { return c.upsert(input); };
        return run(std::move(job));
    }
    template <typename Input>
    QCoro::Task<int> update(Input input, QString where, SqlArgs whereArgs = {}) {
        auto job = [input = std::move(input), where, whereArgs](db::DbConnection& c) {
            return c.update(input, where, whereArgs);
        };
        return run(std::move(job));
    }
    template <typename Input>
    QCoro::Task<bool> replace(Input input) {
        auto job = [input = std::move(input)](db::DbConnection& c) { return c.replace(input); };
        return run(std::move(job));
    }

    // ---- watch queries -------------------------------------------------------------------------------
    // A watch over the named tables; its first run starts at once. Release it on the UI thread.
    template <typename T>
    WatchPtr<T> watch(QSet<QString> tables, std::function<T(db::DbConnection&)> query) {
        auto* w = new Watch<T>(this, std::move(tables), std::move(query));
        WatchPtr<T> ptr(w, [](Watch<T>* p) { p->release(); });
        w->start();
        return ptr;
    }

    // Reports tables as changed to every watch query (UI thread).
    void notifyTablesChanged(const QSet<QString>& tables);

    // Ends the connection and its worker; later calls fail. Called once at the end of the run.
    void close();
    bool isClosed() const { return m_closed; }
    // Jobs handed to the worker since the start, watch runs included: one per round trip (tests and
    // benchmarks count them).
    quint64 submittedJobs() const { return m_submittedJobs.load(); }

signals:
    void tablesChanged(const QSet<QString>& tables);

protected:
    bool event(QEvent* event) override;

private:
    // Blocks for queued jobs by size class (multiples of 128 bytes, up to 4 KiB), kept per thread
    // after use for the next job of the class: a burst of calls, one per row, otherwise allocates
    // and frees a block of a wide row's size per call, past the sizes the allocator serves from its
    // per-thread cache. What a thread keeps is bounded (4 MiB); larger blocks and any beyond the
    // bound go straight back to the allocator.
    struct JobMemory {
        static void* take(std::size_t size);
        static void giveBack(void* block, std::size_t size) noexcept;
    };

    // A job whose completion resumes the coroutine that queued it.
    struct CoroutineJob : Job {
        void complete() override { handle.resume(); }
        std::coroutine_handle<> handle;
    };
    template <typename R>
    struct ResultJob : CoroutineJob {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
    };
    template <typename Fn, typename R>
    struct RunJob final : ResultJob<R> {
        // The job memory hands out blocks of the allocator's default alignment only.
        static_assert(alignof(Fn) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                      alignof(ResultJob<R>) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        explicit RunJob(Fn&& f) : fn(std::move(f)) {}
        void work(db::DbConnection& c) override {
            if constexpr (std::is_void_v<R>) {
                fn(c);
            } else {
                this->result.emplace(fn(c));
            }
        }
        // Deleted through the base (virtual destructor): the block goes back with this type's size.
        static void* operator new(std::size_t size) { return JobMemory::take(size); }
        static void operator delete(void* block, std::size_t size) noexcept { JobMemory::giveBack(block, size); }

        Fn fn;
    };
    template <typename R>
    QCoro::Task<R> awaitJob(std::unique_ptr<ResultJob<R>> job) {
        co_await Queued{*this, *job};
        finishJob(*job);
        if constexpr (!std::is_void_v<R>) {
            co_return std::move(*job->result);
        }
    }
    // Queues the job and suspends the coroutine until the worker has run it; does not suspend when
    // the database is closed (the job then carries the failure).
    struct Queued {
        AppDatabase& database;
        CoroutineJob& job;
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> awaiting) {
            job.handle = awaiting;
            return database.enqueue(&job);
        }
        void await_resume() const noexcept {}
    };

    // Hands the job to the worker; false (and the job marked as failed) when the database is closed.
    bool enqueue(Job* job);
    // The worker's loop: runs queued jobs in arrival order until the database closes.
    void workerLoop();
    void runOnWorker(Job& job);
    // The worker hands a finished job back to the thread that queued it.
    void handBack(Job* job);
    // Completes the jobs handed back to this object's thread, in the order they finished.
    void completeFinishedJobs();
    // After the worker finished a job (caller's thread): reports its tables (taking them from the
    // job), rethrows its error.
    void finishJob(Job& job);
    void ensureWorker();
    // On the worker, after a run of jobs: copies the write-ahead log back once it holds kCheckpointFrames
    // (SQLite's own threshold) and no job came for a quiet moment, or once it holds kMaxLogFrames.
    void checkpointWhenIdle();
    static constexpr int kCheckpointFrames = 1000;
    static constexpr int kMaxLogFrames = 8000;
    // On the worker: opens the file and creates or upgrades it, once per run.
    void ensureOpenOnWorker();

    QString m_folder;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<db::DbConnection> m_connection;
    QThread* m_thread = nullptr;
    bool m_closed = false;
    std::atomic<quint64> m_submittedJobs{0};
    bool m_destroying = false;

    // Jobs waiting for the worker (first to last); the worker sleeps on m_wake when there are none.
    std::mutex m_queueMutex;
    std::condition_variable m_wake;
    Job* m_queueHead = nullptr;
    Job* m_queueTail = nullptr;
    bool m_workerAsleep = false;
    bool m_stopping = false;
    // Jobs the worker finished for this object's thread, and whether an event to complete them is
    // already on its way: one event wakes the thread for however many jobs finish meanwhile.
    std::mutex m_finishedMutex;
    Job* m_finishedHead = nullptr;
    Job* m_finishedTail = nullptr;
    bool m_finishedPosted = false;

    // Worker-side opening state.
    bool m_openAttempted = false;
    // Worker side: records which entries the jobs wrote, once the file is open.
    ChangeKeys* m_changeKeys = nullptr;
    std::exception_ptr m_openError;

    std::mutex m_daoMutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_daos;

    friend class WatchBase;
};

} // namespace qn
