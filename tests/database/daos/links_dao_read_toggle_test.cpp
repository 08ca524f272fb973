// A read toggle made here stays the user's until the server has it, whatever else happens to its
// entry here: a delete keeps it (it still goes up), a fold hands it to the surviving entry unless
// that one holds a later toggle of its own, and only removing the entry for good drops it.

#include "database/daos/links_dao.h"

#include "dao_test_fixture.h"

#include <gtest/gtest.h>

using namespace qn;
using namespace qn::test;

namespace {

const QString kToggleUser = QStringLiteral("user-t");
const QString kToggleWorkspace = QStringLiteral("ws-t");
const QString kDropped = QStringLiteral("dropped");
const QString kSurvivor = QStringLiteral("survivor");

enum class AfterToggle { DeletedHere, FoldedIntoUntoggled, FoldedIntoEarlierToggle, FoldedIntoLaterToggle, RemovedForGood };
// When the survivor's own toggle (unread) was made, against the dropped entry's (read).
enum class SurvivorToggle { None, Earlier, Later };

struct ReadToggleKeepCase {
    const char* name;
    AfterToggle after;
    SurvivorToggle survivorToggle;
    // The toggles kept afterwards: the dropped entry's, and the survivor's as "read" / "unread".
    bool droppedKeepsToggle;
    std::optional<bool> survivorToggleIsRead;
    // The survivor row shows this read state.
    bool survivorShowsRead;
    // Rows left in the toggle table (none may outlive its entry).
    int storedToggles;
};

void PrintTo(const ReadToggleKeepCase& c, std::ostream* os) { *os << c.name; }

class ReadToggleKeepTest : public DaoTest, public ::testing::WithParamInterface<ReadToggleKeepCase> {
protected:
    LinksDao& dao() { return db().linksDao(); }
};

TEST_P(ReadToggleKeepTest, TheToggleFollowsTheEntry) {
    const ReadToggleKeepCase& c = GetParam();
    insert(link(kDropped, kToggleUser, kToggleWorkspace));
    insert(link(kSurvivor, kToggleUser, kToggleWorkspace));
    const QDateTime earlier = now().addSecs(60);
    const QDateTime droppedAt = now().addSecs(120);
    const QDateTime later = now().addSecs(180);
    if (c.survivorToggle == SurvivorToggle::Earlier) {
        ASSERT_TRUE(awaitTask(dao().recordReadToggle(kSurvivor, false, earlier)));
    }
    ASSERT_TRUE(awaitTask(dao().recordReadToggle(kDropped, true, droppedAt)));
    if (c.survivorToggle == SurvivorToggle::Later) {
        ASSERT_TRUE(awaitTask(dao().recordReadToggle(kSurvivor, false, later)));
    }

    switch (c.after) {
    case AfterToggle::DeletedHere:
        ASSERT_EQ(awaitTask(dao().softDeleteLink(kDropped, kToggleUser, later)), 1);
        break;
    case AfterToggle::RemovedForGood: {
        auto remove = [](db::DbConnection& conn) { LinksDao::removeLinksForGood(conn, {kDropped}); };
        awaitTask(db().run(std::move(remove)));
        break;
    }
    default: {
        auto fold = [](db::DbConnection& conn) { LinksDao::moveReadToggle(conn, kDropped, kSurvivor); };
        awaitTask(db().run(std::move(fold)));
        break;
    }
    }

    auto read = [](db::DbConnection& conn) { return LinksDao::readTogglesByIds(conn, {kDropped, kSurvivor}); };
    const QHash<QString, LinksDao::ReadToggle> toggles = awaitTask(db().run(std::move(read)));
    if (c.droppedKeepsToggle) {
        EXPECT_EQ(toggles.value(kDropped), (LinksDao::ReadToggle{true, droppedAt})) << "the dropped entry's toggle";
    } else {
        EXPECT_FALSE(toggles.contains(kDropped)) << "the dropped entry keeps no toggle";
    }
    if (c.survivorToggleIsRead) {
        ASSERT_TRUE(toggles.contains(kSurvivor));
        EXPECT_EQ(toggles.value(kSurvivor).isRead, *c.survivorToggleIsRead);
        EXPECT_EQ(toggles.value(kSurvivor).toggledAt, *c.survivorToggleIsRead ? droppedAt : later);
    } else {
        EXPECT_FALSE(toggles.contains(kSurvivor));
    }
    EXPECT_EQ(value(QStringLiteral("SELECT is_read FROM links WHERE id = ?"), {kSurvivor}).toBool(), c.survivorShowsRead);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM link_read_toggles")).toInt(), c.storedToggles);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReadToggleKeepTest,
    ::testing::Values(
        ReadToggleKeepCase{"DeletedHere", AfterToggle::DeletedHere, SurvivorToggle::None, true, std::nullopt, false, 1},
        ReadToggleKeepCase{"FoldedIntoUntoggled", AfterToggle::FoldedIntoUntoggled, SurvivorToggle::None, false, true,
                           true, 1},
        ReadToggleKeepCase{"FoldedIntoEarlierToggle", AfterToggle::FoldedIntoEarlierToggle, SurvivorToggle::Earlier,
                           false, true, true, 1},
        ReadToggleKeepCase{"FoldedIntoLaterToggle", AfterToggle::FoldedIntoLaterToggle, SurvivorToggle::Later, false,
                           false, false, 1},
        ReadToggleKeepCase{"RemovedForGood", AfterToggle::RemovedForGood, SurvivorToggle::None, false, std::nullopt,
                           false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
