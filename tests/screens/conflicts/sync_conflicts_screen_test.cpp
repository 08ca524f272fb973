// The sync-conflicts screen over a real run: the conflicts come from the fake backend through the
// sync repository, a choice goes back to it, and the list follows.

#include "screens/conflicts/sync_conflict_texts.h"
#include "l10n/localization_scope.h"
#include "state/conflicts/sync_conflicts_model.h"

#include "support/model_checks.h"
#include "support/screen_harness.h"

namespace qn {
namespace {

using test::FakeFault;
using test::clickItem;
using test::isShown;
using test::kHarnessUser;

// Plays the sync-conflicts screen against a fake backend: a test stores records or sets a fault
// there, runs start(), opens the route, acts on the tiles and compares the screen with what the
// backend now holds. The records come from conflict(), which makes them pending, gives them to the
// harness user and derives the entity id from the record's id, so "c3" gives "entity-c3". The
// fixture puts a model checker on the list once it is open and drops it before the harness goes
// down. The table test at the end opens no screen and compares entity labels alone.
Json conflict(const char* id, const char* entityType, Json local, Json remote) {
    Json c = Json::object();
    c["id"] = id;
    c["user_id"] = kHarnessUser.toStdString();
    c["entity_type"] = entityType;
    c["entity_id"] = std::string("entity-") + id;
    c["local_version"] = std::move(local);
    c["remote_version"] = std::move(remote);
    c["resolution"] = "pending";
    c["created_at"] = "2026-01-01T10:00:00.000Z";
    return c;
}

// The keys by which the backend counts requests and takes faults. The resolve key holds the
// pattern "{id}" and no real id, so a fault set on it is not tied to one conflict.
const QString kConflicts = QStringLiteral("GET /sync/conflicts");
const QString kResolve = QStringLiteral("PATCH /sync/conflicts/{id}");

class SyncConflictsScreenTest : public test::ScreenHarness {
protected:
    // Opens the screen once the list has loaded, with a model checker on the list it shows.
    void openConflicts() {
        // The tests that call this have run start() first, and have stored their records before
        // that.
        open(QStringLiteral("/sync/conflicts"));
        modelTester = test::checkModel(state().syncConflicts());
    }
    void TearDown() override {
        // The checker watches a model taken from the harness's state, so it is released before the
        // base class takes that state down.
        modelTester.reset();
        test::ScreenHarness::TearDown();
    }
    // For a tile that should be on screen. A test that expects a tile to be gone compares item()
    // with nullptr instead.
    QQuickItem* tile(const char* id) { return shown(QStringLiteral("conflictTile_") + QString::fromLatin1(id)); }
    static QString textIn(QQuickItem* parent, const char* name) {
        QQuickItem* found = within(parent, QString::fromLatin1(name));
        // A text that no tile shows: a child that is not found fails the comparison with a
        // readable value, and cannot be mistaken for a title that is empty.
        return found ? found->property("text").toString() : QStringLiteral("<none>");
    }

    // Null until openConflicts() runs. The guest test never gets that far, and resetting a null
    // pointer in TearDown() does nothing.
    std::unique_ptr<QAbstractItemModelTester> modelTester;
};

TEST_F(SyncConflictsScreenTest, AGuestHasNoConflictsWithoutAskingTheServerAndIsSentToSignIn) {
    // A conflict waits on the server, so an empty list below means it was not fetched, not that
    // there was none.
    backend().addConflict(conflict("c1", "link", Json{{"title", "Mine"}}, Json{{"title", "Theirs"}}));
    start(false);
    const SyncConflictsModel* conflicts = state().syncConflicts();
    ASSERT_NE(conflicts, nullptr);
    // The guest's list counts as loaded with nothing in it, which differs from a list still
    // waiting for its value.
    EXPECT_TRUE(conflicts->hasValue());
    EXPECT_EQ(conflicts->count(), 0);
    router().go(QStringLiteral("/sync/conflicts"));
    ASSERT_TRUE(test::waitUntil([&] { return router().current().location == QStringLiteral("/auth"); }));
    // Counted after the redirect, so a request made at start or by the visit to the route would
    // both show up here.
    EXPECT_EQ(backend().count(kConflicts), 0);
}

TEST_F(SyncConflictsScreenTest, EachTileShowsItsKindAndBothVersionsTitles) {
    backend().addConflict(conflict("c1", "link", Json{{"title", "Mine"}}, Json{{"title", "Theirs"}}));
    backend().addConflict(conflict("c2", "tag", Json{{"name", "reading"}}, Json{{"name", "to-read"}}));
    // The case without usable titles: the local version has no title at all and the remote one has
    // a null title. Both fall back to the entity id, and the type "note", which has no label of
    // its own, shows as it is.
    backend().addConflict(conflict("c3", "note", Json{{"body", "x"}}, Json{{"title", nullptr}}));
    start();
    openConflicts();

    struct Expected {
        const char* id;
        const char* kind;
        const char* local;
        const char* remote;
    };
    for (const Expected& e : {Expected{"c1", "Link", "Mine", "Theirs"}, Expected{"c2", "Tag", "reading", "to-read"},
                              Expected{"c3", "note", "entity-c3", "entity-c3"}}) {
        SCOPED_TRACE(e.id);
        QQuickItem* t = tile(e.id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(textIn(t, "conflictKind"), QString::fromUtf8(e.kind));
        // Both halves of a tile have a child called versionTitle, so the search is first narrowed
        // to one half. Searching the whole tile could not tell the two titles apart.
        EXPECT_EQ(textIn(within(t, QStringLiteral("localVersion")), "versionTitle"), QString::fromUtf8(e.local));
        EXPECT_EQ(textIn(within(t, QStringLiteral("remoteVersion")), "versionTitle"), QString::fromUtf8(e.remote));
    }
    screenshot(QStringLiteral("sync-conflicts"));
}

TEST_F(SyncConflictsScreenTest, KeepingAVersionSendsItAndTheTileGoes) {
    backend().addConflict(conflict("c1", "link", Json{{"title", "Mine"}}, Json{{"title", "Theirs"}}));
    backend().addConflict(conflict("c2", "link", Json{{"title", "A"}}, Json{{"title", "B"}}));
    start();
    openConflicts();
    // The second conflict is settled first, so that the first one, left standing, proves that one
    // choice removes one tile.
    clickItem(within(tile("c2"), QStringLiteral("keepRemote")));
    // The answer arrives after the click returns, so the test waits for the tile to go before it
    // reads the backend.
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("conflictTile_c2")) == nullptr; }));
    EXPECT_EQ((*backend().conflict(QStringLiteral("c2")))["resolution"], "remote_wins");
    EXPECT_NE(item(QStringLiteral("conflictTile_c1")), nullptr);

    clickItem(within(tile("c1"), QStringLiteral("keepLocal")));
    // With the last conflict settled the list has no rows, and the empty state takes its place.
    ASSERT_NE(shown(QStringLiteral("conflictsEmpty")), nullptr);
    EXPECT_EQ((*backend().conflict(QStringLiteral("c1")))["resolution"], "local_wins");
    EXPECT_EQ(textOf(QStringLiteral("conflictsEmptyTitle")), QStringLiteral("No Conflicts"));
    // A choice that succeeds says nothing: the tile's going is the only sign.
    EXPECT_FALSE(messenger().visible());
    screenshot(QStringLiteral("sync-conflicts-empty"));
}

TEST_F(SyncConflictsScreenTest, AFailedChoiceKeepsTheTileAndSaysWhy) {
    backend().addConflict(conflict("c1", "link", Json{{"title", "Mine"}}, Json{{"title", "Theirs"}}));
    start();
    openConflicts();
    // Set after the list has loaded and for one request, so it meets the PATCH that the click
    // sends.
    backend().failNext(kResolve, FakeFault::withStatus(400, QStringLiteral("bad_request"), QStringLiteral("bad")));
    clickItem(within(tile("c1"), QStringLiteral("keepLocal")));
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    // The screen's own prefix is followed by the repository's message; the "bad" from the server's
    // answer is not shown to the user.
    EXPECT_EQ(messenger().text(), QStringLiteral("Failed to resolve: Failed to resolve conflict"));
    EXPECT_EQ(textOf(QStringLiteral("snackBarText")), messenger().text());
    screenshot(QStringLiteral("sync-conflicts-failed"));
    QQuickItem* t = tile("c1");
    ASSERT_NE(t, nullptr);
    // The tile hides its buttons while a choice is under way, so their return is waited for: the
    // user can then try again.
    EXPECT_TRUE(test::waitUntil([&] { return isShown(within(t, QStringLiteral("keepLocal"))); }));
    // Still the one load from the start: a failed choice does not fetch the list again.
    EXPECT_EQ(backend().count(kConflicts), 1);
}

TEST_F(SyncConflictsScreenTest, WhileOneTileResolvesTheOthersKeepTheirButtons) {
    backend().addConflict(conflict("c1", "link", Json{{"title", "Mine"}}, Json{{"title", "Theirs"}}));
    backend().addConflict(conflict("c2", "link", Json{{"title", "A"}}, Json{{"title", "B"}}));
    start();
    openConflicts();
    // This fault leaves the request unanswered, so the tile stays in its resolving state for as
    // long as the checks below need it.
    backend().failNext(kResolve, FakeFault::timeout());
    clickItem(within(tile("c1"), QStringLiteral("keepLocal")));
    // Once the backend holds the request, the choice is known to be on its way, and the looks of
    // the tiles can be read without a race.
    ASSERT_TRUE(test::waitUntil([&] { return backend().heldCount() == 1; }));
    EXPECT_TRUE(isShown(within(tile("c1"), QStringLiteral("resolving"))));
    EXPECT_FALSE(isShown(within(tile("c1"), QStringLiteral("keepLocal"))));
    EXPECT_TRUE(isShown(within(tile("c2"), QStringLiteral("keepLocal"))));
    EXPECT_TRUE(isShown(within(tile("c2"), QStringLiteral("keepRemote"))));
    screenshot(QStringLiteral("sync-conflicts-resolving"));
    // The run ends with the choice still on its way: the tile hears of it without a warning.
}

TEST_F(SyncConflictsScreenTest, AFailedLoadShowsTheErrorInPlaceOfTheList) {
    // Applies to each load, unlike failNext(), so a repeated request would not turn the error into
    // a list.
    backend().failAlways(kConflicts, FakeFault::withStatus(400, QStringLiteral("bad_request"), QStringLiteral("bad")));
    start();
    openConflicts();
    ASSERT_NE(shown(QStringLiteral("conflictsError")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("conflictsError")),
              QStringLiteral("Failed to load conflicts: NetworkException: Failed to fetch unresolved conflicts"));
    // The list is not merely hidden behind the error: no such item exists.
    EXPECT_EQ(item(QStringLiteral("conflictsList")), nullptr);
    screenshot(QStringLiteral("sync-conflicts-error"));
}

struct EntityLabelCase {
    const char* locale;
    const char* entityType;
    const char* expected;
};

class SyncConflictEntityLabelTest : public ::testing::TestWithParam<EntityLabelCase> {};

TEST_P(SyncConflictEntityLabelTest, KnownTypesAreNamedInTheLanguageOthersShowRaw) {
    // The lambda supplies the locale of the case, and the scope has to live until the label has
    // been read from its localizations.
    LocalizationScope scope([] { return std::optional<AppLocale>(AppLocale(QString::fromLatin1(GetParam().locale))); },
                            QString());
    EXPECT_EQ(SyncConflictTexts::entityLabel(scope.localizations(), QString::fromLatin1(GetParam().entityType)),
              QString::fromUtf8(GetParam().expected));
}

// "Tag" reads the same in English and German, so the "Kategorie" row is the one that proves the
// language is used. "workspace" and the empty type have no label and come back unchanged.
INSTANTIATE_TEST_SUITE_P(Types, SyncConflictEntityLabelTest,
                         ::testing::Values(EntityLabelCase{"en", "link", "Link"},
                                           EntityLabelCase{"en", "category", "Category"},
                                           EntityLabelCase{"en", "tag", "Tag"},
                                           EntityLabelCase{"en", "workspace", "workspace"},
                                           EntityLabelCase{"en", "", ""},
                                           EntityLabelCase{"de", "tag", "Tag"},
                                           EntityLabelCase{"de", "category", "Kategorie"}));

} // namespace
} // namespace qn
