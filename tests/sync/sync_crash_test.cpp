// A child process edits and syncs against the FakeBackend (served from this process) and is
// killed (SIGKILL) at random points, again and again on the same database. After each kill the
// database file passes SQLite's integrity check and opens, and the next sync (run here, as the
// restarted application would) completes with nothing lost: every edit the child had committed is
// on this device and on the server, and the one under way at the kill is either wholly there or
// not at all.
//
// CI kills 20 times; scripts/sync-crash.sh runs DISABLED_LongForm with more kills and another seed.

#include "core/utils/clock.h"
#include "layer_device.h"
#include "support/fake_backend.h"

#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>

namespace qn::test {
namespace {

// What the child said it did, per link: the state after its last committed step, and the state
// the step under way at the kill would have left.
struct Expected {
    bool exists = false;
    bool deleted = false;
    QString title;

    bool operator==(const Expected&) const = default;
};

QString syncCrashTestDescribe(const std::optional<Expected>& e) {
    if (!e || !e->exists) {
        return QStringLiteral("absent");
    }
    return e->deleted ? QStringLiteral("deleted") : QStringLiteral("title=") + e->title;
}

class SyncCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = makeSystemClock();
        backend = std::make_unique<FakeBackend>(clock);
        ASSERT_TRUE(backend->listen());
        backend->addUser(kUser, kToken, kPersonal);
        backend->addTeam(kTeam, QStringLiteral("Team"), QStringLiteral("owner-2"), {kUser});
        ASSERT_TRUE(folder.isValid());
    }

    void runKills(int kills, quint32 seed);

private:
    // Runs the child until it has reported `lines` lines (plus a short random wait), then kills it.
    void runChildAndKill(int round, quint32 seed, int lines, int extraMs);
    void apply(const QString& line);
    void checkIntegrity();
    void syncAndCheck(int round);

    std::shared_ptr<Clock> clock;
    std::unique_ptr<FakeBackend> backend;
    QTemporaryDir folder;
    std::mt19937 rng;
    QHash<QString, Expected> committed;
    // The step under way at the kill: its link and the state it would have left.
    std::optional<std::pair<QString, Expected>> pending;
    QString pendingLine;
    int stepsDone = 0;
};

void SyncCrashTest::apply(const QString& line) {
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.value(0) == QStringLiteral("begin")) {
        pendingLine = line;
        pending.reset();
        const QString id = parts.value(2);
        if (parts.value(1) == QStringLiteral("save")) {
            pending = std::pair{id, Expected{true, false, parts.value(3)}};
        } else if (parts.value(1) == QStringLiteral("edit")) {
            pending = std::pair{id, Expected{true, false, parts.value(3)}};
        } else if (parts.value(1) == QStringLiteral("delete")) {
            pending = std::pair{id, Expected{true, true, committed.value(id).title}};
        }
    } else if (parts.value(0) == QStringLiteral("done")) {
        if (pending) {
            committed.insert(pending->first, pending->second);
        }
        pending.reset();
        pendingLine.clear();
        ++stepsDone;
    }
}

void SyncCrashTest::runChildAndKill(int round, quint32 seed, int lines, int extraMs) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Its log is of no use here; only the steps on standard output count.
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QStringLiteral(QN_SYNC_CRASH_CHILD),
                {folder.path(), backend->apiBase(), QString::number(round), QString::number(seed), QStringLiteral("400")});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray buffer;
    int seen = 0;
    bool finished = false;
    QDeadlineTimer guard(120000);
    // The backend answers from this thread: keep the event loop turning while the child works.
    while (seen < lines && !finished) {
        ASSERT_FALSE(guard.hasExpired()) << "the child stopped reporting";
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        buffer += child.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(buffer.left(end));
            buffer.remove(0, end + 1);
            if (line == QStringLiteral("finished")) {
                finished = true;
            }
            apply(line);
            ++seen;
        }
        ASSERT_NE(child.state(), QProcess::NotRunning) << "the child ended by itself, exit code " << child.exitCode();
    }
    QDeadlineTimer wait(extraMs);
    while (!wait.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    child.kill();
    ASSERT_TRUE(child.waitForFinished(30000));
    // Lines written before the kill still count.
    buffer += child.readAllStandardOutput();
    qsizetype end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        apply(QString::fromUtf8(buffer.left(end)));
        buffer.remove(0, end + 1);
    }
}

void SyncCrashTest::checkIntegrity() {
    sqlite3* db = nullptr;
    const QByteArray path = (folder.path() + QStringLiteral("/quorvelin.db")).toUtf8();
    // Read-write: a kill inside a transaction leaves a hot journal, which the first reader rolls back.
    ASSERT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void SyncCrashTest::syncAndCheck(int round) {
    // The restarted application: the same folder and device, a sync without faults.
    LayerDevice device(backend->apiBase(), clock, QStringLiteral("crash-device"), kUser, kToken, folder.path());
    awaitTask(device.engine().triggerSync(false), 60000);
    const SyncStatusEntity status = device.engine().currentStatus();
    ASSERT_FALSE(status.errorMessage) << status.errorMessage->toStdString();
    ASSERT_FALSE(status.syncFailedPhases) << status.syncFailedPhases->join(QLatin1Char(',')).toStdString();

    QHash<QString, Expected> local;
    for (const LinkEntry& row : awaitTask(device.db->selectRows<LinkEntry>(QStringLiteral("SELECT * FROM links")))) {
        local.insert(row.id, Expected{true, row.isDeleted, row.title});
    }
    QSet<QString> ids(committed.keyBegin(), committed.keyEnd());
    if (pending) {
        ids.insert(pending->first);
    }
    for (const QString& id : ids) {
        SCOPED_TRACE(QStringLiteral("round %1, link %2").arg(round).arg(id).toStdString());
        // What may be there: the committed state, or the one of the step under way.
        QList<std::optional<Expected>> allowed;
        allowed << (committed.contains(id) ? std::optional<Expected>(committed.value(id)) : std::nullopt);
        if (pending && pending->first == id) {
            allowed << pending->second;
        }
        const std::optional<Json> server = backend->link(id);
        const bool aliveHere = local.contains(id) && !local.value(id).deleted;
        const bool aliveThere = server && !server->value("is_deleted", false);
        EXPECT_EQ(aliveHere, aliveThere) << "this device and the server disagree";
        EXPECT_FALSE(local.contains(id) && local.value(id).deleted) << "a delete is still waiting to be sent";
        bool matched = false;
        QStringList wanted;
        for (const std::optional<Expected>& e : allowed) {
            wanted << syncCrashTestDescribe(e);
            const bool gone = !e || !e->exists || e->deleted;
            if (gone) {
                matched = matched || !aliveHere;
            } else {
                matched = matched || (aliveHere && local.value(id).title == e->title &&
                                      toQString(server->value("title", std::string())) == e->title);
            }
        }
        EXPECT_TRUE(matched) << "held " << (aliveHere ? local.value(id).title.toStdString() : "nothing")
                             << ", expected " << wanted.join(QStringLiteral(" or ")).toStdString() << "; under way: "
                             << pendingLine.toStdString();
    }
    // Once synced, the step under way at the kill is settled either way: take what is there.
    if (pending) {
        const QString id = pending->first;
        if (local.contains(id) && !local.value(id).deleted) {
            committed.insert(id, Expected{true, false, local.value(id).title});
        } else if (committed.contains(id) || local.contains(id)) {
            committed.insert(id, Expected{true, true, QString()});
        }
        pending.reset();
    }
}

void SyncCrashTest::runKills(int kills, quint32 seed) {
    rng.seed(seed);
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(QStringLiteral("round %1").arg(round).toStdString());
        // Early kills land in the start and the first sync, later ones anywhere in the edits.
        const int lines = 1 + static_cast<int>(rng() % 40);
        const int extraMs = static_cast<int>(rng() % 25);
        runChildAndKill(round, seed + static_cast<quint32>(round), lines, extraMs);
        checkIntegrity();
        syncAndCheck(round);
        if (HasFatalFailure() || HasFailure()) {
            return;
        }
    }
    std::cout << "crash test: " << kills << " kills, " << stepsDone << " steps committed, " << committed.size()
              << " links" << std::endl;
}

TEST_F(SyncCrashTest, KilledWhileEditingAndSyncingNothingIsLostOrCorrupt) { runKills(20, 424242); }

// By hand: scripts/sync-crash.sh [kills] [seed].
TEST_F(SyncCrashTest, DISABLED_LongForm) {
    const int kills = qEnvironmentVariableIsSet("QN_CRASH_KILLS") ? qEnvironmentVariableIntValue("QN_CRASH_KILLS") : 100;
    const quint32 seed = qEnvironmentVariableIsSet("QN_CRASH_SEED")
                             ? static_cast<quint32>(qEnvironmentVariableIntValue("QN_CRASH_SEED"))
                             : 1;
    runKills(kills, seed);
}

} // namespace
} // namespace qn::test
