/*
 * Exercises tag storage and the pairings between links and tags against the fixture's database:
 * listing, searching, name look-up, bulk reads, moving pairings and merging. Tests seed rows
 * through addTag, insert and addTagToLink, call the DAO, then compare ids, names or row counts.
 * Two users share one workspace, which separates rules that depend on the user from those that
 * depend on the workspace. Besides results, several tests measure how the work is done: the number
 * of statements, the database instructions used, or whether a watcher ran again. Some writes are
 * called in a static form that takes a connection, so that they can join a transaction opened by
 * the test.
 */
#include "database/daos/tags_dao.h"

#include "dao_test_fixture.h"
#include "support/tag_name_pairs.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace qn;
using namespace qn::test;

namespace {

const QString TagsDaoTestU = QStringLiteral("user-u");
const QString TagsDaoTestV = QStringLiteral("user-v");
const QString TagsDaoTestW = QStringLiteral("ws-w");

class TagsDaoTest : public DaoTest {
protected:
    TagsDao& dao() { return db().tagsDao(); }

    // An empty workspace makes what these tests call a legacy tag, and deleted stores a row that
    // is only marked as deleted. A failing insert throws out of awaitTask, which the
    // duplicate-name test relies on.
    void addTag(const QString& id, const QString& name, const QString& user, std::optional<QString> workspace,
                bool deleted = false) {
        TagsCompanion c;
        c.id = id;
        c.name = name;
        c.userId = user;
        c.workspaceId = workspace;
        c.isDeleted = deleted;
        awaitTask(dao().insertTag(c));
    }
    // Keeps the order of the query, so comparisons with the result check sorting as well as
    // content.
    static QStringList names(const std::vector<Tag>& tags) {
        QStringList out;
        for (const auto& t : tags) {
            out << t.name;
        }
        return out;
    }
};

TEST_F(TagsDaoTest, WatchAllTagsListsTheWorkspaceByByteOrderAndFollowsWrites) {
    // Inserted out of order on purpose. By bytes "B" (0x42) comes before "a" (0x61) and "b"
    // (0x62), while an order that ignores case would put "a" first. Tag 2 belongs to the other
    // user and is still listed, because the workspace decides here.
    addTag("1", "b", TagsDaoTestU, TagsDaoTestW);
    addTag("2", "B", TagsDaoTestV, TagsDaoTestW);
    addTag("3", "a", TagsDaoTestU, TagsDaoTestW);
    addTag("legacy", "legacy", TagsDaoTestU, std::nullopt);
    addTag("gone", "gone", TagsDaoTestU, TagsDaoTestW, true);
    addTag("elsewhere", "elsewhere", TagsDaoTestU, QStringLiteral("ws-other"));

    EXPECT_EQ(names(awaitTask(dao().watchAllTags(false, TagsDaoTestW)->first())), (QStringList{"B", "a", "b"}));
    // The same stream is kept for the write below: it lists four tags now and must deliver a list
    // of five once "c" is added, without being asked again.
    auto withLegacy = dao().watchAllTags(true, TagsDaoTestW);
    EXPECT_EQ(names(awaitTask(withLegacy->first())), (QStringList{"B", "a", "b", "legacy"}));
    addTag("4", "c", TagsDaoTestU, TagsDaoTestW);
    EXPECT_TRUE(waitFor<std::vector<Tag>>(withLegacy, [](const auto& tags) { return tags.size() == 5; }));
}

struct TagsDaoTestSearchCase {
    const char* name;
    const char* search;
    // Empty means no workspace limit; the search then covers the given user's tags in whatever
    // workspace they are.
    std::optional<QString> workspace;
    bool includeLegacy;
    // Names in the order the search must return them, by bytes, so capitals come before small
    // letters.
    QStringList expected;
};

class TagsSearchTest : public TagsDaoTest, public ::testing::WithParamInterface<TagsDaoTestSearchCase> {
protected:
    void SetUp() override {
        TagsDaoTest::SetUp();
        // The rows differ from one another in one respect at a time, such as user, workspace,
        // deletion or letter case, so a wrong result points to the rule that broke. "w_rk" is
        // there for the wildcard cases.
        addTag("1", "work", TagsDaoTestU, TagsDaoTestW);
        addTag("2", "Homework", TagsDaoTestU, TagsDaoTestW);
        addTag("3", "WORKSHOP", TagsDaoTestV, TagsDaoTestW);        // another user, same workspace
        addTag("4", "worker", TagsDaoTestU, std::nullopt); // legacy
        addTag("5", "workout", TagsDaoTestU, QStringLiteral("ws-other"));
        addTag("6", "workday", TagsDaoTestU, TagsDaoTestW, true);   // deleted
        addTag("7", "w_rk", TagsDaoTestU, TagsDaoTestW);
    }
};

TEST_P(TagsSearchTest, TrimmedLowerCasedContainsWithinScope) {
    const auto& p = GetParam();
    // The user is passed in each case but only narrows the result when no workspace is given:
    // "WORKSHOP" of the other user is found in the workspace cases and absent from the one without
    // a workspace.
    auto found = awaitTask(dao().searchTags(QString::fromUtf8(p.search), TagsDaoTestU, p.includeLegacy, p.workspace));
    EXPECT_EQ(names(found), p.expected);
}

// " Work " is trimmed and compared without case, so it also finds "Homework" and "WORKSHOP".
// Without a workspace the legacy "worker" is found even though includeLegacy is false, since the
// flag matters only beside a workspace. The last two cases guard the escaping of LIKE wildcards:
// an unescaped "w_r" would also match "work", and an unescaped "w%k" would match "work" and others
// instead of nothing.
INSTANTIATE_TEST_SUITE_P(
    Searches, TagsSearchTest,
    ::testing::Values(
        TagsDaoTestSearchCase{"WorkspaceAnyUser", " Work ", QStringLiteral("ws-w"), false, {"Homework", "WORKSHOP", "work"}},
        TagsDaoTestSearchCase{"WorkspaceWithLegacy", "work", QStringLiteral("ws-w"), true, {"Homework", "WORKSHOP", "work", "worker"}},
        TagsDaoTestSearchCase{"NoWorkspaceUsersTagsEverywhere", "work", std::nullopt, false, {"Homework", "work", "worker", "workout"}},
        TagsDaoTestSearchCase{"UnderscoreIsLiteral", "w_r", QStringLiteral("ws-w"), false, {"w_rk"}},
        TagsDaoTestSearchCase{"PercentIsLiteral", "w%k", QStringLiteral("ws-w"), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagsDaoTest, FindByNameIgnoresCaseAndIncludesDeletedTags) {
    addTag("sys", "Invalid-Link", TagsDaoTestU, TagsDaoTestW, true);
    addTag("theirs", "invalid-link", TagsDaoTestV, TagsDaoTestW);
    // The other user's tag has exactly the spelling asked for, yet the answer is "sys": the
    // look-up is limited to the user, ignores case and does not skip deleted rows.
    EXPECT_EQ(awaitTask(dao().findTagByName("invalid-link", TagsDaoTestU))->id, "sys");
    EXPECT_FALSE(awaitTask(dao().findTagByName("other", TagsDaoTestU)).has_value());
    addTag("dup", "invalid-link", TagsDaoTestU, QStringLiteral("ws-2"));
    // Several matches are no failure: at most one row is read.
    EXPECT_TRUE(awaitTask(dao().findTagByName("INVALID-LINK", TagsDaoTestU)).has_value());

    // Two tags of this workspace compare equal to the name, one per user, so the test only asks
    // that some tag is found and not which one.
    EXPECT_TRUE(awaitTask(dao().findTagByNameInWorkspace("INVALID-link", TagsDaoTestW)).has_value());
    EXPECT_FALSE(awaitTask(dao().findTagByNameInWorkspace("invalid-link", QStringLiteral("ws-none"))).has_value());
}

// The database compares names as the rest of the program does (tag_key: composed, then case
// folded): "café" typed with a combining accent finds the tag written with the accented letter, and
// two tags whose names only compare equal may both be stored.
TEST_F(TagsDaoTest, NamesCompareComposedAndCaseFoldedInTheDatabase) {
    addTag("composed", QStringLiteral("Caf\u00e9"), TagsDaoTestU, TagsDaoTestW);
    // The stored name has a capital and one accented letter, the wanted one a small letter and a
    // separate accent. Neither composing nor case folding alone would make them equal.
    const std::optional<Tag> found = awaitTask(dao().findTagByNameInWorkspace(QStringLiteral("cafe\u0301"), TagsDaoTestW));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, "composed");
    // The search text goes through the same key as the names, so a piece from the middle of "Café"
    // matches despite its capitals and its separate accent.
    EXPECT_EQ(names(awaitTask(dao().searchTags(QStringLiteral("AFE\u0301"), TagsDaoTestU, false, TagsDaoTestW))),
              (QStringList{QStringLiteral("Caf\u00e9")}));
    // U+212A is the Kelvin sign: composing turns it into "K" and folding turns that into "k", so
    // both keys are equal.
    EXPECT_EQ(awaitTask(db().customSelectValue(QStringLiteral("SELECT tag_key(?) = tag_key(?)"),
                                               {QStringLiteral("\u212a"), QStringLiteral("k")}))
                  .toInt(),
              1);

    // Uniqueness goes by the stored text and not by tag_key, so this insert must succeed and leave
    // two rows.
    addTag("combining", QStringLiteral("cafe\u0301"), TagsDaoTestU, TagsDaoTestW);
    EXPECT_EQ(awaitTask(db().customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags WHERE workspace_id = ?"),
                                               {TagsDaoTestW}))
                  .toInt(),
              2);
}

TEST_F(TagsDaoTest, InsertTagOfADuplicateNameInTheWorkspaceFailsWithUnique) {
    addTag("1", "Work", TagsDaoTestU, TagsDaoTestW);
    try {
        // Same name and workspace but another user: the failure shows that the user is not part of
        // the unique key.
        addTag("2", "Work", TagsDaoTestV, TagsDaoTestW);
        FAIL() << "expected a unique-key failure";
    } catch (const db::SqliteException& e) {
        EXPECT_TRUE(e.message().contains("UNIQUE"));
    }
    // Differs only in case from "Work" and is accepted; an exception here would fail the test.
    addTag("3", "work", TagsDaoTestU, TagsDaoTestW);
}

TEST_F(TagsDaoTest, PairingsAddRemoveAndTest) {
    // Neither "l" nor "t" has a row of its own in this test. Pairings are stored by id alone,
    // without the link or the tag having to exist.
    EXPECT_FALSE(awaitTask(dao().linkHasTag("l", "t")));
    awaitTask(dao().addTagToLink("l", "t"));
    // Adding the same pairing again is no error and leaves one row, as the count below shows.
    awaitTask(dao().addTagToLink("l", "t"));
    EXPECT_TRUE(awaitTask(dao().linkHasTag("l", "t")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM link_tags").toInt(), 1);
    EXPECT_EQ(awaitTask(dao().removeTagFromLink("l", "t")), 1);
    // The result is the number of rows removed, so a second removal gives 0 rather than an error.
    EXPECT_EQ(awaitTask(dao().removeTagFromLink("l", "t")), 0);
    EXPECT_FALSE(awaitTask(dao().linkHasTag("l", "t")));
}

TEST_F(TagsDaoTest, SetTagsForLinkReplacesAllOrNothing) {
    addTag("t1", "one", TagsDaoTestU, TagsDaoTestW);
    addTag("t2", "two", TagsDaoTestU, TagsDaoTestW);
    addTag("t3", "three", TagsDaoTestU, TagsDaoTestW, true);
    awaitTask(dao().addTagToLink("l", "t1"));
    // A second link with the same tag shows that replacing the tags of "l" touches no other link.
    awaitTask(dao().addTagToLink("other", "t1"));

    awaitTask(dao().setTagsForLink("l", {"t2", "t3"}));
    auto tags = awaitTask(dao().getTagsByLinkId("l"));
    QStringList ids = idsOf(tags);
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"t2", "t3"})); // deleted tags included

    // A repeated id makes the call throw, unlike a repeated addTagToLink. The earlier set t2 and
    // t3 must survive, so whatever the call had already removed or added has to be undone.
    EXPECT_THROW(awaitTask(dao().setTagsForLink("l", {"t1", "t1"})), db::SqliteException);
    ids = idsOf(awaitTask(dao().getTagsByLinkId("l")));
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"t2", "t3"}));

    // An empty list clears the link's tags.
    awaitTask(dao().setTagsForLink("l", {}));
    EXPECT_TRUE(awaitTask(dao().getTagsByLinkId("l")).empty());
    EXPECT_EQ(awaitTask(dao().getTagsByLinkId("other")).size(), 1u);
}

struct SliceCase {
    int ids;
    // Number of SQL statements expected for that many ids, at 400 ids to a statement.
    int queries;
};

class TagsSliceTest : public TagsDaoTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(TagsSliceTest, TagsByLinkIdsQueriesPerSliceOf400) {
    addTag("t1", "one", TagsDaoTestU, TagsDaoTestW);
    addTag("t2", "two", TagsDaoTestU, TagsDaoTestW);
    awaitTask(dao().addTagToLink("l0", "t1"));
    awaitTask(dao().addTagToLink("l0", "t2"));
    // With 800 ids, "l0" is the first id of the first slice and "l799" the last id of the second,
    // so losing either end of a slice is noticed. The id "l800" of the 801 case falls alone into a
    // third slice.
    awaitTask(dao().addTagToLink("l799", "t2"));
    QStringList ids;
    for (int i = 0; i < GetParam().ids; ++i) {
        ids << QStringLiteral("l%1").arg(i);
    }
    // Counting must start before the call. The text has to occur in the DAO's own SQL, so
    // rewording that query also means changing it here.
    auto queries = countStatements(QStringLiteral("WHERE link_tags.link_id IN"));
    auto map = awaitTask(dao().tagsByLinkIds(ids));
    EXPECT_EQ(queries->load(), GetParam().queries);
    // No ids means no statement and an empty map, and the checks below would not hold because "l0"
    // was never asked for.
    if (GetParam().ids == 0) {
        EXPECT_TRUE(map.isEmpty());
        return;
    }
    EXPECT_EQ(map.value("l0").size(), 2u);
    EXPECT_EQ(map.value("l799").size(), 1u);
    EXPECT_EQ(map.value("l799").front().name, "two");
    // A link without tags has no key in the map at all, rather than a key with an empty list.
    EXPECT_FALSE(map.contains("l1"));
}

INSTANTIATE_TEST_SUITE_P(Slices, TagsSliceTest,
                         ::testing::Values(SliceCase{0, 0}, SliceCase{800, 2}, SliceCase{801, 3}),
                         [](const auto& info) { return std::to_string(info.param.ids) + "ids"; });

// Many links over several slices sharing a few tags (one deleted, one without a workspace, one
// pairing to a tag that does not exist): each link gets exactly the full rows its own lookup gives.
TEST_F(TagsDaoTest, TagsByLinkIdsGivesEachLinkTheRowsOfItsOwnLookup) {
    addTag("t1", "one", TagsDaoTestU, TagsDaoTestW);
    addTag("t2", "two", TagsDaoTestV, std::nullopt);
    addTag("t3", "three", TagsDaoTestU, TagsDaoTestW, true);
    // Gives one tag values that addTag does not set, so that the comparison of whole rows notices
    // a column the bulk query leaves out.
    exec(QStringLiteral("UPDATE tags SET updated_at = 1700000000, version = 4 WHERE id = 't1'"));
    QStringList ids;
    // The divisors give overlapping sets: "l0" and "l210" get all four pairings, "l6" gets t1 and
    // t2, "l1" none. "l7" is paired only with "missing", so it has a pairing but no tag to return.
    auto pairings = [](db::DbConnection& c) {
        for (int i = 0; i < 900; ++i) {
            const QString link = QStringLiteral("l%1").arg(i);
            if (i % 2 == 0) {
                TagsDao::addTagToLink(c, link, QStringLiteral("t1"));
            }
            if (i % 3 == 0) {
                TagsDao::addTagToLink(c, link, QStringLiteral("t2"));
            }
            if (i % 5 == 0) {
                TagsDao::addTagToLink(c, link, QStringLiteral("t3"));
            }
            if (i % 7 == 0) {
                TagsDao::addTagToLink(c, link, QStringLiteral("missing"));
            }
        }
    };
    awaitTask(db().transaction(std::move(pairings)));
    // Asks in descending order, so the slices do not follow the order in which the pairings were
    // written. 900 ids make three slices of 400, 400 and 100.
    for (int i = 899; i >= 0; --i) {
        ids << QStringLiteral("l%1").arg(i);
    }
    // Takes the tags by value and sorts that copy, because the order within a link is not part of
    // what the two look-ups must agree on.
    const auto byId = [](std::vector<Tag> tags) {
        std::sort(tags.begin(), tags.end(), [](const Tag& a, const Tag& b) { return a.id < b.id; });
        return tags;
    };
    const auto map = awaitTask(dao().tagsByLinkIds(ids));
    int withTags = 0;
    for (const QString& id : ids) {
        const std::vector<Tag> own = byId(awaitTask(dao().getTagsByLinkId(id)));
        // Reached for links such as "l1" and "l7"; the bulk result must leave them out altogether.
        if (own.empty()) {
            EXPECT_FALSE(map.contains(id)) << id.toStdString();
            continue;
        }
        ++withTags;
        ASSERT_TRUE(map.contains(id)) << id.toStdString();
        EXPECT_EQ(byId(map.value(id)), own) << id.toStdString();
    }
    // Checks the other direction: the map holds no keys beyond the links that have tags.
    EXPECT_EQ(map.size(), withTags);
}

TEST_F(TagsDaoTest, TagLinkCountsCountEveryPairing) {
    awaitTask(dao().addTagToLink("l1", "t1"));
    awaitTask(dao().addTagToLink("l2", "t1"));
    awaitTask(dao().addTagToLink("l2", "t2"));
    auto counts = awaitTask(dao().getTagLinkCounts());
    EXPECT_EQ(counts.value("t1"), 2);
    EXPECT_EQ(counts.value("t2"), 1);
    // Counts come from the pairings alone, as no tag rows exist here. A tag without pairings has
    // no key, so readers of the map must treat a missing key as zero.
    EXPECT_FALSE(counts.contains("t3"));
}

TEST_F(TagsDaoTest, RemapMovesTheUsersPairingsDropsCollisionsAndNotifies) {
    insert(link("mine", TagsDaoTestU, TagsDaoTestW));
    auto deleted = link("mineDeleted", TagsDaoTestU, TagsDaoTestW);
    deleted.isDeleted = true;
    insert(deleted);
    insert(link("mineBoth", TagsDaoTestU, TagsDaoTestW));
    insert(link("theirs", TagsDaoTestV, TagsDaoTestW));
    awaitTask(dao().addTagToLink("mine", "old"));
    awaitTask(dao().addTagToLink("mineDeleted", "old"));
    awaitTask(dao().addTagToLink("mineBoth", "old"));
    // This link already has the target tag, so moving "old" would create the same pairing twice.
    // The move must drop "old" here instead of failing.
    awaitTask(dao().addTagToLink("mineBoth", "new"));
    awaitTask(dao().addTagToLink("theirs", "old"));

    // A list that reads the pairings, as the tag list with its counts does.
    std::function<qint64(db::DbConnection&)> query = [](db::DbConnection& c) {
        return c.selectValue(QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE tag_id = 'new'")).toLongLong();
    };
    auto watch = db().watch<qint64>({QStringLiteral("link_tags")}, std::move(query));
    // Only "mineBoth" has the new tag so far. Waiting for this first value before the move ensures
    // that the 3 below comes from a new run of the query.
    EXPECT_EQ(awaitTask(watch->first()), 1);

    awaitTask(dao().remapTagIdForUser(TagsDaoTestU, "old", "new"));

    // The three are "mine", "mineDeleted" and "mineBoth": links marked as deleted are moved too,
    // and the collision does not add a fourth row.
    EXPECT_TRUE(waitFor<qint64>(watch, [](qint64 n) { return n == 3; }));
    // Reads link_tags directly, because "old" and "new" have no tag rows here from which a Tag
    // could be built.
    auto tagsOf = [&](const char* linkId) {
        QStringList ids;
        for (const auto& row : awaitTask(db().customSelect(QStringLiteral("SELECT tag_id FROM link_tags WHERE link_id = ?"),
                                                           {QString::fromLatin1(linkId)}))) {
            ids << row.at(0).toString();
        }
        ids.sort();
        return ids;
    };
    EXPECT_EQ(tagsOf("mine"), QStringList{"new"});
    EXPECT_EQ(tagsOf("mineDeleted"), QStringList{"new"});
    EXPECT_EQ(tagsOf("mineBoth"), QStringList{"new"});
    // The link belongs to the other user, so its pairing stays although the tag id is the same.
    EXPECT_EQ(tagsOf("theirs"), QStringList{"old"});
}

// Moving a tag's pairings costs what its pairings cost, however many links the user has: the move
// walked every link of the user, so a sync folding thousands of tags took the tags times the links.
TEST_F(TagsDaoTest, RemapWorkDoesNotGrowWithTheUsersOtherLinks) {
    // Adds the links numbered from up to but not including to, all in one transaction. They carry
    // no tags and serve only as ballast.
    auto addLinks = [this](int from, int to) {
        auto job = [from, to](db::DbConnection& c) {
            for (int i = from; i < to; ++i) {
                c.insert(link(QStringLiteral("other-%1").arg(i), TagsDaoTestU, TagsDaoTestW));
            }
        };
        awaitTask(db().transaction(std::move(job)));
    };
    // The database's instructions (in hundreds) that moving one pairing takes.
    auto remapWork = [this](const QString& from, const QString& to) {
        insert(link(from + QStringLiteral("-link"), TagsDaoTestU, TagsDaoTestW));
        awaitTask(dao().addTagToLink(from + QStringLiteral("-link"), from));
        auto job = [from, to](db::DbConnection& c) {
            int hundreds = 0;
            sqlite3_progress_handler(
                c.handle(), 100, [](void* count) { return ++*static_cast<int*>(count), 0; }, &hundreds);
            TagsDao::remapTagIdForUser(c, TagsDaoTestU, from, to);
            // The handler holds a pointer to the local counter, so it must be removed before this
            // function returns.
            sqlite3_progress_handler(c.handle(), 0, nullptr, nullptr);
            return hundreds;
        };
        return awaitTask(db().run(std::move(job)));
    };
    addLinks(0, 2000);
    const int withSome = remapWork(QStringLiteral("a"), QStringLiteral("a2"));
    addLinks(2000, 6000);
    // Uses fresh ids, so both measurements move exactly one pairing and differ only in the number
    // of other links, 2,000 against 6,000.
    const int withMore = remapWork(QStringLiteral("b"), QStringLiteral("b2"));
    // The margin of 200 instructions absorbs small differences, such as where the count falls
    // between two calls of the handler. Walking the 4,000 added links at even one instruction each
    // would add 40 hundreds and fail.
    EXPECT_LE(withMore, withSome + 2) << withSome << " hundred instructions beside 2,000 links, " << withMore
                                      << " beside 6,000";
    // Confirms that the measured call did move the pairing; a call that did nothing would also
    // look cheap.
    EXPECT_TRUE(awaitTask(dao().linkHasTag(QStringLiteral("b-link"), QStringLiteral("b2"))));
    EXPECT_FALSE(awaitTask(dao().linkHasTag(QStringLiteral("b-link"), QStringLiteral("b"))));
}

TEST_F(TagsDaoTest, RemapWithEqualIdsRunsNoStatement) {
    awaitTask(dao().addTagToLink("l", "same"));
    // Starts after the pairing is added, so that insert is not counted.
    auto statements = countStatements(QStringLiteral("link_tags"));
    awaitTask(dao().remapTagIdForUser(TagsDaoTestU, "same", "same"));
    EXPECT_EQ(statements->load(), 0);
}

// ---- change reporting and the merge writes ------------------------------------------------------

struct TagWriteCase {
    const char* name;
    const char* table; // the table whose watchers must re-run
    std::function<void(TagsDao&)> write;
};

class TagsWriteReportTest : public TagsDaoTest, public ::testing::WithParamInterface<TagWriteCase> {};

// The watcher's query returns a constant, so the test cannot look at values and compares the
// number of runs instead. The tag, link and pairing set up first give the writes something to
// change.
TEST_P(TagsWriteReportTest, EveryWriteReRunsTheWatchersOfItsTable) {
    addTag("old", "old", TagsDaoTestU, TagsDaoTestW);
    insert(link("l", TagsDaoTestU, TagsDaoTestW));
    awaitTask(dao().addTagToLink("l", "old"));
    std::function<qint64(db::DbConnection&)> query = [](db::DbConnection&) { return qint64(0); };
    auto watch = db().watch<qint64>({QString::fromLatin1(GetParam().table)}, std::move(query));
    // The first run must be finished before the count is taken, or it could be mistaken for the
    // run caused by the write.
    awaitTask(watch->first());
    const int runs = watch->runCount();
    GetParam().write(dao());
    // The new run arrives some time after the write returns, so the test keeps pumping until it is
    // seen.
    EXPECT_TRUE(pumpUntil([&] { return watch->runCount() > runs; }));
}

// Each case names the table it must report. Deleting a tag and removing a pairing also check that
// one row was affected, so a write that missed its row fails on its own account.
INSTANTIATE_TEST_SUITE_P(
    Writes, TagsWriteReportTest,
    ::testing::Values(
        TagWriteCase{"InsertTag", "tags",
                     [](TagsDao& d) {
                         TagsCompanion c;
                         c.id = QStringLiteral("new");
                         c.name = QStringLiteral("new");
                         awaitTask(d.insertTag(c));
                     }},
        TagWriteCase{"DeleteTag", "tags", [](TagsDao& d) { EXPECT_EQ(awaitTask(d.deleteTag("old")), 1); }},
        TagWriteCase{"AddTagToLink", "link_tags", [](TagsDao& d) { awaitTask(d.addTagToLink("l", "other")); }},
        TagWriteCase{"RemoveTagFromLink", "link_tags",
                     [](TagsDao& d) { EXPECT_EQ(awaitTask(d.removeTagFromLink("l", "old")), 1); }},
        TagWriteCase{"SetTagsForLink", "link_tags", [](TagsDao& d) { awaitTask(d.setTagsForLink("l", {"other"})); }},
        TagWriteCase{"RemapTagIdForUser", "link_tags",
                     [](TagsDao& d) { awaitTask(d.remapTagIdForUser(TagsDaoTestU, "old", "other")); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagsDaoTest, DeleteTagRemovesOnlyTheTagRowEvenWhenSoftDeleted) {
    // The row is already marked as deleted, and deleteTag must still find it and remove it for
    // good.
    addTag("gone", "gone", TagsDaoTestU, TagsDaoTestW, true);
    addTag("kept", "kept", TagsDaoTestU, TagsDaoTestW);
    awaitTask(dao().addTagToLink("l", "gone"));
    EXPECT_EQ(awaitTask(dao().deleteTag("gone")), 1);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags WHERE id = 'gone'").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags WHERE id = 'kept'").toInt(), 1);
    // Pairings are the caller's to move or drop.
    EXPECT_TRUE(awaitTask(dao().linkHasTag("l", "gone")));
    // The row is gone, so a second delete affects nothing and reports 0.
    EXPECT_EQ(awaitTask(dao().deleteTag("gone")), 0);
}

// A merge of duplicate tags re-points the pairings and drops the duplicate in one transaction; a
// failure after both leaves the pairings and the duplicate as they were.
TEST_F(TagsDaoTest, MergeWritesRollBackTogetherInsideATransaction) {
    addTag("dup", "work", TagsDaoTestU, std::nullopt);
    addTag("keep", "work", TagsDaoTestU, TagsDaoTestW);
    insert(link("l", TagsDaoTestU, TagsDaoTestW));
    awaitTask(dao().addTagToLink("l", "dup"));
    // The static forms work on the connection they are given, so both writes belong to the
    // surrounding transaction. Throwing after them checks that neither is kept.
    auto failing = [](db::DbConnection& c) {
        TagsDao::remapTagIdForUser(c, TagsDaoTestU, "dup", "keep");
        TagsDao::deleteTag(c, "dup");
        throw std::runtime_error("later step failed");
    };
    // The exception reaches the caller with its own type, and the checks below read the state
    // after the rollback.
    EXPECT_THROW(awaitTask(db().transaction(std::move(failing))), std::runtime_error);
    EXPECT_TRUE(awaitTask(dao().linkHasTag("l", "dup")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags WHERE id = 'dup'").toInt(), 1);

    // The same two writes without the throw. The pairings are moved before the tag is deleted,
    // since deleteTag leaves them behind.
    auto merge = [](db::DbConnection& c) {
        TagsDao::remapTagIdForUser(c, TagsDaoTestU, "dup", "keep");
        TagsDao::deleteTag(c, "dup");
    };
    awaitTask(db().transaction(std::move(merge)));
    EXPECT_TRUE(awaitTask(dao().linkHasTag("l", "keep")));
    EXPECT_FALSE(awaitTask(dao().linkHasTag("l", "dup")));
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags WHERE id = 'dup'").toInt(), 0);
}


// Names to tags where the workspace holds tags whose names only compare equal ("Über" and "über",
// "café" composed and with a combining accent): a name finds the tag of its very name, else the
// first by name that compares equal; each tag once; a name no tag carries is made once for every
// name comparing equal to it. The single look-ups by name answer the same.
struct TagsDaoNameCase {
    const char* name;
    std::vector<std::pair<const char*, QString>> tags;
    QStringList names;
    // Ids in the order in which the names first led to them, each once. An id starting with "new:"
    // stands for a tag the call had to make.
    QStringList expected;
};

// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const TagsDaoNameCase& c, std::ostream* os) { *os << c.name; }

class TagsDaoNameTest : public TagsDaoTest, public ::testing::WithParamInterface<TagsDaoNameCase> {};

TEST_P(TagsDaoNameTest, ANameFindsItsVeryNameBeforeOneThatOnlyComparesEqual) {
    const TagsDaoNameCase& c = GetParam();
    for (const auto& [id, name] : c.tags) {
        addTag(QString::fromLatin1(id), name, TagsDaoTestU, TagsDaoTestW);
    }
    // Building the id from the name shows which spelling was used to make the tag: for "Neu",
    // "NEU" and "neu" the only result is "new:Neu", from the first.
    const auto newTag = [](const QString& name) {
        TagsCompanion made;
        made.id = QStringLiteral("new:") + name;
        made.name = name;
        made.userId = TagsDaoTestU;
        made.workspaceId = std::optional<QString>(TagsDaoTestW);
        return made;
    };
    const TagsDao::NameScope scope{TagsDaoTestU, TagsDaoTestW, false};
    EXPECT_EQ(awaitTask(dao().resolveTagNames(c.names, scope, newTag)), c.expected);
    const int made = static_cast<int>(std::count_if(c.expected.cbegin(), c.expected.cend(),
                                                    [](const QString& id) { return id.startsWith("new:"); }));
    // The number of rows must equal the seeded tags plus the made ones. This catches a tag
    // inserted twice, or inserted but left out of the returned ids.
    EXPECT_EQ(awaitTask(db().customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags"))).toInt(),
              static_cast<int>(c.tags.size()) + made);
    // The single look-ups return one tag and never make one, so they can be compared only where
    // one name led to a tag that already existed.
    if (c.names.size() == 1 && made == 0) {
        const std::optional<Tag> inWorkspace = awaitTask(dao().findTagByNameInWorkspace(c.names[0], TagsDaoTestW));
        const std::optional<Tag> ofUser = awaitTask(dao().findTagByName(c.names[0], TagsDaoTestU));
        ASSERT_TRUE(inWorkspace && ofUser);
        EXPECT_EQ(inWorkspace->id, c.expected[0]);
        EXPECT_EQ(ofUser->id, c.expected[0]);
    }
}

// Where both spellings are stored, "ÜBER" equals neither exactly and takes the first by name:
// "Über", as Ü (U+00DC) sorts before ü (U+00FC). The padded name in the other-order case shows
// that names are trimmed before they are compared. In the last case "Neu" makes a tag, the second
// name finds "upper", and "NEU" falls back on the tag just made, which gives two ids and two rows.
INSTANTIATE_TEST_SUITE_P(
    Names, TagsDaoNameTest,
    ::testing::Values(
        TagsDaoNameCase{"LowerFindsLower", {{"upper", kUmlautUpper}, {"lower", kUmlautLower}}, {kUmlautLower}, {"lower"}},
        TagsDaoNameCase{"UpperFindsUpper", {{"upper", kUmlautUpper}, {"lower", kUmlautLower}}, {kUmlautUpper}, {"upper"}},
        TagsDaoNameCase{"BothNamesKeepBothTags",
                        {{"upper", kUmlautUpper}, {"lower", kUmlautLower}},
                        {kUmlautUpper, kUmlautLower},
                        {"upper", "lower"}},
        TagsDaoNameCase{"BothNamesInTheOtherOrder",
                        {{"upper", kUmlautUpper}, {"lower", kUmlautLower}},
                        {kUmlautLower, " " + kUmlautUpper + " "},
                        {"lower", "upper"}},
        TagsDaoNameCase{"ANameOfNeitherFallsBackToTheFirstByName",
                        {{"upper", kUmlautUpper}, {"lower", kUmlautLower}},
                        {QStringLiteral("\u00dcBER"), kUmlautLower},
                        {"upper", "lower"}},
        TagsDaoNameCase{"FoldFallbackWithOneTag", {{"upper", kUmlautUpper}}, {QStringLiteral("\u00dcBER")}, {"upper"}},
        TagsDaoNameCase{"ComposedFindsComposed",
                        {{"composed", kAccentComposed}, {"combining", kAccentCombining}},
                        {kAccentComposed},
                        {"composed"}},
        TagsDaoNameCase{"CombiningFindsCombining",
                        {{"composed", kAccentComposed}, {"combining", kAccentCombining}},
                        {kAccentCombining},
                        {"combining"}},
        TagsDaoNameCase{"BothAccentFormsKeepBothTags",
                        {{"composed", kAccentComposed}, {"combining", kAccentCombining}},
                        {kAccentComposed, kAccentCombining},
                        {"composed", "combining"}},
        TagsDaoNameCase{"CombiningFallsBackToComposed", {{"composed", kAccentComposed}}, {kAccentCombining}, {"composed"}},
        TagsDaoNameCase{"NamesOfNoTagThatCompareEqualMakeOne",
                        {},
                        {QStringLiteral("Neu"), QStringLiteral("NEU"), QStringLiteral("neu")},
                        {"new:Neu"}},
        TagsDaoNameCase{"ANameOfNoTagBesideOneOfATag",
                        {{"upper", kUmlautUpper}},
                        {QStringLiteral("Neu"), kUmlautUpper, QStringLiteral("NEU")},
                        {"new:Neu", "upper"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
