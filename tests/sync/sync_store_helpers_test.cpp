// The sync helpers that write the local database: tag folding and rebinding, pairing moves,
// foreign-key sanitising, the category catalogue, translated texts and the personal read state.

#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "sync/global_category_catalogue.h"
#include "sync/link_user_state_sync.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/tag_sync_helpers.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/tag_name_pairs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace qn::test {
namespace {

// The user whose sync pass is simulated, and the default owner in addTag and addLink. It doubles
// as a workspace id in the personal read state test.
const QString kStoreUser = QStringLiteral("user-1");
// Default workspace of addTag and addLink: entries start here, and most server tags are written
// for it.
const QString kWs = QStringLiteral("ws-1");
// The second workspace: the target of moves and copies, the home of rows a pass for kWs must not
// touch, and once the personal workspace.
const QString kOther = QStringLiteral("ws-2");

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// directory, clock and database and no rows carry over from an earlier one.
class SyncStoreTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on to use a null db
    // when the temporary directory could not be made.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        clock = std::make_shared<FakeClock>();
        db = std::make_unique<AppDatabase>(dir.path(), clock);
    }

    // Turns a coroutine into a plain blocking call, so a test reads as a sequence of finished
    // steps. Exceptions thrown in the task have to come out of here, since the EXPECT_THROW checks
    // wrap this call.
    template <typename T>
    T await(QCoro::Task<T> task) {
        return awaitTask(std::move(task));
    }

    // Writes the row directly, past the name folding under test, so a test can set up names that
    // compare equal side by side. Passing nullopt as workspace makes a tag that belongs to no
    // workspace; leaving the argument out means kWs.
    void addTag(const QString& id, const QString& name, std::optional<QString> workspaceId = kWs,
                const QString& userId = kStoreUser, bool deleted = false) {
        TagsCompanion c;
        c.id = id;
        c.name = name;
        c.userId = userId;
        c.workspaceId = workspaceId;
        c.isDeleted = deleted;
        await(db->insert(c));
    }
    // The id serves as title too, because these tests tell links apart by id alone.
    void addLink(const QString& id, const QString& userId = kStoreUser, const QString& workspaceId = kWs) {
        LinksCompanion c;
        c.id = id;
        c.title = id;
        c.userId = userId;
        c.workspaceId = std::optional<QString>(workspaceId);
        await(db->insert(c));
    }
    // Needs no tag row behind tagId: the repoint test pairs t1 and t2 without adding either tag.
    void pair(const QString& linkId, const QString& tagId) { await(db->tagsDao().addTagToLink(linkId, tagId)); }
    // Sorted, so that expectations can list ids alphabetically without depending on the order in
    // which the DAO returns them.
    QStringList tagIdsOf(const QString& linkId) {
        QStringList ids;
        for (const Tag& t : await(db->tagsDao().getTagsByLinkId(linkId))) {
            ids << t.id;
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The query has no filter on the deleted flag. An empty result therefore means the row is gone
    // from the table, not just marked as deleted.
    std::optional<Tag> tag(const QString& id) {
        return await(db->selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {id}));
    }
    // The owner differs from kStoreUser on purpose, so a test can see that it gets replaced. The
    // record names no workspace; the one the tag ends up in comes from the argument of the upsert.
    static Json serverTag(const QString& id, const QString& name) {
        return Json{{"id", toStdString(id)}, {"user_id", "someone-else"}, {"name", toStdString(name)},
                    {"created_at", "2026-01-01T09:00:00Z"}, {"version", 2}};
    }

    // Declared before db: members are destroyed in reverse order, so the database goes first and
    // its directory is removed after it.
    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<AppDatabase> db;
};

// ---- server tags meeting local names ------------------------------------------------------------------

TEST_F(SyncStoreTest, ServerTagFoldsASameNamedLocalTagOfTheUser) {
    addTag(QStringLiteral("l"), QStringLiteral("work"));
    addLink(QStringLiteral("a"));
    // Owned by someone else but in the same workspace, to show that folding follows the tag's
    // pairings and not the owner of the link.
    addLink(QStringLiteral("m"), QStringLiteral("member-2"));
    pair(QStringLiteral("a"), QStringLiteral("l"));
    pair(QStringLiteral("m"), QStringLiteral("l"));
    // "Work" and the local "work" compare equal, so the server's id r takes over: l's pairings
    // move to r and l's row goes.
    EXPECT_EQ(await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, serverTag("r", "Work"), false)),
              RemoteTagWrite::Written);
    EXPECT_FALSE(tag(QStringLiteral("l")).has_value());
    const std::optional<Tag> r = tag(QStringLiteral("r"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->name, QStringLiteral("Work"));
    EXPECT_EQ(r->userId, kStoreUser) << "the signed-in user owns every tag written by sync";
    EXPECT_EQ(r->workspaceId, kWs);
    EXPECT_EQ(tagIdsOf(QStringLiteral("a")), QStringList{"r"});
    EXPECT_EQ(tagIdsOf(QStringLiteral("m")), QStringList{"r"})
        << "another member's pairing moves too: none is left naming the folded tag, which is gone";
    // Counts in link_tags itself, so a leftover pairing would show up even with no tag row behind
    // it.
    EXPECT_EQ(await(db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE tag_id = 'l'"))).toInt(), 0);
}

TEST_F(SyncStoreTest, NamesMatchWithUnicodeCaseFolding) {
    // SQL's lower() leaves "Ä" as it is; compared there, the identical stored name would not be
    // found and the write would hit the unique key (workspace_id, name).
    addTag(QStringLiteral("l1"), QStringLiteral("Äpfel"));
    // The same spelling as l1 under a new id. Both rows cannot stand in one workspace, so l1 has
    // to be folded for this write to succeed.
    EXPECT_NO_THROW(await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, serverTag("r1", "Äpfel"), false)));
    // Folding chains: r1 replaced l1 a moment ago and is now itself the local tag that gives way
    // to r2.
    EXPECT_NO_THROW(await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, serverTag("r2", "äpfel"), false)));
    EXPECT_FALSE(tag(QStringLiteral("l1")).has_value());
    EXPECT_FALSE(tag(QStringLiteral("r1")).has_value()) << "r2 folded r1, whose name only differs in case";
    EXPECT_EQ(tag(QStringLiteral("r2"))->name, QStringLiteral("äpfel"));
}

TEST_F(SyncStoreTest, FoldKeepsOnePairingWhenALinkCarriesBothTags) {
    addTag(QStringLiteral("l"), QStringLiteral("news"));
    // r is already known locally under an older name, so the server record renames an existing row
    // and folds l into it in the same call.
    addTag(QStringLiteral("r"), QStringLiteral("News-old"));
    addLink(QStringLiteral("a"));
    pair(QStringLiteral("a"), QStringLiteral("l"));
    // The link now carries both ids. Simply rewriting l to r in its pairings would yield the pair
    // a and r twice, so one of them has to be dropped.
    pair(QStringLiteral("a"), QStringLiteral("r"));
    await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, serverTag("r", "News"), false));
    EXPECT_EQ(tagIdsOf(QStringLiteral("a")), QStringList{"r"});
}

TEST_F(SyncStoreTest, TagsWithoutWorkspaceFoldOnlyIntoThePersonalWorkspace) {
    // A tag with no workspace at all, which the last argument of the upsert decides about: false
    // leaves it out of the candidates, true lets it fold.
    addTag(QStringLiteral("legacy"), QStringLiteral("work"), std::nullopt);
    await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, serverTag("team-tag", "Work"), false));
    EXPECT_TRUE(tag(QStringLiteral("legacy")).has_value()) << "a team pass leaves the user's own tags alone";
    // Here kOther plays the user's personal workspace. "WORK" and "work" compare equal, so the tag
    // without a workspace folds into "mine".
    await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kOther, serverTag("mine", "WORK"), true));
    EXPECT_FALSE(tag(QStringLiteral("legacy")).has_value());
}

TEST_F(SyncStoreTest, ServerIdOfAnotherWorkspacesTagIsLeftAlone) {
    // The server record below carries this very id, but the pass is for kWs. Writing it would
    // rename the row and pull it out of kOther, so the helper reports SkippedForeignRow and leaves
    // it as it was.
    addTag(QStringLiteral("r"), QStringLiteral("Private"), kOther);
    addTag(QStringLiteral("same-name"), QStringLiteral("work"), kOther);
    EXPECT_EQ(await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, serverTag("r", "Hijack"), false)),
              RemoteTagWrite::SkippedForeignRow);
    EXPECT_EQ(tag(QStringLiteral("r"))->name, QStringLiteral("Private"));
    EXPECT_EQ(tag(QStringLiteral("r"))->workspaceId, kOther);
    // The name matches "work" in kOther, yet candidates for folding come from the workspace of the
    // pass, so x is added beside it.
    await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, serverTag("x", "Work"), false));
    EXPECT_TRUE(tag(QStringLiteral("same-name")).has_value()) << "another workspace's tag is no candidate";
}

TEST_F(SyncStoreTest, ServerTagWithoutATextNameWritesNothing) {
    Json record = serverTag("r", "x");
    record.erase("name");
    EXPECT_THROW(await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, record, false)), std::invalid_argument);
    // A name that is present but not a string is refused in the same way as a missing one, with no
    // conversion of 5 to text.
    record["name"] = 5;
    EXPECT_THROW(await(upsertRemoteTagResolvingNameCollision(*db, kStoreUser, kWs, record, false)), std::invalid_argument);
    // Both calls must throw before anything is stored; a row for r would mean a half-finished
    // write.
    EXPECT_FALSE(tag(QStringLiteral("r")).has_value());
}

// ---- rebinding on move and copy ----------------------------------------------------------------

TEST_F(SyncStoreTest, MovedLinkFindsTheTargetsTagByFoldedName) {
    addTag(QStringLiteral("t1"), QStringLiteral("News"));
    addTag(QStringLiteral("t2"), QStringLiteral("news"), kWs, kStoreUser);
    addTag(QStringLiteral("t3"), QStringLiteral("Old"), kWs, kStoreUser, true);
    addTag(QStringLiteral("target"), QStringLiteral("NEWS"), kOther);
    addLink(QStringLiteral("a"));
    for (const char* t : {"t1", "t2", "t3"}) {
        pair(QStringLiteral("a"), QString::fromLatin1(t));
    }
    // Source and destination are the same id, which makes this a move; two different ids make a
    // copy. t1 and t2 both lead to "target" and collapse into one pairing, while the deleted t3
    // contributes none.
    await(rebindLinkTagsToWorkspace(db->tagsDao(), QStringLiteral("a"), QStringLiteral("a"), kOther, kStoreUser, clock));
    EXPECT_EQ(tagIdsOf(QStringLiteral("a")), QStringList{"target"});
    // Would be 2 if the deleted "Old" had been recreated in the target, or if "News" had not found
    // "NEWS".
    EXPECT_EQ(await(db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags WHERE workspace_id = ?"), {kOther}))
                  .toInt(),
              1)
        << "nothing was created";
}

// The target holds two server tags whose names only compare equal: an entry moved there with both
// names carries both, each the tag of its very name.
TEST_F(SyncStoreTest, MovedLinkFindsEachOfTwoTargetTagsWhoseNamesOnlyCompareEqual) {
    addTag(QStringLiteral("t1"), QStringLiteral("ΣΊΣΥΦΟΣ"));
    addTag(QStringLiteral("t2"), QStringLiteral("σίσυφος"));
    // The target's tags are added in the opposite order to the source's. A lookup that settled for
    // the first name comparing equal would give both source tags the same target tag.
    addTag(QStringLiteral("lower"), QStringLiteral("σίσυφος"), kOther);
    addTag(QStringLiteral("upper"), QStringLiteral("ΣΊΣΥΦΟΣ"), kOther);
    addLink(QStringLiteral("a"));
    pair(QStringLiteral("a"), QStringLiteral("t1"));
    pair(QStringLiteral("a"), QStringLiteral("t2"));
    await(rebindLinkTagsToWorkspace(db->tagsDao(), QStringLiteral("a"), QStringLiteral("a"), kOther, kStoreUser, clock));
    QStringList ids = tagIdsOf(QStringLiteral("a"));
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"lower", "upper"}));
}

// An entry carrying two tags whose names only compare equal, moved or copied into a workspace: each
// finds the target's tag of its very name; a name the target holds only as one comparing equal
// finds that tag; names of no target tag make one tag between them, as the server keeps no two
// names of one workspace that compare equal unless it holds both already.
struct RebindPairCase {
    // Also becomes the suffix of the generated test name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* name;
    // True rebinds into a separate entry "copy"; false passes "a" as both source and destination.
    bool copy;
    // Names of the source tags s1 and s2, paired in this order. When one new tag serves both, the
    // expected spelling is that of the first.
    QString first;
    QString second;
    // The target's tags as id=name.
    QStringList target;
    // What the moved or copied entry carries, as id=name sorted, "made=" for a tag made here.
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its output
// instead of the raw bytes of the struct.
void PrintTo(const RebindPairCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface only adds GetParam. TestWithParam would bring in a second ::testing::Test
// base beside the one from SyncStoreTest.
class SyncStoreRebindPairTest : public SyncStoreTest, public ::testing::WithParamInterface<RebindPairCase> {};

TEST_P(SyncStoreRebindPairTest, EachNameFindsItsVeryNameInTheTarget) {
    const RebindPairCase& c = GetParam();
    addTag(QStringLiteral("s1"), c.first);
    addTag(QStringLiteral("s2"), c.second);
    for (const QString& entry : c.target) {
        // Splits at the first equals sign: "caps=ÜBER" gives the id "caps" and the name "ÜBER",
        // and a name may itself contain an equals sign.
        addTag(entry.section(u'=', 0, 0), entry.section(u'=', 1), kOther);
    }
    addLink(QStringLiteral("a"));
    pair(QStringLiteral("a"), QStringLiteral("s1"));
    pair(QStringLiteral("a"), QStringLiteral("s2"));
    const QString into = c.copy ? QStringLiteral("copy") : QStringLiteral("a");
    if (c.copy) {
        // A copy needs its own link row in the target. In a move the row of "a" stays in kWs here,
        // since the helper takes the target workspace from its argument and not from the link.
        addLink(into, kStoreUser, kOther);
    }
    await(rebindLinkTagsToWorkspace(db->tagsDao(), QStringLiteral("a"), into, kOther, kStoreUser, clock));
    QStringList carried;
    for (const Tag& t : await(db->tagsDao().getTagsByLinkId(into))) {
        // The id of a newly made tag cannot be known in advance, so an id not listed in the target
        // is written as "made" while its name is still compared in full.
        carried << (c.target.join(u'|').contains(t.id + u'=') ? t.id : QStringLiteral("made")) + u'=' + t.name;
    }
    // The expected lists must be written in this sorted order, as in "lower=" before "upper=".
    carried.sort();
    EXPECT_EQ(carried, c.expected);
}

// In the cases with two target tags a pick by position would fail, as their order differs from
// that of the source names or both names must be told apart by exact spelling. In
// MoveIntoOneThatComparesEqual two names share one pairing; in CopyIntoNeitherMakesOne the second
// name joins the tag just made for the first.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SyncStoreRebindPairTest,
    ::testing::Values(
        RebindPairCase{"MoveUmlauts", false, kUmlautUpper, kUmlautLower,
                       {"lower=" + kUmlautLower, "upper=" + kUmlautUpper},
                       {"lower=" + kUmlautLower, "upper=" + kUmlautUpper}},
        RebindPairCase{"CopyUmlauts", true, kUmlautLower, kUmlautUpper,
                       {"upper=" + kUmlautUpper, "lower=" + kUmlautLower},
                       {"lower=" + kUmlautLower, "upper=" + kUmlautUpper}},
        RebindPairCase{"CopyAccents", true, kAccentComposed, kAccentCombining,
                       {"combining=" + kAccentCombining, "composed=" + kAccentComposed},
                       {"combining=" + kAccentCombining, "composed=" + kAccentComposed}},
        RebindPairCase{"MoveIntoOneThatComparesEqual", false, kUmlautUpper, kUmlautLower,
                       {QStringLiteral("caps=\u00dcBER")},
                       {QStringLiteral("caps=\u00dcBER")}},
        RebindPairCase{"CopyIntoNeitherMakesOne", true, kAccentComposed, QStringLiteral("CAF\u00c9"),
                       {},
                       {"made=" + kAccentComposed}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncStoreTest, CopiedLinkGetsANewTagInTheTarget) {
    addTag(QStringLiteral("t1"), QStringLiteral("Ideas"));
    addLink(QStringLiteral("a"));
    addLink(QStringLiteral("copy"), kStoreUser, kOther);
    pair(QStringLiteral("a"), QStringLiteral("t1"));
    await(rebindLinkTagsToWorkspace(db->tagsDao(), QStringLiteral("a"), QStringLiteral("copy"), kOther, kStoreUser, clock));
    // Read through the copy's pairings, because the id of the new tag is generated and not known
    // to the test.
    const std::vector<Tag> tags = await(db->tagsDao().getTagsByLinkId(QStringLiteral("copy")));
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].name, QStringLiteral("Ideas"));
    EXPECT_EQ(tags[0].workspaceId, kOther);
    EXPECT_EQ(tags[0].version, 1);
    // Made here: a change the next differential pass sends.
    EXPECT_EQ(tags[0].updatedAt, std::optional<QDateTime>(clock->now().toUTC()));
}

TEST_F(SyncStoreTest, MoveWithOnlyDeletedTagsClearsButCopyKeeps) {
    addTag(QStringLiteral("gone"), QStringLiteral("Old"), kWs, kStoreUser, true);
    addTag(QStringLiteral("kept"), QStringLiteral("Kept"), kOther);
    addLink(QStringLiteral("a"));
    addLink(QStringLiteral("copy"), kStoreUser, kOther);
    pair(QStringLiteral("a"), QStringLiteral("gone"));
    pair(QStringLiteral("copy"), QStringLiteral("kept"));
    // The copy has to run before the move: the move clears the pairings of "a", and after it the
    // source would have no tags at all instead of only a deleted one.
    await(rebindLinkTagsToWorkspace(db->tagsDao(), QStringLiteral("a"), QStringLiteral("copy"), kOther, kStoreUser, clock));
    EXPECT_EQ(tagIdsOf(QStringLiteral("copy")), QStringList{"kept"});
    // In a move the old pairings belong to the entry itself, so they are cleared even though
    // nothing replaces them.
    await(rebindLinkTagsToWorkspace(db->tagsDao(), QStringLiteral("a"), QStringLiteral("a"), kOther, kStoreUser, clock));
    EXPECT_TRUE(tagIdsOf(QStringLiteral("a")).isEmpty());
}

TEST_F(SyncStoreTest, RepointKeepsEachPairingOnce) {
    addLink(QStringLiteral("from"));
    addLink(QStringLiteral("to"));
    pair(QStringLiteral("from"), QStringLiteral("t1"));
    pair(QStringLiteral("from"), QStringLiteral("t2"));
    // The overlap: "to" already has t2, so of the two pairings of "from" only t1 is added and t2
    // must not appear twice. The count is 2, not 3.
    pair(QStringLiteral("to"), QStringLiteral("t2"));
    await(repointLinkTagsForDedup(*db, QStringLiteral("from"), QStringLiteral("to")));
    EXPECT_TRUE(tagIdsOf(QStringLiteral("from")).isEmpty());
    EXPECT_EQ(await(db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE link_id = 'to'"))).toInt(),
              2);
}

// ---- foreign keys ---------------------------------------------------------------------------------

TEST_F(SyncStoreTest, DeletedCategoriesCountAsKnown) {
    CategoriesCompanion category;
    category.id = QStringLiteral("c1");
    category.name = QStringLiteral("Old");
    // The row still exists, so a link may keep pointing at it. Treating deleted as unknown would
    // strip the category from such links.
    category.isDeleted = true;
    await(db->insert(category));
    LinksCompanion known;
    known.categoryId = std::optional<QString>(QStringLiteral("c1"));
    LinksCompanion unknown;
    unknown.categoryId = std::optional<QString>(QStringLiteral("c9"));
    // The results are read by position, so the output must keep the order and the number of the
    // input companions.
    const std::vector<LinksCompanion> out = await(sanitizeRemoteLinkCompanions(*db, {known, unknown}));
    EXPECT_EQ(out[0].categoryId.value(), std::optional<QString>(QStringLiteral("c1")));
    // An id with no category row is cleared, while the link itself stays in the output.
    EXPECT_FALSE(out[1].categoryId.value().has_value());
    EXPECT_TRUE(await(sanitizeRemoteTagCompanions(*db, {})).empty());
}

// ---- category catalogue ------------------------------------------------------------------------

TEST_F(SyncStoreTest, CatalogueRowsKeepTheirLookAndTakeNewNames) {
    CategoriesCompanion styled;
    styled.id = QStringLiteral("g1");
    styled.name = QStringLiteral("Reisen");
    styled.color = std::optional<QString>(QStringLiteral("#ff0000"));
    styled.icon = std::optional<QString>(QStringLiteral("plane"));
    // Colour, icon and order stand for a look set locally. The entry for g1 carries none of them,
    // so they have to survive the update.
    styled.sortOrder = 7;
    await(db->insert(styled));
    // Steps down through the sources of a name: g1 has its own, g2 has a blank one and falls back
    // to the key "travel", g3 has neither and becomes "Unnamed". The entry without an id is
    // skipped, giving a result of 3. Being inactive does not keep g3 out.
    const std::vector<Json> entries{Json{{"id", "g1"}, {"canonical_key", "travel"}, {"name", "Travel"}},
                                    Json{{"id", "g2"}, {"canonical_key", "travel"}, {"name", "  "}},
                                    Json{{"id", "g3"}, {"canonical_key", " "}, {"is_active", false}},
                                    Json{{"canonical_key", "no id"}}};
    EXPECT_EQ(await(upsertGlobalCategoryCatalogue(*db, entries, kStoreUser, clock)), 3);
    const auto row = [&](const char* id) {
        return await(db->selectSingleRow<Category>(QStringLiteral("SELECT * FROM categories WHERE id = ?"),
                                                   {QString::fromLatin1(id)}));
    };
    EXPECT_EQ(row("g1")->name, QStringLiteral("Travel"));
    EXPECT_EQ(row("g1")->color, std::optional<QString>(QStringLiteral("#ff0000")));
    EXPECT_EQ(row("g1")->sortOrder, 7);
    EXPECT_EQ(row("g1")->userId, kStoreUser);
    // Catalogue rows belong to the user but to no workspace.
    EXPECT_FALSE(row("g1")->workspaceId.has_value());
    EXPECT_EQ(row("g2")->name, QStringLiteral("travel"));
    EXPECT_EQ(row("g3")->name, QStringLiteral("Unnamed"));
    EXPECT_EQ(await(upsertGlobalCategoryCatalogue(*db, {}, kStoreUser, clock)), 0);
}

// ---- translated texts and read state ------------------------------------------------------------

TEST_F(SyncStoreTest, LocaleTextsAreRewrittenWholeAndSkippedWithoutKeys) {
    addLink(QStringLiteral("a"));
    await(upsertLinkLocaleTexts(*db, {Json{{"link_id", "a"}, {"locale", "de"}, {"body_hash", "h1"}, {"title", "Titel"},
                                           {"content_summary", "Zusammenfassung"}}}));
    // The same link and locale as before, so this record replaces the "de" row and does not add
    // another. The "fr" record has a null body_hash, which is one of the required keys, and is
    // left out without an error.
    await(upsertLinkLocaleTexts(*db, {Json{{"link_id", "a"}, {"locale", "de"}, {"body_hash", "h2"}},
                                      Json{{"link_id", "a"}, {"locale", "fr"}, {"body_hash", nullptr}}}));
    const std::vector<LinkLocaleText> rows =
        await(db->selectRows<LinkLocaleText>(QStringLiteral("SELECT * FROM link_locale_texts")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bodyHash, QStringLiteral("h2"));
    EXPECT_FALSE(rows[0].title.has_value()) << "a text the record lacks is cleared";
    // An empty list has to pass without throwing; the count below is taken after both calls.
    await(clearTeamLinkLocaleTexts(*db, {}));
    await(clearTeamLinkLocaleTexts(*db, {QStringLiteral("a")}));
    EXPECT_EQ(await(db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_locale_texts"))).toInt(), 0);
}

struct TranslatedCase {
    const char* name;
    // Compared with rowHash: a stored text counts only if it was made from the body the link has
    // now.
    std::optional<QString> linkHash;
    const char* mode;
    std::optional<QString> rowHash;
    std::optional<QString> text;
    std::optional<QString> expected;
};

class TranslatedListTitleTest : public ::testing::TestWithParam<TranslatedCase> {};

// Calls the function directly; it needs no database, hence a suite without the SyncStoreTest
// fixture.
TEST_P(TranslatedListTitleTest, Picks) {
    const TranslatedCase& c = GetParam();
    EXPECT_EQ(translatedListTitle(c.linkHash, QString::fromLatin1(c.mode), c.rowHash, c.text), c.expected);
}

// A title comes back only in mode "translated", with matching hashes and a text that is not blank.
// " Titel " returns "Titel", so the text is trimmed; "h" against "g" marks a translation of
// another body, and the result is nullopt so that the caller can tell there is no translated
// title.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslatedListTitleTest,
    ::testing::Values(TranslatedCase{"Translated", QString("h"), "translated", QString("h"), QString(" Titel "),
                                     QString("Titel")},
                      TranslatedCase{"Original", QString("h"), "original", QString("h"), QString("Titel"), std::nullopt},
                      TranslatedCase{"OtherHash", QString("h"), "translated", QString("g"), QString("Titel"), std::nullopt},
                      TranslatedCase{"EmptyLinkHash", QString(""), "translated", QString(""), QString("Titel"),
                                     std::nullopt},
                      TranslatedCase{"BlankText", QString("h"), "translated", QString("h"), QString("  "), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncStoreTest, PersonalReadStateFromALinkRecord) {
    // Its workspace id equals the user id, which is how a link in the personal workspace looks
    // here.
    addLink(QStringLiteral("p"), kStoreUser, kStoreUser);
    addLink(QStringLiteral("t"), kStoreUser, QStringLiteral("ws-team"));
    // The flag arrives as the string "1" and still counts as read. The record names no workspace
    // and is applied.
    await(applyPersonalReadStateFromLinkJson(*db, kStoreUser, Json{{"id", "p"}, {"is_read", "1"}, {"read_at", "2026-01-01T08:00:00Z"}}));
    // Names a team workspace, so its flag is not taken over as the user's own read state, and t
    // stays unread.
    await(applyPersonalReadStateFromLinkJson(*db, kStoreUser,
                                             Json{{"id", "t"}, {"workspace_id", "ws-team"}, {"is_read", true}}));
    // Fetches the row anew on each call, so every expectation sees the effect of the latest write.
    const auto read = [&](const char* id) { return await(db->linksDao().getLinkRowById(QString::fromLatin1(id))); };
    EXPECT_TRUE(read("p")->isRead);
    EXPECT_TRUE(read("p")->readAt.has_value());
    EXPECT_FALSE(read("t")->isRead);
    // The flag and its time are written together: is_read without read_at keeps p read but drops
    // the time stored before.
    await(applyPersonalReadStateFromLinkJson(*db, kStoreUser, Json{{"id", "p"}, {"is_read", true}}));
    EXPECT_FALSE(read("p")->readAt.has_value()) << "a missing read_at clears it";
    await(applyPersonalReadStateFromLinkJson(*db, kStoreUser, Json{{"id", "p"}}));
    EXPECT_TRUE(read("p")->isRead) << "a record without is_read leaves the state";
    // An id that is not text is an error, unlike a missing is_read, which just leaves the row
    // alone.
    EXPECT_THROW(await(applyPersonalReadStateFromLinkJson(*db, kStoreUser, Json{{"id", 5}, {"is_read", true}})),
                 std::invalid_argument);
}

} // namespace
} // namespace qn::test
