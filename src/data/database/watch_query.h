#pragma once

// A watch query: runs its query on the database worker when created and again whenever a table it
// reads is reported changed, and hands each new result to the UI thread (the thread that created it).
// Changes that arrive while a run is in flight fold into one more run.

#include "data/database/db_connection.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorosignal.h>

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

private:
    void onTablesChanged(const QSet<QString>& tables);
    void requestRun();

    QPointer<AppDatabase> m_database;
    QSet<QString> m_tables;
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
    const std::optional<T>& latest() const { return m_latest; }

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
    QCoro::Task<T> first() {
        if (!m_latest) {
            co_await next();
        }
        // A copy first: QCoro's co_return moves from an lvalue, which would empty the held result.
        T copy = *m_latest;
        co_return copy;
    }

    // Waits for the next run to finish and answers its result; rethrows its failure.
    QCoro::Task<T> next() {
        QPointer<Watch> self(this);
        const int before = runCount();
        while (self && self->runCount() == before) {
            auto anyRun = qCoro(static_cast<WatchBase*>(this), &WatchBase::runFinished);
            co_await std::move(anyRun);
        }
        if (!self) {
            throw DatabaseException(QStringLiteral("Watch query was destroyed"));
        }
        if (error()) {
            std::rethrow_exception(error());
        }
        T copy = *m_latest;
        co_return copy;
    }

private:
    Watch(AppDatabase* database, QSet<QString> tables, Query query)
        : WatchBase(database, std::move(tables)), m_query(std::move(query)) {}

    void runQuery() override {
        auto slot = std::make_shared<std::optional<T>>();
        auto query = m_query;
        submitQuery([slot, query](db::DbConnection& c) { slot->emplace(query(c)); },
                    [this, slot](std::exception_ptr error) {
                        if (!error) {
                            m_latest = std::move(*slot);
                        }
                        finishRun(error);
                    });
    }

    Query m_query;
    std::optional<T> m_latest;

    friend class AppDatabase;
};

template <typename T>
using WatchPtr = std::shared_ptr<Watch<T>>;

} // namespace qn
