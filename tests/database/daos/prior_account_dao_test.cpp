#include "database/daos/prior_account_dao.h"
#include "database/daos/sync_meta_dao.h"

#include "dao_test_fixture.h"

#include <gtest/gtest.h>

using namespace qn;
using namespace qn::test;

namespace {

// A tag of a former account that no remaining entry uses stays when it changed here since the
// account's last pass over its workspace began, weighed by this device's clock: the cursor beside
// it is a time of the server's clock, which may run an hour either way.
struct PriorTagCase {
    const char* name;
    // The cursor, by the server's clock, from the pass's start by this device's clock.
    int cursorFromStartSeconds;
    // The tag's last change here, from the pass's start.
    int tagChangedFromStartSeconds;
    bool kept;
};

void PrintTo(const PriorTagCase& c, std::ostream* os) { *os << c.name; }

class PriorAccountTagTest : public DaoTest, public ::testing::WithParamInterface<PriorTagCase> {};

TEST_P(PriorAccountTagTest, AnUnusedTagStaysOnlyWhenChangedHereSinceTheLastPassBegan) {
    const PriorTagCase& c = GetParam();
    const QString user = QStringLiteral("user-old");
    const QString ws = QStringLiteral("ws-old");
    const QDateTime start = now();
    SyncMetaCompanion meta;
    meta.deviceId = QStringLiteral("device");
    meta.userId = user;
    meta.workspaceId = ws;
    meta.lastSyncAt = std::optional<QDateTime>(start.addSecs(c.cursorFromStartSeconds));
    meta.lastSyncStartedAt = std::optional<QDateTime>(start);
    awaitTask(db().syncMetaDao().upsertSyncMeta(meta));
    TagsCompanion tag;
    tag.id = QStringLiteral("tag");
    tag.userId = user;
    tag.workspaceId = std::optional<QString>(ws);
    tag.name = QStringLiteral("unused");
    tag.updatedAt = std::optional<QDateTime>(start.addSecs(c.tagChangedFromStartSeconds));
    awaitTask(db().insert(tag));

    awaitTask(db().priorAccountDao().clearAccountRows(user, false));

    const int left = awaitTask(db().customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags WHERE id = 'tag'"))).toInt();
    EXPECT_EQ(left, c.kept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, PriorAccountTagTest,
    ::testing::Values(
        // The server an hour ahead: a rename made here after the pass is older than the cursor.
        PriorTagCase{"ChangedHereWhileTheServerRunsAnHourAhead", 3600, 10, true},
        // The server an hour behind: a tag last pulled before the pass is newer than the cursor.
        PriorTagCase{"UnchangedWhileTheServerRunsAnHourBehind", -3600, -600, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
