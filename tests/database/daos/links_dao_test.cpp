/*
 * Runs LinksDao against the fixture's database and checks which rows a query returns and what a
 * write leaves behind. A typical test seeds rows through add(), whose offset fixes created_at and
 * so the newest-first order, then awaits the DAO's task and compares ids or columns. User-bound
 * reads such as getLinkById are set against getLinkRowById, which also returns deleted rows and
 * other users' rows, so a hidden row can be told from an absent one. The hash index test also
 * keeps a global step counter that an SQLite trace callback fills; it has to be reset before each
 * measured lookup.
 */
#include "database/daos/links_dao.h"

#include "dao_test_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace qn;
using namespace qn::test;

namespace {

// Two users and two workspaces are enough to tell ownership from workspace membership. The
// ByIdCase table repeats these values as plain literals ("user-u", "user-v", "ws-w"), so a change
// here has to be made there too.
const QString LinksDaoTestU = QStringLiteral("user-u");
const QString LinksDaoTestV = QStringLiteral("user-v");
const QString W = QStringLiteral("ws-w");
const QString W2 = QStringLiteral("ws-w2");

class LinksDaoTest : public DaoTest {
protected:
    LinksDao& dao() { return db().linksDao(); }

    // Inserts with created_at = now + offset seconds, so list order is known.
    void add(LinksCompanion c, int offset) {
        // The companion arrives by value, so stamping it leaves the caller's copy untouched. Any
        // createdAt set beforehand is overwritten.
        c.createdAt = now().addSecs(offset);
        insert(std::move(c));
    }
};

// ---- workspace scope and list filters ---------------------------------------------------------------

struct ScopeCase {
    const char* name;
    bool includeLegacy;
    // Compared in order with the list and the search; its size is also the expected count.
    QStringList expectedNewestFirst;
};

// Seeds one row for each way a row can relate to user U and workspace W. Without legacy rows only
// a and b qualify, as live rows of W whoever owns them. With legacy rows U's own c and d join,
// which gives d, c, b, a by descending offset. The rows e to h must stay out of both lists: g and
// h would slip in if the legacy part of the scope forgot to check the owner.
class LinksDaoScopeTest : public LinksDaoTest, public ::testing::WithParamInterface<ScopeCase> {
protected:
    void SetUp() override {
        LinksDaoTest::SetUp();
        add(link("a", LinksDaoTestU, W), 1);
        add(link("b", LinksDaoTestV, W), 2);                   // another user's row in the workspace
        add(link("c", LinksDaoTestU), 3);                      // legacy: no workspace
        add(link("d", LinksDaoTestU, LinksDaoTestU), 4);                   // legacy personal: workspace = owner
        add(link("e", LinksDaoTestU, W2), 5);                  // other workspace
        // Lies in W and belongs to U, so only its deleted flag can keep it out of the results.
        auto deleted = link("f", LinksDaoTestU, W);
        deleted.isDeleted = true;
        add(deleted, 6);
        add(link("g", LinksDaoTestV), 7);                      // another user's legacy row
        add(link("h", LinksDaoTestV, LinksDaoTestV), 8);                   // another user's legacy personal row
    }
};

TEST_P(LinksDaoScopeTest, ListCountAndSearchShareTheScope) {
    const auto& p = GetParam();
    // The two flags after includeLegacy are onlyFiles and onlyPrivate; both stay off here, so the
    // scope alone decides.
    auto watch = dao().watchAllLinksInWorkspace(W, p.includeLegacy, false, false, LinksDaoTestU);
    EXPECT_EQ(idsOf(awaitTask(watch->first())), p.expectedNewestFirst);
    // The count comes from a call of its own, so a scope rule changed in the list but not in the
    // count fails here.
    EXPECT_EQ(awaitTask(dao().countLinksInWorkspace(W, p.includeLegacy, LinksDaoTestU)), p.expectedNewestFirst.size());
    // An empty search matches every row through its title.
    auto search = dao().searchLinksInWorkspace(QString(), W, p.includeLegacy, false, false, LinksDaoTestU);
    EXPECT_EQ(idsOf(awaitTask(search->first())), p.expectedNewestFirst);
}

INSTANTIATE_TEST_SUITE_P(Scopes, LinksDaoScopeTest,
                         ::testing::Values(ScopeCase{"WorkspaceOnly", false, {"b", "a"}},
                                           ScopeCase{"WithLegacyPersonal", true, {"d", "c", "b", "a"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The two filters are independent switches, and the table covers all four combinations.
struct FilterCase {
    const char* name;
    bool onlyFiles;
    bool onlyPrivate;
    QStringList expected;
};

class LinksDaoFilterTest : public LinksDaoTest, public ::testing::WithParamInterface<FilterCase> {};

// The rows are seeded from oldest to newest, so the expected lists read in the reverse of the add2
// calls. A row counts as a file by its sourceType: "image" and the three "document_" types used
// here do, "manual" does not.
TEST_P(LinksDaoFilterTest, FiltersCombine) {
    const auto& p = GetParam();
    auto add2 = [&](const char* id, const char* source, bool priv, int offset) {
        auto c = link(QString::fromLatin1(id), LinksDaoTestU, W);
        c.sourceType = QString::fromLatin1(source);
        c.isPrivate = priv;
        add(c, offset);
    };
    add2("web", "manual", false, 1);
    add2("webPrivate", "manual", true, 2);
    add2("pdf", "document_pdf", false, 3);
    add2("imagePrivate", "image", true, 4);
    add2("mdPrivate", "document_markdown", true, 5);
    add2("txt", "document_text", false, 6);
    auto watch = dao().watchAllLinksInWorkspace(W, false, p.onlyFiles, p.onlyPrivate, LinksDaoTestU);
    EXPECT_EQ(idsOf(awaitTask(watch->first())), p.expected);
}

// With both filters on, a row has to pass each of them. OnlyFiles leaves four rows and OnlyPrivate
// three; mdPrivate and imagePrivate are in both lists, while webPrivate drops out because its
// source is "manual".
INSTANTIATE_TEST_SUITE_P(
    Filters, LinksDaoFilterTest,
    ::testing::Values(FilterCase{"None", false, false, {"txt", "mdPrivate", "imagePrivate", "pdf", "webPrivate", "web"}},
                      FilterCase{"OnlyFiles", true, false, {"txt", "mdPrivate", "imagePrivate", "pdf"}},
                      FilterCase{"OnlyPrivate", false, true, {"mdPrivate", "imagePrivate", "webPrivate"}},
                      FilterCase{"Both", true, true, {"mdPrivate", "imagePrivate"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The row favElsewhere has the same flag and category as fav but lies in W2, so it would show up
// if either watch dropped the workspace condition. The row plain lies in W with neither, so it
// would show up if the favorite or category condition were lost.
TEST_F(LinksDaoTest, FavoriteAndCategoryWatchesNarrowTheScope) {
    auto fav = link("fav", LinksDaoTestU, W);
    fav.isFavorite = true;
    fav.categoryId = std::optional<QString>(QStringLiteral("cat"));
    add(fav, 1);
    add(link("plain", LinksDaoTestU, W), 2);
    auto otherWs = link("favElsewhere", LinksDaoTestU, W2);
    otherWs.isFavorite = true;
    otherWs.categoryId = std::optional<QString>(QStringLiteral("cat"));
    add(otherWs, 3);

    EXPECT_EQ(idsOf(awaitTask(dao().watchFavoriteLinksInWorkspace(W, false, false, false, LinksDaoTestU)->first())),
              QStringList{"fav"});
    EXPECT_EQ(idsOf(awaitTask(dao().watchLinksByCategoryInWorkspace("cat", W, false, false, false, LinksDaoTestU)->first())),
              QStringList{"fav"});
}

// Ownership alone decides here, not workspace membership: mine3 counts although it has no
// workspace, and teamOther is left out although U works in the same workspace W.
TEST_F(LinksDaoTest, WatchAllLinksShowsTheUsersRowsOfEveryWorkspaceOnly) {
    add(link("mine1", LinksDaoTestU, W), 1);
    add(link("mine2", LinksDaoTestU, W2), 2);
    add(link("mine3", LinksDaoTestU), 3);
    add(link("teamOther", LinksDaoTestV, W), 4);
    auto gone = link("gone", LinksDaoTestU, W);
    gone.isDeleted = true;
    add(gone, 5);
    EXPECT_EQ(idsOf(awaitTask(dao().watchAllLinks(LinksDaoTestU)->first())), (QStringList{"mine3", "mine2", "mine1"}));
}

// One watch object is kept through the whole test. It has to read as empty first, so that the
// later one-row result can only come from the insert, and the return to empty only from the soft
// delete.
TEST_F(LinksDaoTest, WatchReEmitsAfterEveryWriteOfLinks) {
    auto watch = dao().watchAllLinksInWorkspace(W, false, false, false, LinksDaoTestU);
    EXPECT_TRUE(awaitTask(watch->first()).empty());
    add(link("a", LinksDaoTestU, W), 1);
    // Waits for a state of the list, not for a given number of emissions.
    ASSERT_TRUE(waitFor<std::vector<LinkEntry>>(watch, [](const auto& rows) { return rows.size() == 1; }));
    EXPECT_EQ(awaitTask(dao().softDeleteLink("a", LinksDaoTestU, now())), 1);
    ASSERT_TRUE(waitFor<std::vector<LinkEntry>>(watch, [](const auto& rows) { return rows.empty(); }));
}

// ---- search -------------------------------------------------------------------------------------

struct SearchCase {
    const char* name;
    const char* search;
    QStringList expected;
};

// Each row carries its distinctive text in a single column, so the id that comes back tells which
// column matched.
class LinksDaoSearchTest : public LinksDaoTest, public ::testing::WithParamInterface<SearchCase> {
protected:
    void SetUp() override {
        LinksDaoTest::SetUp();
        auto t = link("byTitle", LinksDaoTestU, W);
        t.title = QStringLiteral("Quarterly Report");
        add(t, 1);
        auto d = link("byDescription", LinksDaoTestU, W);
        d.description = std::optional<QString>(QStringLiteral("about gardening"));
        add(d, 2);
        auto s = link("bySummary", LinksDaoTestU, W);
        s.contentSummary = std::optional<QString>(QStringLiteral("50% off"));
        add(s, 3);
        auto u = link("byUrl", LinksDaoTestU, W);
        u.url = std::optional<QString>(QStringLiteral("https://example.org/a_b"));
        add(u, 4);
        auto n = link("nonAscii", LinksDaoTestU, W);
        n.title = QStringLiteral("\u00c4pfel");
        add(n, 5);
    }
};

TEST_P(LinksDaoSearchTest, MatchesAnyTextColumn) {
    const auto& p = GetParam();
    auto watch = dao().searchLinksInWorkspace(QString::fromUtf8(p.search), W, false, false, false, LinksDaoTestU);
    QStringList got = idsOf(awaitTask(watch->first()));
    // Both sides are sorted because these cases are about which rows match, not about their order.
    got.sort();
    QStringList expected = p.expected;
    expected.sort();
    EXPECT_EQ(got, expected);
}

// The literal cases are chosen so that a wildcard would give a different answer. "%" as a wildcard
// would return all five rows instead of bySummary alone, and "Quarterly_Report" would match the
// title "Quarterly Report", where a space stands in the place of the underscore. The search "
// quarterly " finds nothing because its leading space is kept and the title has none before that
// word. The non-ASCII searches are written as UTF-8 bytes and decoded with fromUtf8.
INSTANTIATE_TEST_SUITE_P(
    Searches, LinksDaoSearchTest,
    ::testing::Values(SearchCase{"TitleAnyAsciiCase", "quarterly", {"byTitle"}},
                      SearchCase{"Description", "garden", {"byDescription"}},
                      SearchCase{"Summary", "50", {"bySummary"}},
                      SearchCase{"Url", "example.org", {"byUrl"}},
                      // What the user types is found literally: "%" and "_" are no wildcards.
                      SearchCase{"PercentIsLiteral", "%", {"bySummary"}},
                      SearchCase{"PercentAfterDigits", "50%", {"bySummary"}},
                      SearchCase{"EscapeCharacterIsLiteral", "\\", {}},
                      // SQLite's LIKE folds the case of ASCII letters only.
                      SearchCase{"NonAsciiSameCase", "\xc3\x84pfel", {"nonAscii"}},
                      SearchCase{"NonAsciiOtherCase", "\xc3\xa4pfel", {}},
                      SearchCase{"UnderscoreIsLiteral", "a_b", {"byUrl"}},
                      SearchCase{"UnderscoreMatchesNoOtherCharacter", "Quarterly_Report", {}},
                      SearchCase{"NotTrimmed", " quarterly ", {}},
                      SearchCase{"NoMatch", "zzz", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- lookups ------------------------------------------------------------------------------------

struct ByIdCase {
    const char* name;
    const char* owner;
    // Null means the row has no workspace; a value equal to the owner's id marks the legacy
    // personal form.
    std::optional<QString> workspace;
    bool deleted;
    bool found;         // for user U
    bool softDeletable; // by user U
};

class LinksDaoByIdTest : public LinksDaoTest, public ::testing::WithParamInterface<ByIdCase> {};

// Checks the same row through the user-bound read, the sync read and the soft delete. The delete
// has to come last, since a deleted row is no longer found by getLinkById.
TEST_P(LinksDaoByIdTest, OwnOrSharedWorkspaceRow) {
    const auto& p = GetParam();
    auto c = link("x", QString::fromLatin1(p.owner), p.workspace);
    c.isDeleted = p.deleted;
    add(c, 0);
    EXPECT_EQ(awaitTask(dao().getLinkById("x", LinksDaoTestU)).has_value(), p.found);
    // The sync read sees every row.
    EXPECT_TRUE(awaitTask(dao().getLinkRowById("x")).has_value());
    // The return value is the number of rows changed, so a row the user may not delete gives 0 and
    // no error.
    EXPECT_EQ(awaitTask(dao().softDeleteLink("x", LinksDaoTestU, now())), p.softDeletable ? 1 : 0);
}

// Taken together, the cases say that U reaches a live row if it is U's own, or if its workspace is
// set and is not the owner's own id. V's row in "ws-w" therefore passes, while V's row in
// workspace "user-v" does not. Reading and soft deleting follow the same rule, and a deleted row
// fails both.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinksDaoByIdTest,
    ::testing::Values(ByIdCase{"Own", "user-u", std::nullopt, false, true, true},
                      ByIdCase{"OwnInWorkspace", "user-u", QStringLiteral("ws-w"), false, true, true},
                      ByIdCase{"OwnDeleted", "user-u", QStringLiteral("ws-w"), true, false, false},
                      ByIdCase{"OtherUsersTeamRow", "user-v", QStringLiteral("ws-w"), false, true, true},
                      ByIdCase{"OtherUsersLegacyRow", "user-v", std::nullopt, false, false, false},
                      ByIdCase{"OtherUsersPersonalRow", "user-v", QStringLiteral("user-v"), false, false, false},
                      ByIdCase{"OtherUsersDeletedTeamRow", "user-v", QStringLiteral("ws-w"), true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinksDaoTest, MissingRowsReadAsNone) {
    EXPECT_FALSE(awaitTask(dao().getLinkById("nope", LinksDaoTestU)).has_value());
    EXPECT_FALSE(awaitTask(dao().getLinkRowById("nope")).has_value());
}

// The row starts with a version above the minimum and with syncedAt set, so that both the step
// from 4 to 5 and the clearing of syncedAt can be seen.
TEST_F(LinksDaoTest, SoftDeleteStampsTheRowAndRaisesVersionOnce) {
    auto c = link("a", LinksDaoTestU, W);
    c.version = 4;
    c.syncedAt = std::optional<QDateTime>(now());
    add(c, 0);
    const QDateTime at = now().addSecs(100);
    EXPECT_EQ(awaitTask(dao().softDeleteLink("a", LinksDaoTestU, at)), 1);
    auto row = awaitTask(dao().getLinkRowById("a"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isDeleted);
    // Compared in whole seconds, so a fraction of a second lost in storage makes no difference.
    EXPECT_EQ(row->deletedAt->toSecsSinceEpoch(), at.toSecsSinceEpoch());
    EXPECT_EQ(row->updatedAt.toSecsSinceEpoch(), at.toSecsSinceEpoch());
    EXPECT_FALSE(row->syncedAt.has_value());
    EXPECT_EQ(row->version, 5);
    // Already deleted: nothing changes.
    EXPECT_EQ(awaitTask(dao().softDeleteLink("a", LinksDaoTestU, at)), 0);
    // A repeated delete must not raise the version again: it stays 5, not 6.
    EXPECT_EQ(awaitTask(dao().getLinkRowById("a"))->version, 5);
}

// Each hash exists once, in a different workspace and for a different user, so every lookup that
// should miss has a matching row just outside its scope.
TEST_F(LinksDaoTest, FindByContentHashScopes) {
    auto mine = link("mine", LinksDaoTestU, W2);
    mine.contentHash = std::optional<QString>(QStringLiteral("h1"));
    add(mine, 1);
    auto theirs = link("theirs", LinksDaoTestV, W);
    theirs.contentHash = std::optional<QString>(QStringLiteral("h2"));
    add(theirs, 2);

    // With a workspace: any user's row in it; without: the user's row in any workspace.
    EXPECT_EQ(awaitTask(dao().findByContentHash("h2", LinksDaoTestU, W))->id, "theirs");
    EXPECT_FALSE(awaitTask(dao().findByContentHash("h1", LinksDaoTestU, W)).has_value());
    EXPECT_EQ(awaitTask(dao().findByContentHash("h1", LinksDaoTestU, std::nullopt))->id, "mine");
    EXPECT_FALSE(awaitTask(dao().findByContentHash("h2", LinksDaoTestU, std::nullopt)).has_value());
}

// The three offsets set the rules against each other. The deleted row at 9 is the newest but must
// not count, so newer at 5 wins over older at 1, with or without a workspace.
TEST_F(LinksDaoTest, FindByContentHashTakesTheNewestOfSeveralMatches) {
    auto older = link("older", LinksDaoTestU, W);
    older.contentHash = std::optional<QString>(QStringLiteral("h"));
    add(older, 1);
    auto newer = link("newer", LinksDaoTestU, W);
    newer.contentHash = std::optional<QString>(QStringLiteral("h"));
    add(newer, 5);
    auto deleted = link("deletedNewest", LinksDaoTestU, W);
    deleted.contentHash = std::optional<QString>(QStringLiteral("h"));
    deleted.isDeleted = true;
    add(deleted, 9);
    EXPECT_EQ(awaitTask(dao().findByContentHash("h", LinksDaoTestU, W))->id, "newer");
    EXPECT_EQ(awaitTask(dao().findByContentHash("h", LinksDaoTestU, std::nullopt))->id, "newer");

    // Equal creation times: the later insert wins, every time.
    auto twin = link("twin", LinksDaoTestU, W);
    twin.contentHash = std::optional<QString>(QStringLiteral("h"));
    add(twin, 5);
    EXPECT_EQ(awaitTask(dao().findByContentHash("h", LinksDaoTestU, W))->id, "twin");
}

// The batch form of the hash look-up answers as findByContentHash for every hash asked in its
// scope, however many hits and misses came before on the same prepared statement.
struct ProbeCase {
    const char* name;
    QString userId;
    std::optional<QString> workspaceId;
    // Some hashes are asked twice with others in between. A statement that kept its old binding or
    // result row would answer the second time wrongly.
    std::vector<std::pair<QString, bool>> asked; // hash, whether found, in the order asked
};

class ContentHashProbeTest : public LinksDaoTest, public ::testing::WithParamInterface<ProbeCase> {};

// Seeds h1 for U in W2, h2 for V in W and h3 on a deleted row of U in W. The order of creation is
// of no matter, as no hash occurs twice.
TEST_P(ContentHashProbeTest, AnswersAsFindByContentHash) {
    const ProbeCase& p = GetParam();
    for (const auto& [id, user, workspace, hash, deleted] :
         std::vector<std::tuple<QString, QString, QString, QString, bool>>{
             {"mine", LinksDaoTestU, W2, "h1", false}, {"theirs", LinksDaoTestV, W, "h2", false}, {"gone", LinksDaoTestU, W, "h3", true}}) {
        auto row = link(id, user, workspace);
        row.contentHash = std::optional<QString>(hash);
        row.isDeleted = deleted;
        add(row, 1);
    }
    // The case is copied into the lambda, so the task holds all it needs by itself. The probe is
    // created, used and destroyed inside the task, on the connection handed to it, and only plain
    // bools leave it.
    auto ask = [p](db::DbConnection& c) {
        LinksDao::ContentHashProbe probe(c, p.userId, p.workspaceId);
        std::vector<bool> found;
        for (const auto& [hash, expected] : p.asked) {
            found.push_back(probe.contains(hash));
        }
        return found;
    };
    const std::vector<bool> found = awaitTask(db().run(std::move(ask)));
    // Has to stop the test on a mismatch, because the loop below indexes asked by the positions of
    // found.
    ASSERT_EQ(found.size(), p.asked.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto& [hash, expected] = p.asked[i];
        EXPECT_EQ(found[i], expected) << hash.toStdString();
        // Checks the probe against the single lookup as well as against the table, so the two
        // forms cannot drift apart.
        EXPECT_EQ(found[i], awaitTask(dao().findByContentHash(hash, p.userId, p.workspaceId)).has_value())
            << hash.toStdString();
    }
}

// With a workspace the user id does not matter: V finds U's h1 in W2. Without one only the user's
// own rows count, so V misses h1 there. The hash h3 is stored only on a deleted row and h9 not at
// all, and both read as not found.
INSTANTIATE_TEST_SUITE_P(
    Scopes, ContentHashProbeTest,
    ::testing::Values(
        ProbeCase{"WorkspaceAnyUser", LinksDaoTestU, W, {{"h2", true}, {"h1", false}, {"h2", true}, {"h3", false}, {"h9", false}}},
        ProbeCase{"OtherWorkspace", LinksDaoTestV, W2, {{"h1", true}, {"h2", false}, {"h1", true}}},
        ProbeCase{"UserAnyWorkspace", LinksDaoTestU, std::nullopt, {{"h1", true}, {"h2", false}, {"h3", false}, {"h1", true}}},
        ProbeCase{"OtherUser", LinksDaoTestV, std::nullopt, {{"h1", false}, {"h2", true}}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
// The virtual-machine steps of the last statement whose text contains "content_hash = ?".
int g_hashLookupSteps = -1;
// Has the signature sqlite3_trace_v2 expects. For a profile event the third argument is the
// statement that has just finished, which is when its step counter can be read.
int recordHashLookupSteps(unsigned, void*, void* stmt, void*) {
    auto* s = static_cast<sqlite3_stmt*>(stmt);
    // Gives the SQL text with its placeholders unexpanded, which is why the filter can look for
    // the "?". If the DAO words this condition differently, nothing matches and the counter stays
    // at -1.
    const char* sql = sqlite3_sql(s);
    if (sql && QByteArray(sql).contains("content_hash = ?")) {
        // The last argument 0 leaves SQLite's counter running, so a prepared statement that is run
        // again reports the sum of its runs.
        g_hashLookupSteps = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0);
    }
    return 0;
}
} // namespace

// A hash lookup must go through the hash index: the is_deleted and workspace indexes match nearly
// every row, and walking one of them made a 10,000-link import take seconds per thousand links.
TEST_F(LinksDaoTest, FindByContentHashDoesNotWalkTheWholeCollection) {
    // All 2000 rows share user, workspace and deleted state and differ only in their hash, so the
    // hash is the one column that narrows the search. One transaction holds all the inserts.
    auto fill = [](db::DbConnection& c) {
        for (int i = 0; i < 2000; ++i) {
            LinksCompanion row = link(QStringLiteral("l%1").arg(i), LinksDaoTestU, W);
            row.contentHash = std::optional<QString>(QStringLiteral("hash-%1").arg(i));
            LinksDao::insertLink(c, row);
        }
        // Set after the inserts, so they are not traced. The callback belongs to this connection
        // only; a lookup on another one would go unrecorded.
        sqlite3_trace_v2(c.handle(), SQLITE_TRACE_PROFILE, &recordHashLookupSteps, nullptr);
    };
    awaitTask(db().transaction(std::move(fill)));

    // Both scopes are measured, since a query plan that is good with the workspace condition says
    // nothing about the one without it.
    for (const std::optional<QString>& workspace : {std::optional<QString>(W), std::optional<QString>()}) {
        // Reset before each lookup, so that a value left by the previous round cannot pass for
        // this one's.
        g_hashLookupSteps = -1;
        EXPECT_EQ(awaitTask(dao().findByContentHash("hash-1234", LinksDaoTestU, workspace))->id, "l1234");
        // Fails if the callback never saw the lookup. Without this check the -1 would pass the
        // upper limit below.
        ASSERT_GE(g_hashLookupSteps, 0);
        // Walking the 2000 rows would take at least one step for each and so well over 200, while
        // an index hit on a single hash stays far below. The limit leaves room for changes in the
        // query plan that do no harm.
        EXPECT_LT(g_hashLookupSteps, 200) << "the lookup visited far more rows than share its hash";
    }
}

// Unlike the lists above, this set ignores both the owner and the deleted flag; only the workspace
// decides.
TEST_F(LinksDaoTest, LinkIdsForWorkspaceIncludeDeletedRowsOfEveryUser) {
    add(link("a", LinksDaoTestU, W), 1);
    add(link("b", LinksDaoTestV, W), 2);
    auto d = link("d", LinksDaoTestU, W);
    d.isDeleted = true;
    add(d, 3);
    add(link("other", LinksDaoTestU, W2), 4);
    EXPECT_EQ(awaitTask(dao().getLinkIdsForWorkspace(W)), (QSet<QString>{"a", "b", "d"}));
}

// ---- writes -------------------------------------------------------------------------------------

TEST_F(LinksDaoTest, InsertOfAnExistingIdFailsWithSqlitesError) {
    EXPECT_GT(awaitTask(dao().insertLink(link("a", LinksDaoTestU, W))), 0);
    // The clash of ids comes out of awaitTask as an exception, not as a return value of 0 or less.
    EXPECT_THROW(awaitTask(dao().insertLink(link("a", LinksDaoTestU, W))), db::SqliteException);
}

// The missing title is caught by the DAO layer's own check, as the exception type shows, and the
// final count confirms that neither call left a row behind.
TEST_F(LinksDaoTest, InsertAndUpsertNeedATitle) {
    LinksCompanion noTitle;
    noTitle.id = QStringLiteral("a");
    EXPECT_THROW(awaitTask(dao().insertLink(noTitle)), db::InvalidDataException);
    EXPECT_THROW(awaitTask(dao().upsertLink(noTitle)), db::InvalidDataException);
    EXPECT_EQ(value("SELECT COUNT(*) FROM links").toInt(), 0);
}

TEST_F(LinksDaoTest, UpsertKeepsColumnsItDoesNotCarry) {
    auto c = link("a", LinksDaoTestU, W);
    c.isFavorite = true;
    c.description = std::optional<QString>(QStringLiteral("kept"));
    add(c, 0);
    // Carries the id and the title only. Fields never assigned count as absent and must not be
    // written over the stored values.
    LinksCompanion change;
    change.id = QStringLiteral("a");
    change.title = QStringLiteral("New title");
    awaitTask(dao().upsertLink(change));
    auto row = awaitTask(dao().getLinkRowById("a"));
    EXPECT_EQ(row->title, "New title");
    EXPECT_TRUE(row->isFavorite);
    EXPECT_EQ(row->description, QStringLiteral("kept"));
    EXPECT_EQ(row->userId, LinksDaoTestU);
}

// An edit must not undo what the sync stored: a reset version loses every later conflict, a reset
// is_deleted brings a deleted row back, a reset user_id hands the row to the guest.
TEST_F(LinksDaoTest, UpdateLinkKeepsColumnsTheEditLeavesAbsent) {
    // The columns are given values that a reset would change, so an update that wrote defaults for
    // absent fields would be noticed.
    auto synced = link("a", LinksDaoTestU, W);
    synced.version = 5;
    synced.isFavorite = true;
    synced.isRead = true;
    synced.isPrivate = true;
    synced.aiProcessingState = QStringLiteral("completed");
    synced.sourceType = QStringLiteral("document_pdf");
    synced.syncBlockedReason = std::optional<QString>(QStringLiteral("blocked"));
    add(synced, 0);

    LinksCompanion edit;
    edit.id = QStringLiteral("a");
    edit.title = QStringLiteral("Edited");
    // A nullable field has three states: absent leaves the column alone, present with a value
    // writes it, and present but empty writes null. Assigning an empty optional gives the third.
    edit.description = std::optional<QString>(); // a present null clears
    EXPECT_TRUE(awaitTask(dao().updateLink(edit)));

    auto row = awaitTask(dao().getLinkRowById("a"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->title, "Edited");
    EXPECT_EQ(row->version, 5);
    EXPECT_TRUE(row->isFavorite);
    EXPECT_TRUE(row->isRead);
    EXPECT_TRUE(row->isPrivate);
    EXPECT_EQ(row->userId, LinksDaoTestU);
    EXPECT_EQ(row->workspaceId, W);
    EXPECT_EQ(row->aiProcessingState, "completed");
    EXPECT_EQ(row->sourceType, "document_pdf");
    EXPECT_EQ(row->syncBlockedReason, QStringLiteral("blocked"));
    EXPECT_FALSE(row->description.has_value());
}

// The companion also carries a favorite flag, which must not reach the row when the title check
// fails: the edit is refused as a whole. An update of an unknown id is no error; it reports false.
TEST_F(LinksDaoTest, UpdateLinkWithoutTitleWritesNothingAndOfMissingRowReportsFalse) {
    add(link("a", LinksDaoTestU, W), 0);
    LinksCompanion noTitle;
    noTitle.id = QStringLiteral("a");
    noTitle.isFavorite = true;
    EXPECT_THROW(awaitTask(dao().updateLink(noTitle)), db::InvalidDataException);
    EXPECT_FALSE(awaitTask(dao().getLinkRowById("a"))->isFavorite);

    EXPECT_FALSE(awaitTask(dao().updateLink(link("missing", LinksDaoTestU, W))));
}

// ---- extracted URLs -----------------------------------------------------------------------------

ExtractedUrlsCompanion extracted(const QString& linkId, const QString& url) {
    // The URL type is left out, so the row gets its default, which the grouping test reads back as
    // "url".
    ExtractedUrlsCompanion c;
    c.linkId = linkId;
    c.url = url;
    return c;
}

TEST_F(LinksDaoTest, ExtractedUrlsByLinkIdsGroupsByLinkInSlicesOf400) {
    awaitTask(db().insert(extracted("l1", "https://a")));
    awaitTask(db().insert(extracted("l1", "https://b")));
    awaitTask(db().insert(extracted("l401", "https://c")));
    QStringList ids;
    // 401 ids are one more than a slice holds: the first query takes l1 to l400, the second l401
    // alone. Rows exist at both ends, so the result is right only if the slices are merged.
    for (int i = 1; i <= 401; ++i) {
        ids << QStringLiteral("l%1").arg(i);
    }
    auto queries = countStatements(QStringLiteral("FROM extracted_urls WHERE link_id IN"));
    auto map = awaitTask(dao().extractedUrlsByLinkIds(ids));
    EXPECT_EQ(queries->load(), 2);
    // Ids without any extracted URL get no entry: 401 are asked for and two keys come back.
    EXPECT_EQ(map.size(), 2);
    EXPECT_EQ(map.value("l1").size(), 2u);
    EXPECT_EQ(map.value("l401").size(), 1u);
    EXPECT_EQ(map.value("l401").front().urlType, "url");

    EXPECT_TRUE(awaitTask(dao().extractedUrlsByLinkIds({})).isEmpty());
    // The count is unchanged, so an empty id list runs no query at all.
    EXPECT_EQ(queries->load(), 2);
}

// Goes through a full swap, a failed swap and an empty one on the same link, each starting from
// what the previous step left.
TEST_F(LinksDaoTest, ReplaceExtractedUrlsSwapsTheWholeSetOrNothing) {
    awaitTask(db().insert(extracted("l", "https://old")));
    awaitTask(db().insert(extracted("other", "https://other")));
    auto replacement = std::vector<ExtractedUrlsCompanion>{extracted("l", "https://new1"), extracted("l", "https://new2")};
    awaitTask(dao().replaceExtractedUrls("l", replacement));
    auto rows = awaitTask(dao().getExtractedUrlsForLink("l"));
    QStringList urls;
    for (const auto& r : rows) {
        urls << r.url;
    }
    // Sorted because the order in which the rows come back is not part of this check.
    urls.sort();
    EXPECT_EQ(urls, (QStringList{"https://new1", "https://new2"}));

    // A row that fails its check rolls back the delete too.
    ExtractedUrlsCompanion noUrl;
    noUrl.linkId = QStringLiteral("l");
    // The valid row stands before the failing one, so the test also shows that a good row does not
    // survive alone.
    auto failing = std::vector<ExtractedUrlsCompanion>{extracted("l", "https://x"), noUrl};
    EXPECT_THROW(awaitTask(dao().replaceExtractedUrls("l", failing)), db::InvalidDataException);
    // These are still new1 and new2 from the swap above.
    EXPECT_EQ(awaitTask(dao().getExtractedUrlsForLink("l")).size(), 2u);

    // An empty replacement clears the link's set, and the other link's row stays, so the delete is
    // bound to the link id.
    awaitTask(dao().replaceExtractedUrls("l", {}));
    EXPECT_TRUE(awaitTask(dao().getExtractedUrlsForLink("l")).empty());
    EXPECT_EQ(awaitTask(dao().getExtractedUrlsForLink("other")).size(), 1u);
}

// ---- blocked URLs -------------------------------------------------------------------------------

TEST_F(LinksDaoTest, ApplyUrlBlockedMarksTheUsersRowsWithThatExactUrl) {
    auto withUrl = [&](const char* id, const QString& user, const char* url, bool deleted = false) {
        auto c = link(QString::fromLatin1(id), user, W);
        c.url = std::optional<QString>(QString::fromLatin1(url));
        c.isDeleted = deleted;
        add(c, 0);
    };
    withUrl("hit", LinksDaoTestU, "https://bad.example");
    withUrl("hitDeleted", LinksDaoTestU, "https://bad.example", true);
    withUrl("otherUser", LinksDaoTestV, "https://bad.example");
    withUrl("notExact", LinksDaoTestU, "https://bad.example/");
    withUrl("second", LinksDaoTestU, "https://also.bad");

    // The entries with an empty, numeric or missing url and the one that is no object must be
    // skipped without an error. The last valid entry comes after them to show that they do not end
    // the processing early.
    std::vector<Json> blocked{Json{{"url", "https://bad.example"}},
                              Json{{"url", ""}},
                              Json{{"url", 42}},
                              Json{{"reason", "x"}},
                              Json("not an object"),
                              Json{{"url", "https://also.bad"}}};
    awaitTask(dao().applyUrlBlockedFromSync(LinksDaoTestU, "Blocked by policy", blocked));

    // Reads through getLinkRowById because getLinkById would not return hitDeleted.
    auto reasonOf = [&](const char* id) { return awaitTask(dao().getLinkRowById(QString::fromLatin1(id)))->syncBlockedReason; };
    EXPECT_EQ(reasonOf("hit"), QStringLiteral("Blocked by policy"));
    EXPECT_EQ(reasonOf("hitDeleted"), QStringLiteral("Blocked by policy"));
    EXPECT_EQ(reasonOf("second"), QStringLiteral("Blocked by policy"));
    EXPECT_FALSE(reasonOf("otherUser").has_value());
    // The stored URL differs only by a trailing slash; it stays unmarked because URLs are compared
    // as they are, with no normalizing.
    EXPECT_FALSE(reasonOf("notExact").has_value());
}

} // namespace
