#pragma once

// A watch query: runs its query on the database worker when created and again whenever a table it
// reads is reported changed, and hands each new result to the UI thread (the thread that created it).
// Changes that arrive while a run is in flight fold into one more run. Once its holder lets it go
// (WatchPtr) it stops at once: no further run starts, a run still queued on the worker is skipped
// and nothing more is delivered, although the object itself is deleted only later.

#include "database/db_connection.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorosignal.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppDatabase;

class WatchBase : public QObject {
    Q_OBJECT
public:
    ~WatchBase() override;

    const QSet<QString>& tables() const { return m_tables; }
    bool hasResult() const { return m_hasResult; }
    // The failure of the latest run, if it failed.
    std::exception_ptr error() const { return m_error; }
    // Number of completed runs (results and failures).
    int runCount() const { return m_runCount; }
    // Whether the holder has let the watch go (see release()).
    bool isReleased() const { return m_released; }

signals:
    // A run finished with a new result (also when it equals the previous one).
    void updated();
    // A run failed; error() tells why. The watch keeps listening.
    void failed();
    // Any run finished (after updated() or failed()).
    void runFinished();

protected:
    WatchBase(AppDatabase* database, QSet<QString> tables);

    // Starts the first run; called by the factory once the object is complete.
    void start();
    // Runs job on the worker; done(error) is called on this object's thread, unless it is gone.
    void submitQuery(std::function<void(db::DbConnection&)> job, std::function<void(std::exception_ptr)> done);
    virtual void runQuery() = 0;
    void finishRun(std::exception_ptr error);
    // A run that ended after the release: it delivers nothing.
    void abandonRun();

private:
    void onTablesChanged(const QSet<QString>& tables);
    void requestRun();
    // The holder let the watch go (UI thread): stop listening, let a queued run skip its query, and
    // delete the object once control is back in the event loop. Until then it is inert: a holder
    // that is gone must not keep the worker busy with runs nobody receives (a view that switches
    // lists releases one watch per switch).
    void release();

    QPointer<AppDatabase> m_database;
    QSet<QString> m_tables;
    // Read by the worker before it starts a queued run.
    std::shared_ptr<std::atomic<bool>> m_releasedFlag = std::make_shared<std::atomic<bool>>(false);
    bool m_released = false;
    bool m_running = false;
    bool m_dirty = false;
    bool m_hasResult = false;
    int m_runCount = 0;
    std::exception_ptr m_error;

    friend class AppDatabase;
};

template <typename T>
class Watch : public WatchBase {
public:
    using Query = std::function<T(db::DbConnection&)>;

    // The latest result; only valid once hasResult().
    const T& result() const { return *m_latest; }
    // The latest result, shared (null before the first one). Each run makes a new result object and
    // never changes one handed out, so a holder can keep it as long as it likes without copying.
    const std::shared_ptr<const T>& latest() const { return m_latest; }

    // Calls onResult with every new result (and onError with every failure) on context's thread.
    // When a result is already there, onResult is called with it right away.
    QMetaObject::Connection subscribe(QObject* context, std::function<void(const T&)> onResult,
                                      std::function<void(std::exception_ptr)> onError = {}) {
        if (onError) {
            QObject::connect(this, &WatchBase::failed, context, [this, onError] { onError(error()); });
        }
        auto connection = QObject::connect(this, &WatchBase::updated, context, [this, onResult] { onResult(*m_latest); });
        if (m_latest) {
            onResult(*m_latest);
        }
        return connection;
    }

    // The current result, or the next one when none has arrived yet; rethrows a failed run.
    // Answers a copy of the result the watch keeps; firstShared() answers it without copying.
    QCoro::Task<T> first() {
        std::shared_ptr<const T> shared = co_await firstShared();
        T copy = *shared;
        co_return copy;
    }

    // As first(), sharing the watch's own result instead of copying it.
    QCoro::Task<std::shared_ptr<const T>> firstShared() {
        if (!m_latest) {
            std::shared_ptr<const T> next = co_await nextShared();
            co_return next;
        }
        std::shared_ptr<const T> current = m_latest;
        co_return current;
    }

    // Waits for the next run to finish and answers its result; rethrows its failure.
    QCoro::Task<T> next() {
        std::shared_ptr<const T> shared = co_await nextShared();
        T copy = *shared;
        co_return copy;
    }

    // As next(), sharing the watch's own result instead of copying it.
    QCoro::Task<std::shared_ptr<const T>> nextShared() {
        QPointer<Watch> self(this);
        const int before = runCount();
        while (self && !self->isReleased() && self->runCount() == before) {
            auto anyRun = qCoro(static_cast<WatchBase*>(this), &WatchBase::runFinished);
            co_await std::move(anyRun);
        }
        if (!self) {
            throw DatabaseException(QStringLiteral("Watch query was destroyed"));
        }
        if (self->isReleased()) {
            throw DatabaseException(QStringLiteral("Watch query was released"));
        }
        if (error()) {
            std::rethrow_exception(error());
        }
        // A local first: QCoro's co_return moves from an lvalue, which would empty the held pointer.
        std::shared_ptr<const T> current = m_latest;
        co_return current;
    }

private:
    Watch(AppDatabase* database, QSet<QString> tables, Query query)
        : WatchBase(database, std::move(tables)), m_query(std::move(query)) {}

    void runQuery() override {
        // The worker builds the result in place; the UI thread only takes over the pointer.
        auto slot = std::make_shared<std::shared_ptr<const T>>();
        auto query = m_query;
        submitQuery([slot, query](db::DbConnection& c) { *slot = std::make_shared<const T>(query(c)); },
                    [this, slot](std::exception_ptr error) {
                        if (!error) {
                            m_latest = std::move(*slot);
                        }
                        finishRun(error);
                    });
    }

    Query m_query;
    std::shared_ptr<const T> m_latest;

    friend class AppDatabase;
};

template <typename T>
using WatchPtr = std::shared_ptr<Watch<T>>;

} // namespace qn
