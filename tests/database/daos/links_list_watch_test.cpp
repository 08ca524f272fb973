// The list watch that follows single entries: after the whole list, a write reports the ids it
// touched and the run reads only those entries; what is not known entry by entry reads all again.

#include "database/daos/link_list_rows.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"

#include "dao_test_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace qn;
using namespace qn::test;

namespace {

// Owner of each row here. The same id also serves as the workspace id, which is how the personal
// scope is addressed in these tests.
const QString LinksListWatchTestU = QStringLiteral("user-u");

// Builds a row without the fixture. It is a free function because the write lambdas further down
// run without a fixture object and still need complete rows to insert.
LinksCompanion listRow(const QString& id, const QString& userId, const QString& workspaceId) {
    LinksCompanion c;
    c.id = id;
    c.title = QStringLiteral("T ") + id;
    c.userId = userId;
    c.workspaceId = std::optional<QString>(workspaceId);
    return c;
}

// Takes the list by value, so the sort works on its own copy and the caller's list keeps its
// order.
QStringList sorted(QStringList ids) {
    ids.sort();
    return ids;
}

// Reduces entries to sorted ids, so a comparison does not depend on the order in which a run
// delivers them.
QStringList entryIdsOf(const std::vector<LinkEntry>& rows) {
    QStringList ids;
    for (const LinkEntry& row : rows) {
        ids << row.id;
    }
    return sorted(ids);
}

// Seeds three links and one tag, then keeps each delivered run in the order of arrival, so a test
// can count runs as well as look into them.
class LinksListWatchTest : public DaoTest {
protected:
    void SetUp() override {
        DaoTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            // mid(i, 1) picks "a", "b" and "c" for i = 0, 1 and 2. Each is created one second
            // after the one before, so the list, newest first, reads c, b, a.
            LinksCompanion c = link(QStringLiteral("abc").mid(i, 1), LinksListWatchTestU, LinksListWatchTestU);
            c.createdAt = now().addSecs(i);
            insert(std::move(c));
        }
        TagsCompanion tag;
        tag.id = QStringLiteral("t1");
        tag.userId = LinksListWatchTestU;
        tag.name = QStringLiteral("tag one");
        awaitTask(db().tagsDao().insertTag(tag));
        // Only entry a carries a tag. Tests rely on this: the whole list must show t1 on a alone,
        // and emptying link_tags must report a alone.
        awaitTask(db().tagsDao().addTagToLink(QStringLiteral("a"), QStringLiteral("t1")));
    }
    void TearDown() override {
        // The watch was made from db(), so it is released before the base fixture's teardown runs.
        watch.reset();
        DaoTest::TearDown();
    }

    // Starts the watch over the user's personal scope and waits for its whole list.
    void start() {
        LinkListSelection selection;
        selection.workspaceId = LinksListWatchTestU;
        selection.includeLegacyPersonal = true;
        selection.userId = LinksListWatchTestU;
        watch = watchLinkListRows(db(), selection);
        watch->subscribe(&context, [this](LinkListRows&& rows) { runs.push_back(std::move(rows)); });
        // Waiting here fixes the numbering: the whole list is run 1, so the run caused by a test's
        // first write is run 2.
        ASSERT_TRUE(pumpUntil([&] { return runs.size() == 1; }));
    }
    // Waits for the next run, and for everything queued meanwhile to finish.
    bool nextRun(size_t count) {
        // The count is the total since subscribing, not the number of further runs.
        const bool ran = pumpUntil([&] { return runs.size() >= count; });
        // Gives a surplus run the chance to arrive before the caller looks: the query takes its
        // turn behind earlier work, and processEvents delivers what is already posted. Callers can
        // then assert the exact number of runs.
        value(QStringLiteral("SELECT 1"));
        QCoreApplication::processEvents();
        return ran;
    }

    QObject context;
    KeyedWatchPtr<LinkListRows> watch;
    std::vector<LinkListRows> runs;
};

TEST_F(LinksListWatchTest, TheFirstRunReadsTheWholeListWithTagIds) {
    start();
    const LinkListRows& first = runs.front();
    ASSERT_TRUE(first.whole);
    ASSERT_EQ(first.rows.size(), 3u);
    EXPECT_EQ(first.rows[0].id, QStringLiteral("c"));
    EXPECT_EQ(first.rows[2].id, QStringLiteral("a"));
    EXPECT_EQ(first.rows[2].tagIds, QStringList{QStringLiteral("t1")});
    EXPECT_TRUE(first.rows[1].tagIds.isEmpty());
    EXPECT_EQ(first.rows[0].userId, LinksListWatchTestU);
    EXPECT_EQ(first.rows[0].title, QStringLiteral("T c"));
}

// One write and what the run after it must report. An id in changed but not in entries tells the
// subscriber to drop that entry from its list.
struct KeyedWriteCase {
    const char* name;
    std::function<void(AppDatabase&, const QDateTime& now)> write;
    QStringList changed;
    // Those of them still in the list.
    QStringList entries;
};

class LinksListWatchWriteTest : public LinksListWatchTest, public ::testing::WithParamInterface<KeyedWriteCase> {};

TEST_P(LinksListWatchWriteTest, AWriteOfSingleEntriesReadsOnlyThose) {
    start();
    // Counting begins after start() has done its own whole read, so zero at the end means that the
    // write caused no further one.
    const auto wholeReads = countStatements(QStringLiteral("SELECT id, user_id, workspace_id"));
    GetParam().write(db(), now());
    ASSERT_TRUE(nextRun(2));
    ASSERT_EQ(runs.size(), 2u);
    const LinkListRows& run = runs.back();
    EXPECT_FALSE(run.whole);
    // The changed ids are a set without a fixed order, so both sides are sorted before they are
    // compared.
    EXPECT_EQ(sorted(QStringList(run.changed.cbegin(), run.changed.cend())), sorted(GetParam().changed));
    EXPECT_EQ(entryIdsOf(run.entries), sorted(GetParam().entries));
    EXPECT_TRUE(run.rows.empty());
    EXPECT_EQ(wholeReads->load(), 0);
}

// Carries nothing but the flag, so an update with it leaves the other columns alone. The row to
// change is chosen by the caller's where clause.
LinksCompanion favourite() {
    LinksCompanion c;
    c.isFavorite = true;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, LinksListWatchWriteTest,
    ::testing::Values(
        KeyedWriteCase{"UpdateOfOneRow",
                       [](AppDatabase& d, const QDateTime&) {
                           awaitTask(d.update(favourite(), QStringLiteral("id = ?"), {QStringLiteral("b")}));
                       },
                       {"b"},
                       {"b"}},
        KeyedWriteCase{"Insert",
                       [](AppDatabase& d, const QDateTime&) {
                           LinksCompanion c = listRow(QStringLiteral("d"), LinksListWatchTestU, LinksListWatchTestU);
                           awaitTask(d.insert(c));
                       },
                       {"d"},
                       {"d"}},
        KeyedWriteCase{"InsertOrReplaceOfAnExistingId",
                       [](AppDatabase& d, const QDateTime&) {
                           // SQLite replaces a row by removing the old one and inserting the new
                           // one. The run must still name b once and deliver it as a present
                           // entry.
                           LinksCompanion c = listRow(QStringLiteral("b"), LinksListWatchTestU, LinksListWatchTestU);
                           c.title = QStringLiteral("Replaced");
                           awaitTask(d.insert(c, db::InsertMode::InsertOrReplace));
                       },
                       {"b"},
                       {"b"}},
        KeyedWriteCase{"SoftDeleteLeavesTheList",
                       [](AppDatabase& d, const QDateTime& now) {
                           // The row stays in the table but no longer belongs to the list, so b is
                           // reported as changed while no entry comes with it.
                           awaitTask(d.linksDao().softDeleteLink(QStringLiteral("b"), LinksListWatchTestU, now));
                       },
                       {"b"},
                       {}},
        KeyedWriteCase{"RemovalForGood",
                       [](AppDatabase& d, const QDateTime&) {
                           // Entry a is also the tagged one. The run has to name it once and
                           // deliver nothing for it.
                           auto job = [](db::DbConnection& c) {
                               LinksDao::removeLinksForGood(c, {QStringLiteral("a")});
                           };
                           awaitTask(d.transaction(std::move(job)));
                       },
                       {"a"},
                       {}},
        KeyedWriteCase{"MoveToAnotherWorkspace",
                       [](AppDatabase& d, const QDateTime&) {
                           // The call names just the table as changed, yet the run must know the
                           // row. Entry c then drops out because its workspace no longer matches
                           // the selection.
                           awaitTask(d.customUpdate(QStringLiteral("UPDATE links SET workspace_id = 'elsewhere' "
                                                                   "WHERE id = ?"),
                                                    {QStringLiteral("c")}, {QStringLiteral("links")}));
                       },
                       {"c"},
                       {}},
        KeyedWriteCase{"TagAssignment",
                       [](AppDatabase& d, const QDateTime&) {
                           // The write goes to link_tags, not to links. What must be reported is
                           // the link whose tags changed, because its tagIds are part of the
                           // entry.
                           awaitTask(d.tagsDao().addTagToLink(QStringLiteral("b"), QStringLiteral("t1")));
                       },
                       {"b"},
                       {"b"}},
        KeyedWriteCase{"DeleteWithoutWhereClauseOfTagAssignments",
                       [](AppDatabase& d, const QDateTime&) {
                           // SQLite may empty a table for such a DELETE without visiting its rows
                           // one by one. The case checks that the affected link is still known by
                           // its id; b and c had no tags and stay out.
                           awaitTask(d.customUpdate(QStringLiteral("DELETE FROM link_tags"), {},
                                                    {QStringLiteral("link_tags")}));
                       },
                       {"a"},
                       {"a"}}),
    [](const ::testing::TestParamInfo<KeyedWriteCase>& info) { return std::string(info.param.name); });

TEST_F(LinksListWatchTest, ARolledBackWriteReportsNothingAndTheNextWriteOnlyItsOwnRow) {
    start();
    auto failing = [](db::DbConnection& c) {
        c.executeUpdate(QStringLiteral("UPDATE links SET title = 'x' WHERE id = 'a'"), {}, {QStringLiteral("links")});
        throw DatabaseException(QStringLiteral("boom"));
    };
    EXPECT_THROW(awaitTask(db().transaction(std::move(failing))), DatabaseException);
    // This write is what brings run 2. Had the rolled back one been reported, there would be a
    // third run or an a among the changed ids; the two checks below rule out both.
    awaitTask(db().update(favourite(), QStringLiteral("id = ?"), {QStringLiteral("c")}));
    ASSERT_TRUE(nextRun(2));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.back().changed, QSet<QString>{QStringLiteral("c")});
}

TEST_F(LinksListWatchTest, ChangesNotKnownByEntryReadTheWholeListAgain) {
    start();
    // A change reported by table only.
    db().notifyTablesChanged({QStringLiteral("links")});
    ASSERT_TRUE(nextRun(2));
    EXPECT_TRUE(runs.back().whole);
    EXPECT_EQ(runs.back().rows.size(), 3u);

    // More entries in one write than are followed one by one.
    auto many = [](db::DbConnection& c) {
        // The bound is inclusive, so kMaxKeys + 1 rows are inserted, one above the limit. With the
        // three seeded rows this gives the total expected below.
        for (int i = 0; i <= ChangeKeys::kMaxKeys; ++i) {
            LinksCompanion row = listRow(QStringLiteral("m%1").arg(i), LinksListWatchTestU, LinksListWatchTestU);
            c.insert(row);
        }
    };
    // One transaction makes all the inserts a single write, so their ids add up against the limit
    // and arrive in one run.
    awaitTask(db().transaction(std::move(many)));
    ASSERT_TRUE(nextRun(3));
    EXPECT_TRUE(runs.back().whole);
    EXPECT_EQ(runs.back().rows.size(), 3u + ChangeKeys::kMaxKeys + 1);

    // After it, single entries again.
    awaitTask(db().update(favourite(), QStringLiteral("id = ?"), {QStringLiteral("a")}));
    ASSERT_TRUE(nextRun(4));
    EXPECT_FALSE(runs.back().whole);
    EXPECT_EQ(runs.back().changed, QSet<QString>{QStringLiteral("a")});
}

TEST_F(LinksListWatchTest, WritesDuringARunAreReadByTheNextOne) {
    LinkListSelection selection;
    selection.workspaceId = LinksListWatchTestU;
    selection.includeLegacyPersonal = true;
    selection.userId = LinksListWatchTestU;
    // start() is not used here because it would wait for the first run, and the insert has to be
    // issued while that run may still be pending.
    watch = watchLinkListRows(db(), selection);
    watch->subscribe(&context, [this](LinkListRows&& rows) { runs.push_back(std::move(rows)); });
    // Queued behind the first run: the whole list may or may not hold it, the change after it does.
    LinksCompanion d = link(QStringLiteral("d"), LinksListWatchTestU, LinksListWatchTestU);
    awaitTask(db().insert(d));
    ASSERT_TRUE(nextRun(2));
    ASSERT_TRUE(runs.front().whole);
    // The row count of the first run is left unchecked, since 3 and 4 are both right. What counts
    // is that the insert is kept for a run of its own, read by entry.
    EXPECT_FALSE(runs.back().whole);
    EXPECT_EQ(entryIdsOf(runs.back().entries), QStringList{QStringLiteral("d")});
}

} // namespace
