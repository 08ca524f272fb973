// A process killed while it writes (SIGKILL: no destructor, no close, no checkpoint) leaves the file
// and its write-ahead log as they were; the next opening keeps every transaction whose commit had
// returned and nothing of the one that was open.

#include "db_test_support.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace qn;
using namespace qn::test;

namespace {

struct CrashCase {
    const char* name;
    const char* mode;  // "hold": killed inside an open transaction; "stream": killed between commits
    int commitsSeen;   // the kill comes once the child reported this many commits
};

class JournalCrash : public DatabaseTest, public ::testing::WithParamInterface<CrashCase> {
protected:
    // Runs the child on this test's folder until it is inside its open transaction (hold) or has
    // reported the commits the case waits for (stream), then kills it. Answers the last commit it
    // reported (-1: none).
    int runChildAndKill() {
        QProcess child;
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QStringLiteral(QN_DATABASE_CRASH_CHILD),
                    {tempPath(), QString::fromLatin1(GetParam().mode), QString::number(GetParam().commitsSeen)});
        EXPECT_TRUE(child.waitForStarted(30000));
        const bool hold = QByteArray(GetParam().mode) == "hold";
        int lastCommitted = -1;
        bool stop = false;
        QByteArray buffer;
        QDeadlineTimer guard(120000);
        auto take = [&] {
            buffer += child.readAllStandardOutput();
            qsizetype end;
            while ((end = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(end);
                buffer.remove(0, end + 1);
                if (line.startsWith("committed ")) {
                    lastCommitted = line.mid(10).toInt();
                    stop = stop || (!hold && lastCommitted + 1 >= GetParam().commitsSeen);
                } else if (line == "open") {
                    stop = true;
                }
            }
        };
        while (!stop) {
            if (guard.hasExpired() || child.state() == QProcess::NotRunning) {
                ADD_FAILURE() << "the child stopped before the kill, exit code " << child.exitCode();
                break;
            }
            child.waitForReadyRead(100);
            take();
        }
        child.kill();
        EXPECT_TRUE(child.waitForFinished(30000));
        // A commit reported between the last read and the kill still counts.
        take();
        return lastCommitted;
    }
    QVariant value(const QString& sql) { return await(m_db->customSelectValue(sql, {})); }
};

TEST_P(JournalCrash, KeepsEveryReturnedCommitAndNothingOfTheOpenTransaction) {
    m_db.reset();
    const int lastCommitted = runChildAndKill();
    ASSERT_GE(lastCommitted + 1, GetParam().commitsSeen);
    // The log the killed process wrote lies beside the file, not checkpointed into it.
    EXPECT_TRUE(QFile::exists(dbPath() + QStringLiteral("-wal")));

    m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
    EXPECT_EQ(value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tags WHERE id LIKE 'open-%'")).toInt(), 0);
    // Every commit the child saw return, and at most the one under way at the kill beyond them, in
    // the order they were made (no gap).
    const int kept = value(QStringLiteral("SELECT COUNT(*) FROM tags WHERE id LIKE 'c%'")).toInt();
    EXPECT_GE(kept, lastCommitted + 1);
    EXPECT_LE(kept, lastCommitted + 2);
    if (QByteArray(GetParam().mode) == "hold") {
        EXPECT_EQ(kept, GetParam().commitsSeen);
    }
    EXPECT_EQ(value(QStringLiteral("SELECT MAX(created_at) FROM tags WHERE id LIKE 'c%'")).toInt(), kept - 1);
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM tags WHERE id = 'c0'")).toString(), QStringLiteral("committed 0"));

    // The reopened file takes writes and keeps them across another opening.
    TagsCompanion tag;
    tag.id = QStringLiteral("after");
    tag.name = QStringLiteral("after the crash");
    await(m_db->insert(tag));
    m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM tags WHERE id = 'after'")).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kill, JournalCrash,
                         ::testing::Values(CrashCase{"InsideAnOpenTransaction", "hold", 25},
                                           CrashCase{"BetweenCommits", "stream", 40}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
