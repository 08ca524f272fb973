/*
 * Runs the sync bookkeeping queries against the fixture's database and checks that one row per
 * device, user and workspace gathers the results of separate writes. Each test writes through the
 * DAO, waits with awaitTask and reads the row back through row(). The three record calls own
 * different columns, so the tests give each call its own time and then look for which time landed
 * where.
 */
#include "database/daos/sync_meta_dao.h"

#include "dao_test_fixture.h"

#include <gtest/gtest.h>

using namespace qn;
using namespace qn::test;

namespace {

const QString D = QStringLiteral("device");
const QString SyncMetaDaoTestU = QStringLiteral("user");
const QString SyncMetaDaoTestW = QStringLiteral("ws");

class SyncMetaDaoTest : public DaoTest {
protected:
    SyncMetaDao& dao() { return db().syncMetaDao(); }
    // Empty when the key has no row yet. Only the workspace varies; device and user stay fixed.
    std::optional<SyncMetaData> row(const QString& workspace = SyncMetaDaoTestW) { return awaitTask(dao().getSyncMeta(D, SyncMetaDaoTestU, workspace)); }
    // An empty time becomes -1, so a column that was never written shows up as a failed comparison
    // instead of a read from an empty optional.
    static qint64 secs(const std::optional<QDateTime>& t) { return t ? t->toSecsSinceEpoch() : -1; }
};

TEST_F(SyncMetaDaoTest, RunCompletedOnANewKeyLeavesStatusNone) {
    const QDateTime t = now().addMSecs(900); // the fraction of a second is dropped
    awaitTask(dao().recordSyncRunCompleted(D, SyncMetaDaoTestU, t, SyncMetaDaoTestW));
    auto r = row();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lastSyncStatus, "none");
    EXPECT_FALSE(r->lastSyncAt.has_value());
    EXPECT_FALSE(r->lastFullSyncAt.has_value());
    // Rounding up would give one second more. The added 900 ms stay within the same second only
    // while now() is steady and its own fraction is below 100 ms.
    EXPECT_EQ(secs(r->lastSyncRunAt), now().toSecsSinceEpoch());
}

TEST_F(SyncMetaDaoTest, RecordsKeepEachOthersColumns) {
    const QDateTime run = now();
    // Ten seconds between the times let each expected value name the call that wrote it.
    const QDateTime full = now().addSecs(10);
    const QDateTime diff = now().addSecs(20);
    awaitTask(dao().recordSyncRunCompleted(D, SyncMetaDaoTestU, run, SyncMetaDaoTestW));
    awaitTask(dao().recordFullSyncSuccess(D, SyncMetaDaoTestU, full, SyncMetaDaoTestW));
    auto r = row();
    EXPECT_EQ(r->lastSyncStatus, "full");
    EXPECT_EQ(secs(r->lastSyncAt), full.toSecsSinceEpoch());
    EXPECT_EQ(secs(r->lastFullSyncAt), full.toSecsSinceEpoch());
    EXPECT_EQ(secs(r->lastSyncRunAt), run.toSecsSinceEpoch());

    awaitTask(dao().recordDifferentialSyncSuccess(D, SyncMetaDaoTestU, diff, SyncMetaDaoTestW));
    r = row();
    EXPECT_EQ(r->lastSyncStatus, "differential");
    EXPECT_EQ(secs(r->lastSyncAt), diff.toSecsSinceEpoch());
    EXPECT_EQ(secs(r->lastFullSyncAt), full.toSecsSinceEpoch());
    EXPECT_EQ(secs(r->lastSyncRunAt), run.toSecsSinceEpoch());

    // A finished run at +30 s must leave the status and lastSyncAt alone; the latter still holds
    // +20 s from the differential sync.
    awaitTask(dao().recordSyncRunCompleted(D, SyncMetaDaoTestU, now().addSecs(30), SyncMetaDaoTestW));
    r = row();
    EXPECT_EQ(r->lastSyncStatus, "differential");
    EXPECT_EQ(secs(r->lastSyncAt), diff.toSecsSinceEpoch());
}

TEST_F(SyncMetaDaoTest, DifferentialOnANewKeyLeavesFullEmptyAndWorkspacesAreIndependent) {
    awaitTask(dao().recordDifferentialSyncSuccess(D, SyncMetaDaoTestU, now(), SyncMetaDaoTestW));
    auto r = row();
    EXPECT_EQ(r->lastSyncStatus, "differential");
    EXPECT_FALSE(r->lastFullSyncAt.has_value());
    EXPECT_FALSE(row(QStringLiteral("other-ws")).has_value());
}

TEST_F(SyncMetaDaoTest, UpsertWritesCarriedValuesAndNeedsTheWholeKey) {
    SyncMetaCompanion c;
    c.deviceId = D;
    c.userId = SyncMetaDaoTestU;
    c.workspaceId = SyncMetaDaoTestW;
    c.lastSyncStatus = QStringLiteral("full");
    c.lastSyncAt = std::optional<QDateTime>(now());
    awaitTask(dao().upsertSyncMeta(c));
    // Status and lastSyncAt are left unset here, so the second upsert must keep what the first one
    // stored.
    SyncMetaCompanion change;
    change.deviceId = D;
    change.userId = SyncMetaDaoTestU;
    change.workspaceId = SyncMetaDaoTestW;
    change.lastSyncRunAt = std::optional<QDateTime>(now());
    awaitTask(dao().upsertSyncMeta(change));
    auto r = row();
    EXPECT_EQ(r->lastSyncStatus, "full");
    EXPECT_TRUE(r->lastSyncAt.has_value());
    EXPECT_TRUE(r->lastSyncRunAt.has_value());

    SyncMetaCompanion noWorkspace;
    noWorkspace.deviceId = D;
    noWorkspace.userId = SyncMetaDaoTestU;
    EXPECT_THROW(awaitTask(dao().upsertSyncMeta(noWorkspace)), db::InvalidDataException);
}

} // namespace
