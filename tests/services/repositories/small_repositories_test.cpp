/*
 * Runs the tag, category and API call log repositories against the fixture's database and checks
 * both what they return and what they leave in the tables. Each fixture builds its repository from
 * a DAO of db() once the base set-up is done. Tests put rows in through the repository or with raw
 * SQL in exec(), then read them back through the repository or with value(). Failures are provoked
 * by a duplicate or by closing the database, and must surface as DatabaseException with the
 * operation's own text. A closed database stays closed for the rest of its test, so that step
 * comes last.
 */
#include "services/repositories/api_call_log_repository_impl.h"
#include "services/repositories/category_repository_impl.h"
#include "services/repositories/tag_repository_impl.h"

#include "database/daos/api_call_log_dao.h"
#include "database/daos/categories_dao.h"
#include "database/daos/tags_dao.h"

#include "services/repositories/repository_fixture.h"

namespace qn {
namespace {

using test::expectThrows;

// Default owner of tags, categories and links in the helpers below. Rows of the second user show
// where a lookup is confined to one user and where it spans a workspace.
const QString SmallRepositoriesTestU = QStringLiteral("user-1");
const QString SmallRepositoriesTestV = QStringLiteral("user-2");
const QString SmallRepositoriesTestW = QStringLiteral("ws-1");
// A whole second in UTC, so comparing it with the seconds stored in updated_at loses nothing.
const QDateTime kCreated(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);

class TagRepositoryTest : public test::RepositoryTest {
protected:
    // The base goes first because the repository is built on db(). The repository shares the task
    // scope that the base's TearDown shuts down, so work it starts there ends before the database
    // goes.
    void SetUp() override {
        RepositoryTest::SetUp();
        repo = std::make_unique<TagRepositoryImpl>(db().tagsDao(), tasks);
    }

    // User and workspace vary independently: user-2 with the default workspace is another member
    // of ws-1, while nullopt makes a tag that belongs to no workspace. Names go through fromUtf8
    // so that letters beyond ASCII survive.
    TagEntity tag(const char* id, const char* name, const QString& user = SmallRepositoriesTestU, std::optional<QString> workspace = SmallRepositoriesTestW) {
        return TagEntity{QString::fromUtf8(id), user, QString::fromUtf8(name), kCreated, std::move(workspace), 7};
    }

    // Keeps the order of the list, so comparing the result also checks the sorting. The tests that
    // use it make no pairings, hence the expected link count of zero on each tag.
    static QStringList names(const QList<TagEntity>& tags) {
        QStringList out;
        for (const auto& t : tags) {
            out << t.name;
            EXPECT_EQ(t.linkCount, 0);
        }
        return out;
    }

    std::unique_ptr<TagRepositoryImpl> repo;
};

// The name t1 took in ws-1 is refused to t2 there, and the failure keeps its cause. t5 and t6
// share user and name, yet both are accepted because neither has a workspace.
TEST_F(TagRepositoryTest, SavedTagsAreUniqueByExactNamePerWorkspace) {
    EXPECT_EQ(await(repo->save(tag("t1", "Work"))), QStringLiteral("t1"));
    const auto e = expectThrows<DatabaseException>([&] { await(repo->save(tag("t2", "Work"))); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to save tag"));
    EXPECT_TRUE(e.cause());
    // Another spelling, another workspace, or no workspace at all: all allowed.
    await(repo->save(tag("t3", "work")));
    await(repo->save(tag("t4", "Work", SmallRepositoriesTestU, QStringLiteral("ws-2"))));
    await(repo->save(tag("t5", "Work", SmallRepositoriesTestU, std::nullopt)));
    await(repo->save(tag("t6", "Work", SmallRepositoriesTestU, std::nullopt)));
    // A first save stores version 1, and the refused save of t2 has not touched the row of t1.
    EXPECT_EQ(value("SELECT version FROM tags WHERE id = 't1'").toInt(), 1);
}

// A tag made here is a change the differential pass sends: it carries its making as its change
// time, whichever way it was made (saved, as the AI pass does, or named in the editor).
TEST_F(TagRepositoryTest, ATagMadeHereCarriesItsMakingAsItsChangeTime) {
    await(repo->save(tag("t1", "Work")));
    const QStringList made =
        await(repo->resolveOrCreateByNames({"Fresh"}, SmallRepositoriesTestU, SmallRepositoriesTestW, false, kCreated));
    // Stops the test here if nothing was made, since made[0] is read next.
    ASSERT_EQ(made.size(), 1);
    for (const QString& id : {QStringLiteral("t1"), made[0]}) {
        EXPECT_EQ(value("SELECT updated_at FROM tags WHERE id = ?", {id}).toLongLong(), kCreated.toSecsSinceEpoch())
            << id.toStdString();
    }
}

// Names meet with Unicode case folding wherever a name is looked up, not SQL's ASCII-only lower():
// a name typed in another case beyond ASCII finds the workspace's tag and makes no second one.
TEST_F(TagRepositoryTest, NamesBeyondAsciiMeetInAnyCase) {
    await(repo->save(tag("uber", "Über")));
    await(repo->save(tag("sigma", "ΣΟΦΊΑ")));
    for (const char* typed : {"über", "ÜBER", "σοφία"}) {
        SCOPED_TRACE(typed);
        // Two of the typed names are spellings of Über and one is the lower-case form of ΣΟΦΊΑ, so
        // the first letter is enough to tell which id must come back.
        const QString expected = QString::fromUtf8(typed).startsWith(QStringLiteral("σ")) ? QStringLiteral("sigma")
                                                                                         : QStringLiteral("uber");
        EXPECT_EQ(await(repo->resolveOrCreateByNames({QString::fromUtf8(typed)}, SmallRepositoriesTestU,
                                                     SmallRepositoriesTestW, false, kCreated)),
                  QStringList{expected});
        const auto found = await(repo->findByName(QString::fromUtf8(typed), SmallRepositoriesTestU));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->id, expected);
        // The search gets only the first three letters, such as "übe" or "σοφ", so a partial name
        // must fold case as the two full-name lookups do.
        const QList<TagEntity> searched =
            await(repo->searchTags(QString::fromUtf8(typed).left(3), SmallRepositoriesTestU, false, SmallRepositoriesTestW));
        ASSERT_EQ(searched.size(), 1);
        EXPECT_EQ(searched[0].id, expected);
    }
    // Still the two saved rows: none of the three resolving calls made a tag.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags").toInt(), 2);
}

// The same name exists twice in different cases: deleted under user-1 and live under user-2. The
// lookup for user-1 must return the deleted one, so neither the deletion mark nor the other user's
// live tag sways it.
TEST_F(TagRepositoryTest, FindByNameIgnoresCaseAndFindsDeletedTags) {
    await(repo->save(tag("sys", "Invalid-Link")));
    exec(QStringLiteral("UPDATE tags SET is_deleted = 1 WHERE id = 'sys'"));
    await(repo->save(tag("theirs", "invalid-link", SmallRepositoriesTestV, QStringLiteral("ws-2"))));
    const auto found = await(repo->findByName("invalid-link", SmallRepositoriesTestU));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, QStringLiteral("sys"));
    EXPECT_EQ(found->linkCount, 0);
    EXPECT_FALSE(await(repo->findByName("other", SmallRepositoriesTestU)));
}

// No link or tag row is made for these ids, so the pairing table is exercised by itself. Adding a
// pairing twice leaves one row, and removing one that does not exist is no error.
TEST_F(TagRepositoryTest, PairingsAreSetAddedAndRemoved) {
    await(repo->addTagToLink("l1", "a"));
    await(repo->addTagToLink("l1", "a"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM link_tags WHERE link_id = 'l1'").toInt(), 1);
    EXPECT_TRUE(await(repo->linkHasTag("l1", "a")));
    await(repo->removeTagFromLink("l1", "missing"));

    await(repo->setTagsForLink("l1", {"b", "c"}));
    // The repeated "a" makes the whole call fail, and the earlier set must survive it. Were the
    // old pairings deleted and the new ones added outside one transaction, l1 could end up with a
    // and b and without c. The three checks below rule that out.
    const auto e = expectThrows<DatabaseException>([&] { await(repo->setTagsForLink("l1", {"a", "b", "a"})); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to set tags for link"));
    EXPECT_FALSE(await(repo->linkHasTag("l1", "a")));
    EXPECT_TRUE(await(repo->linkHasTag("l1", "b")));
    EXPECT_TRUE(await(repo->linkHasTag("l1", "c")));

    // An empty list is valid input and clears the link's pairings.
    await(repo->setTagsForLink("l1", {}));
    EXPECT_EQ(value("SELECT COUNT(*) FROM link_tags WHERE link_id = 'l1'").toInt(), 0);
}

TEST_F(TagRepositoryTest, SearchTrimsAndIgnoresCase) {
    await(repo->save(tag("1", "Homework")));
    await(repo->save(tag("2", "WORKSHOP", SmallRepositoriesTestV)));
    await(repo->save(tag("3", "travel")));
    await(repo->save(tag("4", "Wo_rk")));
    // The text is trimmed to "wo" and matches anywhere in a name, so Homework is found through its
    // middle. WORKSHOP belongs to user-2 but counts, because a given workspace covers the tags of
    // all its members.
    EXPECT_EQ(names(await(repo->searchTags("  wo ", SmallRepositoriesTestU, false, SmallRepositoriesTestW))), (QStringList{"Homework", "WORKSHOP", "Wo_rk"}));
    EXPECT_EQ(names(await(repo->searchTags("o_r", SmallRepositoriesTestU, false, SmallRepositoriesTestW))), QStringList{"Wo_rk"});
    // Without a workspace the search falls back to the user's own tags, so WORKSHOP of user-2
    // drops out.
    EXPECT_EQ(names(await(repo->searchTags("wo", SmallRepositoriesTestU, false, std::nullopt))), (QStringList{"Homework", "Wo_rk"}));
}

TEST_F(TagRepositoryTest, WatchAllListsTheWorkspacesTagsOfEveryMember) {
    await(repo->save(tag("1", "beta")));
    await(repo->save(tag("2", "Alpha", SmallRepositoriesTestV)));
    await(repo->save(tag("3", "legacy", SmallRepositoriesTestU, std::nullopt)));
    test::StreamRecorder<QList<TagEntity>> rec;
    rec.listen(repo->watchAll(false, SmallRepositoriesTestW));
    // The first value has to arrive before the next save, or it could already contain gamma and
    // the check of the initial list would fail.
    ASSERT_TRUE(rec.waitForValues(1));
    EXPECT_EQ(names(rec.values.back()), (QStringList{"Alpha", "beta"}));
    await(repo->save(tag("4", "gamma")));
    ASSERT_TRUE(rec.waitForValues(2));
    EXPECT_EQ(names(rec.values.back()), (QStringList{"Alpha", "beta", "gamma"}));
    // The flag adds tags without a workspace to those of ws-1, which brings in legacy.
    EXPECT_EQ(names(await(repo->watchAll(true, SmallRepositoriesTestW).first())), (QStringList{"Alpha", "beta", "gamma", "legacy"}));
}

// Names to ids by set: the scope's tags are found ignoring case (a capital beyond ASCII included,
// which the per-name search missed), deleted tags and other scopes are not, the rest are made, and
// however many names there are it is one database job.
TEST_F(TagRepositoryTest, ResolvingNamesFindsTheScopesTagsAndMakesTheRestInOneJob) {
    await(repo->save(tag("work", "Work")));
    await(repo->save(tag("uber", "Über")));
    await(repo->save(tag("gone", "Gone")));
    exec(QStringLiteral("UPDATE tags SET is_deleted = 1 WHERE id = 'gone'"));
    await(repo->save(tag("elsewhere", "Travel", SmallRepositoriesTestU, QStringLiteral("ws-2"))));
    await(repo->save(tag("legacy", "Old", SmallRepositoriesTestU, std::nullopt)));

    // Seven names give five ids, in order of first appearance: " work" is trimmed and finds work,
    // "WORK" repeats it and is dropped, as is the empty name. "travel" exists only in ws-2 and
    // "old" only without a workspace, which the false flag leaves out, so both are made along with
    // "fresh".
    const QStringList ids = await(repo->resolveOrCreateByNames(
        {" work", "Über", "WORK", "", "travel", "old", "fresh"}, SmallRepositoriesTestU, SmallRepositoriesTestW, false,
        kCreated));
    ASSERT_EQ(ids.size(), 5);
    EXPECT_EQ(ids[0], QStringLiteral("work"));
    EXPECT_EQ(ids[1], QStringLiteral("uber"));
    for (int made : {2, 3, 4}) {
        EXPECT_FALSE(QStringList({"work", "uber", "elsewhere", "legacy", "gone"}).contains(ids[made])) << made;
    }
    // The last id belongs to "fresh": a made tag keeps the typed name and takes the given
    // workspace and user.
    EXPECT_EQ(value("SELECT name || '|' || workspace_id || '|' || user_id FROM tags WHERE id = ?", {ids[4]}).toString(),
              QStringLiteral("fresh|ws-1|user-1"));
    // Five tags saved above, the deleted one included, plus the three just made.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tags").toInt(), 8);
    // With the flag, the tags without a workspace are the scope's too.
    EXPECT_EQ(await(repo->resolveOrCreateByNames({"OLD"}, SmallRepositoriesTestU, SmallRepositoriesTestW, true, kCreated)),
              QStringList{"legacy"});

    QStringList many;
    for (int i = 0; i < 2000; ++i) {
        many << QStringLiteral("name %1").arg(i);
    }
    // The counter already includes the jobs of the saves above, so only the difference is
    // compared: two calls, two jobs, whether 2000 names are made or found.
    const quint64 before = db().submittedJobs();
    const QStringList first = await(repo->resolveOrCreateByNames(many, SmallRepositoriesTestU, SmallRepositoriesTestW, false, kCreated));
    const QStringList again = await(repo->resolveOrCreateByNames(many, SmallRepositoriesTestU, SmallRepositoriesTestW, false, kCreated));
    EXPECT_EQ(db().submittedJobs() - before, 2u);
    EXPECT_EQ(first.size(), 2000);
    // Equal lists mean the second call found each tag the first one made and returned the ids in
    // the same order.
    EXPECT_EQ(again, first);
}

using TagFailureCase = test::DatabaseFailureCase<TagRepositoryImpl>;

// Every case runs as its own test with a fresh fixture, so closing the database in one does not
// affect the next.
class TagFailureTest : public TagRepositoryTest, public ::testing::WithParamInterface<TagFailureCase> {};

TEST_P(TagFailureTest, DatabaseFailuresCarryTheOperationsText) {
    test::expectDatabaseFailure(db(), *repo, GetParam());
}

// Calls that return a value go through discard() to fit the Task<> of the case, while adding and
// removing a pairing are passed as they are. Resolving names reports the same text as save(). The
// case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Operations, TagFailureTest,
    ::testing::Values(
        TagFailureCase{"FindByName", "Failed to find tag by name", [](auto& r) { return test::discard(r.findByName("x", SmallRepositoriesTestU)); }},
        TagFailureCase{"LinkHasTag", "Failed to check link-tag association", [](auto& r) { return test::discard(r.linkHasTag("l", "t")); }},
        TagFailureCase{"Add", "Failed to add tag to link", [](auto& r) { return r.addTagToLink("l", "t"); }},
        TagFailureCase{"Remove", "Failed to remove tag from link", [](auto& r) { return r.removeTagFromLink("l", "t"); }},
        TagFailureCase{"ResolveNames", "Failed to save tag", [](auto& r) { return test::discard(r.resolveOrCreateByNames({"x"}, SmallRepositoriesTestU, SmallRepositoriesTestW, false, kCreated)); }},
        TagFailureCase{"Search", "Failed to search tags", [](auto& r) { return test::discard(r.searchTags("x", SmallRepositoriesTestU, false, std::nullopt)); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- categories -------------------------------------------------------------------------------------------

class CategoryRepositoryTest : public test::RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        repo = std::make_unique<CategoryRepositoryImpl>(db().categoriesDao());
        // The database comes with the default catalogue of the guest; these tests use their own user.
    }

    // sort_order is 0 for each category made here, so it cannot decide the order in which they are
    // listed.
    void category(const char* id, const char* name, const QString& user = SmallRepositoriesTestU) {
        exec(QStringLiteral("INSERT INTO categories (id, user_id, name, sort_order, created_at, version) VALUES (?, ?, ?, 0, 0, 1)"),
             {QString::fromUtf8(id), user, QString::fromUtf8(name)});
    }
    // The link id joins category, index and workspace, such as "c1-0-ws-2" or "c1-0-none", so one
    // category can get links in several workspaces without clashes. A second call with the same
    // category and workspace would repeat ids. An absent workspace is bound as NULL, and the links
    // belong to user-1.
    void links(const char* categoryId, int count, const std::optional<QString>& workspace = SmallRepositoriesTestW) {
        for (int i = 0; i < count; ++i) {
            exec(QStringLiteral("INSERT INTO links (id, user_id, workspace_id, title, category_id, created_at, updated_at) "
                                "VALUES (?, ?, ?, 'T', ?, 0, 0)"),
                 {QStringLiteral("%1-%2-%3").arg(QString::fromUtf8(categoryId)).arg(i).arg(workspace.value_or("none")), SmallRepositoriesTestU,
                  workspace ? QVariant(*workspace) : QVariant(), QString::fromUtf8(categoryId)});
        }
    }

    std::unique_ptr<CategoryRepositoryImpl> repo;
};

// b and A tie at three links, so the name decides and A comes first although it was inserted last.
// c has no links but is still listed, at the end with a count of 0.
TEST_F(CategoryRepositoryTest, MostUsedFirstThenByNameIgnoringCase) {
    category("cb", "b");
    category("cc", "c");
    category("ca", "A");
    links("cb", 3);
    links("ca", 3);
    QStringList order;
    QList<int> counts;
    for (const auto& c : await(repo->watchAll(SmallRepositoriesTestU).first())) {
        order << c.name;
        counts << c.linkCount;
    }
    EXPECT_EQ(order, (QStringList{"A", "b", "c"}));
    EXPECT_EQ(counts, (QList<int>{3, 3, 0}));
}

TEST_F(CategoryRepositoryTest, CountsFollowTheCountingScope) {
    category("c1", "One");
    links("c1", 2, SmallRepositoriesTestW);
    links("c1", 1, QStringLiteral("ws-2"));
    links("c1", 4, std::nullopt);
    // front() relies on c1 being the only category of user-1, which also means the guest's default
    // catalogue must not appear in this user's list.
    const auto countFor = [&](std::optional<QString> ws, bool withNull) {
        return await(repo->watchAll(SmallRepositoriesTestU, ws, withNull).first()).front().linkCount;
    };
    // No workspace counts all links: 2 + 1 + 4 = 7. With ws-1 only its own 2 count, and the flag
    // adds the 4 without a workspace to make 6; the link in ws-2 stays out of both.
    EXPECT_EQ(countFor(std::nullopt, false), 7);
    EXPECT_EQ(countFor(SmallRepositoriesTestW, false), 2);
    EXPECT_EQ(countFor(SmallRepositoriesTestW, true), 6);
}

TEST_F(CategoryRepositoryTest, GetByIdIsTheUsersOwnAndCountsEveryWorkspace) {
    category("c1", "One");
    category("theirs", "Theirs", SmallRepositoriesTestV);
    links("c1", 2, SmallRepositoriesTestW);
    links("c1", 1, QStringLiteral("ws-2"));
    const auto found = await(repo->getById("c1", SmallRepositoriesTestU));
    ASSERT_TRUE(found);
    // 2 links in ws-1 and 1 in ws-2: this lookup takes no workspace and adds them up.
    EXPECT_EQ(found->linkCount, 3);
    // The category exists but belongs to user-2, so asking as user-1 gives an empty result instead
    // of an exception.
    EXPECT_FALSE(await(repo->getById("theirs", SmallRepositoriesTestU)));
    db().close();
    const auto e = expectThrows<DatabaseException>([&] { await(repo->getById("c1", SmallRepositoriesTestU)); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to get category by id"));
}

// ---- the API call log -------------------------------------------------------------------------------------

TEST_F(CategoryRepositoryTest, CallLogNewestFirst) {
    // Only the database of the category fixture is used here; the log repository is built on the
    // spot from its own DAO.
    ApiCallLogRepositoryImpl logs(db().apiCallLogDao());
    // A link without log entries gives an empty list, not a failure.
    EXPECT_TRUE(await(logs.getLogsByLinkId("l1")).isEmpty());
    // The older entry is inserted first, so returning rows in insertion order would fail the check
    // below.
    exec(QStringLiteral("INSERT INTO api_call_log (id, link_id, transaction_id, call_type, state, created_at) VALUES "
                        "('old', 'l1', 'x', 'process', 'completed', 100), ('new', 'l1', 'y', 'status', 'failed', 200)"));
    const auto entries = await(logs.getLogsByLinkId("l1"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], (ApiCallLogEntity{QStringLiteral("new"), QStringLiteral("l1"), QStringLiteral("status"),
                                            QStringLiteral("failed")}));
    EXPECT_EQ(entries[0].callType, QStringLiteral("status"));
    db().close();
    const auto e = expectThrows<DatabaseException>([&] { await(logs.getLogsByLinkId("l1")); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to get logs by link id"));
}

} // namespace
} // namespace qn
