/*
 * Runs the tag list, the category list and the sync conflict list against a fixture with a real
 * session and database, and checks which rows they show and what happens when an action fails.
 * Tags and categories are written straight to the tables, while conflicts come from an in-memory
 * repository whose answers and errors a test can set. A model is built after its rows exist, then
 * the event loop is pumped until it has a value, is not loading and has the expected row count.
 * Only then are rows read, because loading finishes later than the constructor. Changes of user,
 * workspace or language go through the shared session and notifiers, and the models are expected
 * to follow.
 */
#include "state/categories/category_list_model.h"
#include "state/settings/preference_notifiers.h"
#include "state/conflicts/sync_conflicts_model.h"
#include "state/filter/tag_list_model.h"

#include "core/domain/repositories/sync_repository.h"

#include "state/state_fixture.h"
#include "support/model_checks.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::kTeamId;
using test::kUserA;

class TagAndCategoryTest : public test::StateTest {
protected:
    // The models hold the session pointer and a pointer to the tags DAO, so they are destroyed
    // before the base fixture takes those down.
    void TearDown() override {
        tagList.reset();
        catalog.reset();
        categoryList.reset();
        StateTest::TearDown();
    }

    // A workspace of nullopt makes a tag that belongs to no workspace; the tests call such a tag
    // "legacy". The tag row is inserted before its link rows, and the links named in linkIds are
    // expected to have been saved by the caller.
    void addTag(const QString& id, std::optional<QString> workspace, const QStringList& linkIds = {}) {
        TagsCompanion tag;
        tag.id = id;
        tag.userId = kUserA;
        tag.workspaceId = std::move(workspace);
        tag.name = QStringLiteral("tag ") + id;
        await(db().tagsDao().insertTag(tag));
        for (const QString& linkId : linkIds) {
            await(db().tagsDao().addTagToLink(linkId, id));
        }
    }

    // Both categories used below get the same sortOrder of 0 and no workspace, so neither of these
    // can tell them apart in a list.
    void addCategory(const QString& id, const QString& name) {
        CategoriesCompanion c;
        c.id = id;
        c.name = name;
        c.userId = kUserA;
        c.workspaceId = std::optional<QString>();
        c.sortOrder = 0;
        await(db().insert(c));
    }

    // The count callback captures the DAO's address and not the fixture, so a model built from
    // these dependencies must go before the database does.
    TagListModel::Deps tagDeps() {
        TagsDao* dao = &db().tagsDao();
        return {session.get(), tags, [dao] { return dao->getTagLinkCounts(); }, tasks};
    }

    // One role of every row, as the screens read it.
    static QStringList column(const EntityListModelBase& model, const char* role) {
        // This is a reverse lookup from role name to role number. A name the model doesn't have
        // gives 0, which is Qt::DisplayRole, so a misspelt role reads the wrong data and does not
        // fail here.
        const int key = model.roleNames().key(role);
        QStringList out;
        for (int i = 0; i < model.count(); ++i) {
            out << model.data(model.index(i), key).toString();
        }
        return out;
    }

    // Pumps the event loop until the model has a value, has stopped loading and shows exactly this
    // many rows. All three are needed: during a reload the old rows may still be there, and an
    // empty model may simply not have loaded yet. False means the wait ended first.
    template <typename T>
    bool settled(const EntityListModel<T>& model, int count) {
        return test::pumpUntil([&] { return model.state().hasValue() && !model.isLoading() && model.count() == count; });
    }

    std::unique_ptr<TagListModel> tagList;
    std::unique_ptr<TagListModel> catalog;
    std::unique_ptr<CategoryListModel> categoryList;
};

TEST_F(TagAndCategoryTest, TheTagListFollowsTheScopeWithItsEntryCounts) {
    signIn(kUserA);
    save(entry("l1", kUserA, std::nullopt));
    save(entry("l2", kUserA, std::nullopt, 1));
    addTag("legacy", std::nullopt, {"l1", "l2"});
    addTag("personal", kUserA, {"l1"});
    addTag("team", kTeamId);
    tagList = std::make_unique<TagListModel>(tagDeps());
    // The checker has to stay in a named variable, since it watches the model only while it lives.
    // As a local it is gone before TearDown destroys the model.
    const auto tagChecks = test::checkModel(tagList.get());
    ASSERT_TRUE(settled(*tagList, 2));
    EXPECT_EQ(column(*tagList, "id"), (QStringList{"legacy", "personal"}));
    // "legacy" was put on l1 and l2 and "personal" on l1 alone, hence 2 and 1. The team tag is
    // left out while no team workspace is active.
    EXPECT_EQ(column(*tagList, "linkCount"), (QStringList{"2", "1"}));

    WorkspaceEntity team;
    team.id = kTeamId;
    team.kind = QStringLiteral("team");
    session->setActiveWorkspace(team);
    // In the team scope the tag without a workspace disappears as well, so the two rows become
    // one.
    ASSERT_TRUE(settled(*tagList, 1));
    EXPECT_EQ(column(*tagList, "id"), QStringList{"team"});
}

TEST_F(TagAndCategoryTest, TagCountsFollowTheLinksBeingTaggedAndUntagged) {
    signIn(kUserA);
    save(entry("l1", kUserA, std::nullopt));
    save(entry("l2", kUserA, std::nullopt, 1));
    addTag("t1", std::nullopt, {"l1"});
    tagList = std::make_unique<TagListModel>(tagDeps());
    const auto tagChecks = test::checkModel(tagList.get());
    ASSERT_TRUE(settled(*tagList, 1));
    ASSERT_EQ(column(*tagList, "linkCount"), QStringList{"1"});

    TagActionsNotifier actions(tags);
    await(actions.setTagsForLink(QStringLiteral("l2"), {QStringLiteral("t1")}));
    // The list is not told to reload; it has to notice the new link_tags row itself, which takes
    // some turns of the event loop.
    EXPECT_TRUE(test::pumpUntil([&] { return column(*tagList, "linkCount") == QStringList{"2"}; }));
    await(actions.setTagsForLink(QStringLiteral("l1"), {}));
    await(actions.setTagsForLink(QStringLiteral("l2"), {}));
    // An empty tag list removes the links but not the tag: t1 stays as a row with count 0.
    EXPECT_TRUE(test::pumpUntil([&] { return column(*tagList, "linkCount") == QStringList{"0"}; }));
}

TEST_F(TagAndCategoryTest, ATagCatalogueKeepsItsWorkspaceWithTheRepositorysCounts) {
    signIn(kUserA);
    save(entry("l1", kUserA, kTeamId));
    addTag("team", kTeamId, {"l1"});
    addTag("legacy", std::nullopt);
    // catalog() returns a raw pointer that the unique_ptr takes over. With false as the last
    // argument, the tag without a workspace is left out and one row remains.
    catalog.reset(TagListModel::catalog(tagDeps(), kTeamId, false));
    ASSERT_TRUE(settled(*catalog, 1));
    // The team tag is on l1 and still shows 0, because a catalogue takes its counts from the
    // repository and not from the getTagLinkCounts callback the scoped list uses.
    EXPECT_EQ(catalog->items().front().linkCount, 0);

    // With true the tag without a workspace joins the workspace's own: "team" and "legacy" make
    // two.
    catalog.reset(TagListModel::catalog(tagDeps(), kTeamId, true));
    ASSERT_TRUE(settled(*catalog, 2));
    // The scope does not move a catalogue.
    session->setActiveWorkspace(std::nullopt);
    // The third row shows that the catalogue still watches its own workspace after the session
    // left it.
    addTag("later", kTeamId);
    EXPECT_TRUE(settled(*catalog, 3));
}

TEST_F(TagAndCategoryTest, TagActionsEndDoneOrFailedWithoutThrowing) {
    signIn(kUserA);
    save(entry("l1", kUserA, std::nullopt));
    addTag("t1", std::nullopt);
    addTag("t2", std::nullopt);
    TagActionsNotifier actions(tags);
    QSignalSpy spy(&actions, &TagActionsNotifier::statusChanged);
    await(actions.setTagsForLink(QStringLiteral("l1"), {QStringLiteral("t2"), QStringLiteral("t1")}));
    EXPECT_EQ(actions.status(), TagActionsNotifier::Status::done);
    // One action gives two status signals, and after the second the status reads done.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(value("SELECT COUNT(*) FROM link_tags WHERE link_id = 'l1'").toInt(), 2);

    // Closing the database makes the next write fail. The await must still return normally, so the
    // caller learns of the failure from status() and errorText() and not from an exception.
    db().close();
    await(actions.setTagsForLink(QStringLiteral("l1"), {}));
    EXPECT_EQ(actions.status(), TagActionsNotifier::Status::failed);
    EXPECT_TRUE(actions.errorText().contains(QStringLiteral("Failed to set tags for link")));
}

TEST_F(TagAndCategoryTest, CategoriesAreCountedInTheScopeAndReadAgainForAnotherLanguage) {
    signIn(kUserA);
    addCategory("c-news", QStringLiteral("news"));
    addCategory("c-art", QStringLiteral("Art"));
    LinkEntity filed = entry("l1", kUserA, std::nullopt);
    filed.categoryId = QStringLiteral("c-news");
    save(filed);
    // This entry lies in the team workspace, so it must not add to the count of c-art in the
    // personal scope. That is why the counts below are 1 and 0.
    LinkEntity teamEntry = entry("l2", kUserA, kTeamId, 1);
    teamEntry.categoryId = QStringLiteral("c-art");
    save(teamEntry);
    AppLanguageNotifier language(preferences);
    categoryList = std::make_unique<CategoryListModel>(CategoryListModel::Deps{session.get(), categories, &language});
    const auto categoryChecks = test::checkModel(categoryList.get());
    ASSERT_TRUE(settled(*categoryList, 2));
    // With equal sortOrder, "news" still comes before "Art", so the rows are not in alphabetical
    // order.
    EXPECT_EQ(column(*categoryList, "id"), (QStringList{"c-news", "c-art"}));
    EXPECT_EQ(column(*categoryList, "linkCount"), (QStringList{"1", "0"}));

    QSignalSpy reloads(categoryList.get(), &EntityListModelBase::stateChanged);
    language.setLanguage(AppLanguage::de);
    // Checked without pumping: the model has to announce the reload during setLanguage itself. The
    // number of signals is left open, so only a lower bound is tested.
    EXPECT_GE(reloads.count(), 1);
    ASSERT_TRUE(settled(*categoryList, 2));
}

// ---- sync conflicts ----------------------------------------------------------------------------

// The backend's conflict list as the sync repository hands it out.
class FakeConflictRepository final : public SyncRepository {
public:
    QList<SyncConflictEntity> pending;
    // While set, fetches fail with this exception; a null pointer, the default, means success.
    // resolveError does the same for resolutions.
    std::exception_ptr fetchError;
    std::exception_ptr resolveError;
    // Counts failed fetches too, since it is raised before the error is thrown.
    int fetches = 0;
    // Successful resolutions as "id=resolution", for example "c1=local_wins". A failed one leaves
    // no trace here.
    QStringList resolutions;

    QCoro::Task<QList<SyncConflictEntity>> getUnresolvedConflicts() override {
        ++fetches;
        // The co_return below makes this function a coroutine, so the exception is stored in the
        // task and reaches whoever awaits it, not the code that merely calls the function.
        if (fetchError) {
            std::rethrow_exception(fetchError);
        }
        const QList<SyncConflictEntity> copy = pending;
        co_return copy;
    }
    QCoro::Task<> resolveConflict(QString conflictId, QString resolution) override {
        // The error comes before any change, so a failed resolution leaves the conflict in
        // pending, as a backend that refused it would.
        if (resolveError) {
            std::rethrow_exception(resolveError);
        }
        resolutions << conflictId + QLatin1Char('=') + resolution;
        pending.removeIf([&](const SyncConflictEntity& c) { return c.id == conflictId; });
        co_return;
    }
    QCoro::Task<> triggerDifferentialSync() override { co_return; }
    QCoro::Task<> triggerFullSync() override { co_return; }
    Stream<SyncStatusEntity> watchSyncStatus() override { return {}; }
    QCoro::Task<bool> pushLinkToRemoteIfOnline(QString) override { co_return false; }
    QCoro::Task<> migrateGuestData(QString) override { co_return; }
};

class SyncConflictsTest : public test::StateTest {
protected:
    // The tester watches the model and therefore goes first, then the model, then the session it
    // points to.
    void TearDown() override {
        tester.reset();
        conflicts.reset();
        StateTest::TearDown();
    }
    // Builds the model under test and attaches a tester to it. Call it once per test: the tester
    // belongs to the model it was created with.
    SyncConflictsModel& make() {
        conflicts = std::make_unique<SyncConflictsModel>(SyncConflictsModel::Deps{session.get(), sync, tasks});
        tester = test::checkModel(conflicts.get());
        return *conflicts;
    }
    bool settled(int count) {
        return test::pumpUntil(
            [&] { return conflicts->state().hasValue() && !conflicts->isLoading() && conflicts->count() == count; });
    }

    // Exists from the fixture's construction, so a test can fill pending or set an error before
    // the model makes its first request.
    std::shared_ptr<FakeConflictRepository> sync = std::make_shared<FakeConflictRepository>();
    std::unique_ptr<SyncConflictsModel> conflicts;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The entity id is derived from the conflict id, so "c1" is about "l-c1". The two versions differ
// in their title, which lets a test tell which side it reads.
SyncConflictEntity conflict(const char* id) {
    SyncConflictEntity c;
    c.id = QString::fromLatin1(id);
    c.entityType = QStringLiteral("link");
    c.entityId = QStringLiteral("l-") + c.id;
    c.localVersion = Json{{"title", "Mine"}};
    c.remoteVersion = Json{{"title", "Theirs"}};
    return c;
}

TEST_F(SyncConflictsTest, AGuestHasNoneWithoutARequestAndSigningInFetchesThem) {
    sync->pending = {conflict("c1")};
    make();
    // No pumping here: a guest's empty list has to be a finished value as soon as the model is
    // built, although a conflict is waiting in the repository.
    EXPECT_TRUE(conflicts->state().hasValue());
    EXPECT_EQ(conflicts->count(), 0);
    EXPECT_EQ(sync->fetches, 0);

    signIn(kUserA);
    ASSERT_TRUE(settled(1));
    EXPECT_EQ(conflicts->get(0).value(QStringLiteral("remoteVersion")).toMap().value(QStringLiteral("title")),
              QStringLiteral("Theirs"));
    signIn(std::nullopt);
    EXPECT_TRUE(settled(0));
    // Still the one fetch from signing in: signing out empties the list without asking the
    // repository.
    EXPECT_EQ(sync->fetches, 1);
}

TEST_F(SyncConflictsTest, ResolvingTheLastConflictLeavesAnEmptyList) {
    signIn(kUserA);
    sync->pending = {conflict("c1")};
    ConflictActions actions(sync, &make());
    ASSERT_TRUE(settled(1));
    await(actions.resolveConflict(QStringLiteral("c1"), QStringLiteral("local_wins")));
    EXPECT_EQ(sync->resolutions, QStringList{"c1=local_wins"});
    // An empty list must count as a loaded value, because settled() also requires hasValue().
    EXPECT_TRUE(settled(0));
}

TEST_F(SyncConflictsTest, AFailedResolutionIsThrownAndTheListStays) {
    signIn(kUserA);
    sync->pending = {conflict("c1")};
    ConflictActions actions(sync, &make());
    ASSERT_TRUE(settled(1));
    // Set only after the first load has settled, so that the list has a row to keep.
    sync->resolveError = std::make_exception_ptr(NetworkException(QStringLiteral("Failed to resolve conflict")));
    EXPECT_THROW(await(actions.resolveConflict(QStringLiteral("c1"), QStringLiteral("remote_wins"))),
                 NetworkException);
    // Gives a reload that was queued by mistake the chance to run, so that it would show in the
    // fetch count.
    QCoreApplication::processEvents();
    EXPECT_EQ(sync->fetches, 1);
    EXPECT_EQ(conflicts->count(), 1);
}

TEST_F(SyncConflictsTest, AFailedFetchIsTheListsErrorAndKeepsTheLastRows) {
    signIn(kUserA);
    sync->pending = {conflict("c1")};
    make();
    ASSERT_TRUE(settled(1));
    sync->fetchError = std::make_exception_ptr(NetworkException(QStringLiteral("Failed to fetch unresolved conflicts")));
    conflicts->reload();
    // Waits on the error text and not on settled(), because the failed reload is expected to leave
    // the row count as it was.
    ASSERT_TRUE(test::pumpUntil([&] { return !conflicts->errorText().isEmpty(); }));
    EXPECT_EQ(conflicts->errorText(), QStringLiteral("NetworkException: Failed to fetch unresolved conflicts"));
    EXPECT_EQ(conflicts->count(), 1);
}

// One version of a conflicting entity and the title expected for it; name becomes part of the
// test's name and must be a valid identifier.
struct VersionTitleCase {
    const char* name;
    Json version;
    const char* expected;
};

class SyncConflictVersionTitleTest : public ::testing::TestWithParam<VersionTitleCase> {};

TEST_P(SyncConflictVersionTitleTest, TitleThenNameThenTheEntityId) {
    EXPECT_EQ(SyncConflictsModel::versionTitle(GetParam().version, QStringLiteral("entity-1")),
              QString::fromUtf8(GetParam().expected));
}

// A null title counts as absent and falls through to the name, but an empty one is a title and
// stays empty. The number 42 becomes the text "42". With neither key, or with a value that is no
// map, the entity id is used.
INSTANTIATE_TEST_SUITE_P(
    Versions, SyncConflictVersionTitleTest,
    ::testing::Values(VersionTitleCase{"Title", Json{{"title", "Mine"}, {"name", "tag"}}, "Mine"},
                      VersionTitleCase{"NameOnly", Json{{"name", "reading"}}, "reading"},
                      VersionTitleCase{"NullTitleFallsToName", Json{{"title", nullptr}, {"name", "reading"}}, "reading"},
                      VersionTitleCase{"EmptyTitleStays", Json{{"title", ""}, {"name", "reading"}}, ""},
                      VersionTitleCase{"NumberInTextForm", Json{{"title", 42}}, "42"},
                      VersionTitleCase{"Neither", Json{{"url", "https://example.org"}}, "entity-1"},
                      VersionTitleCase{"NotAMap", Json(nullptr), "entity-1"}),
    [](const ::testing::TestParamInfo<VersionTitleCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
