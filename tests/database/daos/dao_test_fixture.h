#pragma once

// A fresh database file in a temporary folder per test, on a fake clock, plus small builders.

#include "database/app_database.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qn::test {

class DaoTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
        m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
    }
    void TearDown() override {
        if (m_db) {
            m_db->close();
        }
        m_db.reset();
    }

    AppDatabase& db() { return *m_db; }
    FakeClock& clock() { return *m_clock; }
    const std::shared_ptr<FakeClock>& clockPtr() const { return m_clock; }
    QDateTime now() const { return m_clock->now(); }

    // A links row with the given id, title "T <id>", owner and workspace (absent when not given).
    static LinksCompanion link(const QString& id, const QString& userId, std::optional<QString> workspaceId = std::nullopt) {
        LinksCompanion c;
        c.id = id;
        c.title = QStringLiteral("T ") + id;
        c.userId = userId;
        c.workspaceId = workspaceId;
        return c;
    }

    void insert(LinksCompanion c) { awaitTask(db().insert(std::move(c))); }

    // Raw SQL on the worker (setting up states the access objects never write).
    void exec(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) { c.execute(sql, args); };
        awaitTask(db().run(std::move(job)));
    }
    QVariant value(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) { return c.selectValue(sql, args); };
        return awaitTask(db().run(std::move(job)));
    }

    // Counts the statements whose text contains `needle` from now on (traced on the worker).
    std::shared_ptr<std::atomic<int>> countStatements(const QString& needle) {
        auto counter = std::make_shared<std::atomic<int>>(0);
        m_traceNeedle = needle.toUtf8();
        m_traceCounter = counter;
        auto job = [this](db::DbConnection& c) {
            sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &DaoTest::onTrace, this);
        };
        awaitTask(db().run(std::move(job)));
        return counter;
    }

    // Pumps until the watch's latest result satisfies pred.
    template <typename T>
    bool waitFor(const WatchPtr<T>& watch, std::function<bool(const T&)> pred) {
        return pumpUntil([&] { return watch->latest() && pred(*watch->latest()); });
    }

private:
    static int onTrace(unsigned, void* ctx, void* stmt, void*) {
        auto* self = static_cast<DaoTest*>(ctx);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        if (sql && QByteArray(sql).contains(self->m_traceNeedle)) {
            ++*self->m_traceCounter;
        }
        return 0;
    }

    std::shared_ptr<FakeClock> m_clock;
    std::unique_ptr<AppDatabase> m_db;
    QByteArray m_traceNeedle;
    std::shared_ptr<std::atomic<int>> m_traceCounter;
};

template <typename Row>
QStringList idsOf(const std::vector<Row>& rows) {
    QStringList ids;
    for (const auto& r : rows) {
        ids << r.id;
    }
    return ids;
}

} // namespace qn::test
