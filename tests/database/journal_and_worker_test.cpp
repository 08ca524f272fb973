// The file's journal (a write-ahead log beside the database, synced at every commit, and the switch
// of a file made with a rollback journal), and how calls travel to the worker and back.

#include "db_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <future>
#include <vector>

using namespace qn;
using namespace qn::test;

namespace {

QVariant journalAndWorkerTestScalar(AppDatabase& db, const QString& sql, SqlArgs args = {}) {
    return awaitTask(db.customSelectValue(sql, std::move(args)));
}

// A plain connection of the test's own.
class PlainFile {
public:
    explicit PlainFile(const QString& path) {
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &m_db), SQLITE_OK);
    }
    ~PlainFile() { sqlite3_close(m_db); }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;

    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    QString text(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr), SQLITE_OK) << sql;
        QString out;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
};

// Copies the database file and whatever journal lies beside it into another folder, as a crash
// at this moment would leave them.
void copyAsLeft(const QString& fromFolder, const QString& toFolder) {
    for (const QString& suffix : {QString(), QStringLiteral("-journal")}) {
        const QString name = QStringLiteral("quorvelin.db") + suffix;
        if (QFile::exists(fromFolder + QLatin1Char('/') + name)) {
            ASSERT_TRUE(QFile::copy(fromFolder + QLatin1Char('/') + name, toFolder + QLatin1Char('/') + name)) << name.toStdString();
        }
    }
}

} // namespace

TEST_F(DatabaseTest, ANewFileWritesAheadToALogBesideItAndSyncsEveryCommit) {
    LinksCompanion link;
    link.id = QStringLiteral("l1");
    link.title = QStringLiteral("kept");
    await(m_db->insert(link));
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // 2: FULL, the log is synced before a commit returns.
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("PRAGMA synchronous")).toInt(), 2);
    EXPECT_TRUE(QFile::exists(dbPath() + QStringLiteral("-wal")));
    EXPECT_TRUE(QFile::exists(dbPath() + QStringLiteral("-shm")));

    // Another connection (the next run, or a reader beside this one) sees every commit.
    PlainFile other(dbPath());
    EXPECT_EQ(other.text("SELECT title FROM links WHERE id = 'l1'"), QStringLiteral("kept"));
}

// A file made with a rollback journal (by an earlier version of the program), as it was left: closed
// cleanly, or with the journal of a transaction a crash interrupted.
struct RollbackFileCase {
    const char* name;
    bool interrupted;
};

class RollbackJournalFile : public DatabaseTest, public ::testing::WithParamInterface<RollbackFileCase> {};

TEST_P(RollbackJournalFile, SwitchesToTheLogWithEveryCommittedRowAndNothingElse) {
    // The file, at the current version, in another folder first.
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    {
        AppDatabase creator(made.path(), m_clock);
        journalAndWorkerTestScalar(creator, QStringLiteral("SELECT 1"));
    }
    const QString madePath = made.filePath(QStringLiteral("quorvelin.db"));
    PlainFile plain(madePath);
    plain.exec("PRAGMA journal_mode = DELETE");
    plain.exec("INSERT INTO tags (id, user_id, name, created_at) VALUES ('t1', 'u', 'committed', 1)");
    if (GetParam().interrupted) {
        // A transaction big enough to spill pages into the file before it commits, left open.
        plain.exec("PRAGMA cache_size = 10");
        plain.exec("BEGIN");
        for (int i = 0; i < 400; ++i) {
            const QByteArray sql = QStringLiteral("INSERT INTO tags (id, user_id, name, created_at) VALUES "
                                                  "('x%1', 'u', '%2', 1)")
                                       .arg(i)
                                       .arg(QString(200, QLatin1Char('n')) + QString::number(i))
                                       .toUtf8();
            plain.exec(sql.constData());
        }
        ASSERT_TRUE(QFile::exists(madePath + QStringLiteral("-journal")));
    }
    copyAsLeft(made.path(), tempPath());
    ASSERT_EQ(QFile::exists(dbPath() + QStringLiteral("-journal")), GetParam().interrupted);

    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM tags")).toInt(), 1);
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT name FROM tags WHERE id = 't1'")).toString(), QStringLiteral("committed"));
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("PRAGMA user_version")).toInt(), AppDatabase::schemaVersion);
    EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-journal")));

    // Writes go on in the log, and the next opening finds them.
    TagsCompanion tag;
    tag.id = QStringLiteral("t2");
    tag.name = QStringLiteral("after");
    await(m_db->insert(tag));
    m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT COUNT(*) FROM tags")).toInt(), 2);
}

INSTANTIATE_TEST_SUITE_P(Journal, RollbackJournalFile,
                         ::testing::Values(RollbackFileCase{"ClosedCleanly", false},
                                           RollbackFileCase{"InterruptedTransaction", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- calls to the worker and back -------------------------------------------------------------------------

TEST_F(DatabaseTest, QueuedCallsRunAndResumeInTheOrderTheyWereMade) {
    journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT 1"));
    std::vector<int> ran;
    std::vector<int> resumed;
    std::vector<QCoro::Task<>> calls;
    auto call = [](AppDatabase* db, int n, std::vector<int>* ran, std::vector<int>* resumed) -> QCoro::Task<> {
        auto job = [n, ran](db::DbConnection&) { ran->push_back(n); };
        co_await db->run(std::move(job));
        resumed->push_back(n);
    };
    for (int n = 0; n < 300; ++n) {
        calls.push_back(call(m_db.get(), n, &ran, &resumed));
    }
    ASSERT_TRUE(pumpUntil([&] { return resumed.size() == 300; }));
    std::vector<int> inOrder(300);
    for (int n = 0; n < 300; ++n) {
        inOrder[static_cast<std::size_t>(n)] = n;
    }
    EXPECT_EQ(ran, inOrder);
    EXPECT_EQ(resumed, inOrder);
}

TEST_F(DatabaseTest, ACallFromAnotherThreadResumesThere) {
    journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT 1"));
    QThread other;
    other.start();
    QObject context;
    context.moveToThread(&other);
    std::atomic<QThread*> resumedOn{nullptr};
    std::atomic<qint64> answer{0};
    std::optional<QCoro::Task<>> running;
    auto call = [](AppDatabase* db, std::atomic<QThread*>* on, std::atomic<qint64>* out) -> QCoro::Task<> {
        const QVariant value = co_await db->customSelectValue(QStringLiteral("SELECT 41 + 1"));
        out->store(value.toLongLong());
        on->store(QThread::currentThread());
    };
    QMetaObject::invokeMethod(
        &context, [&] { running.emplace(call(m_db.get(), &resumedOn, &answer)); }, Qt::BlockingQueuedConnection);
    EXPECT_TRUE(pumpUntil([&] { return resumedOn.load() != nullptr; }));
    EXPECT_EQ(resumedOn.load(), &other);
    EXPECT_EQ(answer.load(), 42);
    QMetaObject::invokeMethod(&context, [&] { running.reset(); }, Qt::BlockingQueuedConnection);
    other.quit();
    other.wait();
}

TEST_F(DatabaseTest, CallsStillInFlightWhenTheDatabaseGoesAreAnswered) {
    journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT 1"));
    auto state = std::make_shared<detail::AwaitState<QVariant>>();
    // Queued, run by the worker, but not handed back: this thread's loop never turned.
    auto runner = detail::capture<QVariant>(m_db->customSelectValue(QStringLiteral("SELECT 7")), state);
    m_db.reset();
    ASSERT_TRUE(state->done);
    ASSERT_FALSE(state->error);
    EXPECT_EQ(state->result->toInt(), 7);
}

TEST_F(DatabaseTest, AWaitNestedInTheContinuationOfACallIsAnswered) {
    journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT 1"));
    std::optional<int> nested;
    auto outer = [](AppDatabase* db, std::optional<int>* out) -> QCoro::Task<> {
        auto empty = [](db::DbConnection&) {};
        co_await db->run(std::move(empty));
        // Resumed by the worker's hand-back: wait here, in an event loop of its own (as a fake server's
        // handler does), for another call.
        *out = awaitTask(db->customSelectValue(QStringLiteral("SELECT 5")), 5000).toInt();
    };
    auto task = outer(m_db.get(), &nested);
    ASSERT_TRUE(pumpUntil([&] { return nested.has_value(); }, 10000));
    EXPECT_EQ(*nested, 5);
}

// A large commit returns without copying its log back into the file (a second write of every page,
// synced): that waits until the worker has nothing queued.
TEST_F(DatabaseTest, ALargeCommitReturnsBeforeItsLogIsCopiedBackAndTheIdleWorkerCopiesIt) {
    journalAndWorkerTestScalar(*m_db, QStringLiteral("SELECT 1"));
    const qint64 emptySize = QFileInfo(dbPath()).size();
    std::promise<void> startCommit;
    std::promise<void> endBusy;
    std::shared_future<void> commitMayStart = startCommit.get_future().share();
    std::shared_future<void> busyMayEnd = endBusy.get_future().share();
    // The worker is held before the commit and kept busy after it, so it is never idle in between.
    auto before = [commitMayStart](db::DbConnection&) { commitMayStart.wait(); };
    auto heldBefore = m_db->run(std::move(before));
    // About 1,500 pages (with the name index), past SQLite's threshold of 1,000 for copying the log back.
    auto write = [](db::DbConnection& c) {
        c.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                                 "INSERT INTO tags (id, user_id, name, created_at) "
                                 "SELECT 'big' || i, 'u', hex(randomblob(1500)), 1 FROM n"));
    };
    auto commit = m_db->transaction(std::move(write));
    auto after = [busyMayEnd](db::DbConnection&) { busyMayEnd.wait(); };
    auto busyAfter = m_db->run(std::move(after));
    startCommit.set_value();
    await(std::move(heldBefore));
    await(std::move(commit));

    // Committed: in the log, synced; the file itself not yet written.
    EXPECT_LT(QFileInfo(dbPath()).size(), emptySize + 1024 * 1024);
    EXPECT_GT(QFileInfo(dbPath() + QStringLiteral("-wal")).size(), 4 * 1000 * 1024);

    endBusy.set_value();
    await(std::move(busyAfter));
    EXPECT_TRUE(pumpUntil([&] { return QFileInfo(dbPath()).size() > emptySize + 4 * 1000 * 1024; }));
    PlainFile other(dbPath());
    EXPECT_EQ(other.text("SELECT COUNT(*) FROM tags WHERE id LIKE 'big%'"), QStringLiteral("700"));
    EXPECT_EQ(journalAndWorkerTestScalar(*m_db, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}
