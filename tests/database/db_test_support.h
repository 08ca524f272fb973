#pragma once

// Shared pieces of the database tests: a fixture with a database in a fresh folder, a fake clock and
// the captured log lines.

#include "core/utils/app_logger.h"
#include "database/app_database.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

#include <memory>

namespace qn::test {

class DatabaseTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        m_clock = std::make_shared<FakeClock>();
        m_log = std::make_unique<LogLines>();
        m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
    }
    void TearDown() override {
        m_db.reset();
        m_log.reset();
    }

    QString dbPath() const { return tempFile(QStringLiteral("quorvelin.db")); }

    template <typename T>
    T await(QCoro::Task<T> task) {
        return awaitTask(std::move(task));
    }

    // Reads a value with a plain connection of the test's own (after the database was closed).
    std::shared_ptr<FakeClock> m_clock;
    std::unique_ptr<LogLines> m_log;
    std::unique_ptr<AppDatabase> m_db;
};

} // namespace qn::test
