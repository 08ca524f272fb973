#include "database/app_database.h"

#include "core/utils/app_logger.h"
#include "database/migrations/schema_migrator.h"

#include <QDir>
#include <QPromise>
#include <QStandardPaths>

namespace qn {

namespace {
const QString kTag = QStringLiteral("AppDatabase");
}

AppDatabase::AppDatabase(QString documentsFolder, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_folder(std::move(documentsFolder)), m_clock(requireClock(clock, "AppDatabase")),
      m_connection(std::make_unique<db::DbConnection>(m_clock)) {}

AppDatabase::~AppDatabase() {
    close();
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
    m_thread = new QThread();
    m_thread->setObjectName(QStringLiteral("AppDatabase worker"));
    m_workerContext = new QObject();
    m_workerContext->moveToThread(m_thread);
    m_thread->start();
}

QFuture<void> AppDatabase::submit(std::function<void(db::DbConnection&)> job, std::shared_ptr<JobState> state) {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    ++m_submittedJobs;
    if (m_closed) {
        state->error = std::make_exception_ptr(DatabaseException(QStringLiteral("Database is closed")));
        state->ran = true;
        promise->finish();
        return future;
    }
    ensureWorker();
    db::DbConnection* connection = m_connection.get();
    auto task = [this, connection, job = std::move(job), state, promise] {
        try {
            ensureOpenOnWorker();
            job(*connection);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->changed = connection->takeChangedTables();
        state->ran = true;
        promise->finish();
    };
    QMetaObject::invokeMethod(m_workerContext, std::move(task), Qt::QueuedConnection);
    return future;
}

void AppDatabase::finishJob(const JobState& state) {
    if (!state.changed.isEmpty()) {
        notifyTablesChanged(state.changed);
    }
    if (state.error) {
        std::rethrow_exception(state.error);
    }
    if (!state.ran) {
        throw DatabaseException(QStringLiteral("Database is closed"));
    }
}

void AppDatabase::notifyTablesChanged(const QSet<QString>& tables) { emit tablesChanged(tables); }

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
        AppLogger::log(QStringLiteral("Database connection established"), kTag);
        db::SchemaMigrator(*m_connection).migrate(schemaVersion);
        // Schema work reports nothing: no watch can exist before the opening has finished.
        m_connection->takeChangedTables();
    } catch (...) {
        m_openError = std::current_exception();
        m_connection->takeChangedTables();
        throw;
    }
}

QCoro::Task<std::vector<SqlRow>> AppDatabase::customSelect(QString sql, SqlArgs args) {
    auto job = [sql, args](db::DbConnection& c) { return c.select(sql, args); };
    co_return co_await run(std::move(job));
}

QCoro::Task<std::optional<SqlRow>> AppDatabase::customSelectSingle(QString sql, SqlArgs args) {
    auto job = [sql, args](db::DbConnection& c) { return c.selectSingle(sql, args); };
    co_return co_await run(std::move(job));
}

QCoro::Task<QVariant> AppDatabase::customSelectValue(QString sql, SqlArgs args) {
    auto job = [sql, args](db::DbConnection& c) { return c.selectValue(sql, args); };
    co_return co_await run(std::move(job));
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
    co_await run(std::move(job));
}

QCoro::Task<int> AppDatabase::customUpdate(QString sql, SqlArgs args, QSet<QString> updates) {
    auto job = [sql, args, updates](db::DbConnection& c) { return c.executeUpdate(sql, args, updates); };
    co_return co_await run(std::move(job));
}

QCoro::Task<int> AppDatabase::deleteWhere(const db::TableInfo& table, QString where, SqlArgs args) {
    const db::TableInfo* info = &table;
    auto job = [info, where, args](db::DbConnection& c) { return c.deleteWhere(*info, where, args); };
    co_return co_await run(std::move(job));
}

void AppDatabase::close() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (!m_thread) {
        return;
    }
    db::DbConnection* connection = m_connection.get();
    auto closer = [connection] { connection->close(); };
    // Blocking: the work queued before the close runs first, then the connection ends on its thread.
    QMetaObject::invokeMethod(m_workerContext, std::move(closer), Qt::BlockingQueuedConnection);
    m_workerContext->deleteLater();
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_workerContext = nullptr;
}

} // namespace qn
