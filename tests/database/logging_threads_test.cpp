// The logger and the diagnostic log used from the database worker and the UI thread at the same
// time (scripts/tsan.sh runs these under ThreadSanitizer).

#include "db_test_support.h"

#include "core/diagnostics/local_dev_diag_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <set>

using namespace qn;
using namespace qn::test;

namespace {

constexpr int kLines = 400;
const QString kTag = QStringLiteral("SyncEngine");

class LoggingThreadsTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // The log's file ages are real: start at the real time so a fresh file is not expired.
        m_clock->setNow(QDateTime::currentDateTimeUtc());
        diag = std::make_shared<LocalDevDiagLog>(true, devDiagFolderIn(tempPath()), m_clock);
        std::weak_ptr<LocalDevDiagLog> weak = diag;
        AppLogger::setDiagnosticSink([weak](const LogRecord& record) {
            if (auto log = weak.lock()) {
                log->record(record);
            }
        });
        // The worker opens the database before the test's job; its lines are not the test's.
        await(m_db->customSelectValue(QStringLiteral("SELECT 1")));
    }
    void TearDown() override {
        AppLogger::setDiagnosticSink(nullptr);
        diag.reset();
        DatabaseTest::TearDown();
    }

    // A database worker job that logs kLines lines ("worker <i>") once `go` is set.
    QCoro::Task<> workerLines(std::shared_ptr<std::atomic<bool>> go, bool asErrors) {
        auto onWorker = [go, asErrors](db::DbConnection&) {
            while (!go->load()) {
                QThread::yieldCurrentThread();
            }
            for (int i = 0; i < kLines; ++i) {
                if (asErrors) {
                    AppLogger::error(QStringLiteral("worker %1").arg(i), kTag);
                } else {
                    AppLogger::log(QStringLiteral("worker %1").arg(i), kTag);
                }
            }
        };
        return m_db->run(std::move(onWorker));
    }

    // Logs kLines errors from a database worker job and kLines from this thread, both at once:
    // the worker starts when this thread does.
    void logFromBothThreads() {
        auto go = std::make_shared<std::atomic<bool>>(false);
        QCoro::Task<> worker = workerLines(go, true);
        go->store(true);
        for (int i = 0; i < kLines; ++i) {
            AppLogger::error(QStringLiteral("ui %1").arg(i), kTag);
        }
        await(std::move(worker));
        // The worker's announcement is delivered through the event loop.
        QCoreApplication::processEvents();
    }

    std::vector<DevDiagEntry> testEntries() const {
        std::vector<DevDiagEntry> out;
        for (const DevDiagEntry& entry : diag->entries()) {
            if (entry.tag == kTag) {
                out.push_back(entry);
            }
        }
        return out;
    }

    std::shared_ptr<LocalDevDiagLog> diag;
};

TEST_F(LoggingThreadsTest, EveryLineOfBothThreadsIsRecordedOnceWithItsOwnId) {
    logFromBothThreads();

    const std::vector<DevDiagEntry> entries = testEntries();
    ASSERT_EQ(entries.size(), 2u * kLines);
    std::set<qint64> ids;
    int nextWorker = 0;
    int nextUi = 0;
    for (const DevDiagEntry& entry : entries) {
        ids.insert(entry.id);
        // Each thread's lines keep their order.
        if (entry.message.startsWith(QLatin1String("worker "))) {
            EXPECT_EQ(entry.message, QStringLiteral("worker %1").arg(nextWorker++));
        } else {
            EXPECT_EQ(entry.message, QStringLiteral("ui %1").arg(nextUi++));
        }
    }
    EXPECT_EQ(ids.size(), entries.size());
    EXPECT_EQ(nextWorker, kLines);
    EXPECT_EQ(nextUi, kLines);
    EXPECT_EQ(m_log->count(QStringLiteral("ERROR: worker ")), kLines);
    EXPECT_EQ(m_log->count(QStringLiteral("ERROR: ui ")), kLines);
}

TEST_F(LoggingThreadsTest, ListenersHearOfWorkerLinesOnTheLogsThread) {
    const QThread* const ui = QThread::currentThread();
    int heard = 0;
    int elsewhere = 0;
    QObject::connect(diag.get(), &LocalDevDiagLog::changed, [&] {
        ++heard;
        if (QThread::currentThread() != ui) {
            ++elsewhere;
        }
    });
    logFromBothThreads();
    EXPECT_GE(heard, kLines + 1);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(LoggingThreadsTest, TheFileHoldsBothThreadsLinesInIdOrder) {
    await(diag->restore());
    logFromBothThreads();
    await(diag->flushed());

    QFile file(QDir(devDiagFolderIn(tempPath())).filePath(QStringLiteral("dev_diag.jsonl")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    qint64 lastId = 0;
    int lines = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const std::optional<DevDiagEntry> entry = DevDiagEntry::decode(line, lastId + 1);
        if (!entry) {
            continue;
        }
        EXPECT_GT(entry->id, lastId);
        lastId = entry->id;
        if (entry->tag == kTag) {
            ++lines;
        }
    }
    EXPECT_EQ(lines, 2 * kLines);
}

TEST_F(LoggingThreadsTest, ASinkReplacedWhileTheWorkerLogsIsNeverCalledAfterward) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto replaced = std::make_shared<std::atomic<bool>>(false);
    auto late = std::make_shared<std::atomic<int>>(0);
    AppLogger::setDiagnosticSink([calls, replaced, late](const LogRecord&) {
        ++*calls;
        if (replaced->load()) {
            ++*late;
        }
    });
    auto go = std::make_shared<std::atomic<bool>>(false);
    QCoro::Task<> worker = workerLines(go, false);
    go->store(true);
    while (calls->load() == 0) {
        QThread::yieldCurrentThread();
    }
    AppLogger::setDiagnosticSink(nullptr);
    replaced->store(true);
    await(std::move(worker));
    EXPECT_EQ(late->load(), 0);
}

} // namespace
