/*
 * Runs the link list and search results models over saved database entries and compares the ids
 * they show with an expected order. One fixture holds the filter, sort and switch notifiers and
 * passes them to the model by pointer, so a test changes a notifier and then looks at the model.
 * Query results arrive through the event loop, so checks that depend on a query pump it until the
 * ids match, while checks of filtering in memory read the model at once. The search fixture
 * extends the list fixture with a query notifier and a clock that the test moves by hand.
 */
#include "state/link_list_model.h"
#include "state/search_results_model.h"

#include "state/state_fixture.h"
#include "support/log_lines.h"
#include "support/model_checks.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::kTeamId;
using test::kUserA;

class LinkListModelTest : public test::StateTest {
protected:
    void SetUp() override {
        // The base goes first, since both switches are constructed from the preferences it
        // supplies.
        StateTest::SetUp();
        privateOnly = std::make_unique<PrivateLinksFilterNotifier>(preferences);
        filesOnly = std::make_unique<FileLinksFilterNotifier>(preferences);
    }
    void TearDown() override {
        // The checker watches the model and the model holds pointers into the base fixture, so
        // they go in this order, before the base is torn down.
        modelChecks.reset();
        model.reset();
        StateTest::TearDown();
    }

    // Tests save their entries before calling this, so the first load already finds them. The
    // reference holds until the model is replaced or torn down.
    LinkListModel& makeModel() {
        model = std::make_unique<LinkListModel>(
            LinkListModel::Deps{session.get(), links, &filter, &sort, privateOnly.get(), filesOnly.get()});
        modelChecks = test::checkModel(model.get());
        return *model;
    }

    // Waits until the model shows exactly these ids, in order.
    bool shows(const QStringList& ids) {
        // A matching id list is not enough: the model must also have a value and have finished
        // loading, so a list left over from before a reload does not pass. The comparison is
        // sensitive to order.
        const bool ok = test::pumpUntil([&] { return model->hasValue() && !model->isLoading() && model->ids() == ids; });
        if (!ok) {
            // Reports what was shown instead, as the bare boolean would not tell. This failure
            // does not end the test; a caller that cannot go on wraps the call in ASSERT_TRUE.
            ADD_FAILURE() << "shown: " << model->ids().join(QLatin1Char(' ')).toStdString();
        }
        return ok;
    }

    // Declared ahead of the model that points at them, so they are destroyed after it.
    LinkFilterNotifier filter;
    LinkSortNotifier sort;
    std::unique_ptr<PrivateLinksFilterNotifier> privateOnly;
    std::unique_ptr<FileLinksFilterNotifier> filesOnly;
    std::unique_ptr<LinkListModel> model;
    std::unique_ptr<QAbstractItemModelTester> modelChecks;
};

TEST_F(LinkListModelTest, ThePersonalScopeListsEntriesWithoutAWorkspaceAndTheTeamScopeOnlyItsOwn) {
    signIn(kUserA);
    save(entry("legacy", kUserA, std::nullopt, 1));
    // A workspace id equal to the user id counts as personal, just like no workspace at all. The
    // last argument orders entries by creation, and the default sort puts the newest first, so 2
    // comes before 1.
    save(entry("own-id", kUserA, kUserA, 2));
    save(entry("team", kUserA, kTeamId, 3));
    makeModel();
    EXPECT_TRUE(shows({"own-id", "legacy"}));

    WorkspaceEntity team;
    team.id = kTeamId;
    team.kind = QStringLiteral("team");
    // The same model has to switch scope by itself; it is not made again.
    session->setActiveWorkspace(team);
    EXPECT_TRUE(shows({"team"}));
}

TEST_F(LinkListModelTest, WithNobodySignedInTheGuestsEntriesAreListed) {
    save(entry("g1", kGuestUserId, std::nullopt, 1));
    // Newer than g1, so it would lead the list if entries of other users got in.
    save(entry("a1", kUserA, std::nullopt, 2));
    makeModel();
    EXPECT_TRUE(shows({"g1"}));
}

TEST_F(LinkListModelTest, TitleSortIgnoresCaseAndEqualKeysFallBackToTheId) {
    signIn(kUserA);
    LinkEntity b = entry("id-3", kUserA, std::nullopt, 1);
    b.title = QStringLiteral("Banana");
    LinkEntity a = entry("id-9", kUserA, std::nullopt, 2);
    a.title = QStringLiteral("apple");
    LinkEntity a2 = entry("id-1", kUserA, std::nullopt, 3);
    a2.title = QStringLiteral("Apple");
    for (const auto& link : {b, a, a2}) {
        save(link);
    }
    makeModel();
    // The default order, by creation and newest first: 3, 2, 1.
    ASSERT_TRUE(shows({"id-1", "id-9", "id-3"}));

    sort.setSort(LinkSortField::title, SortDirection::ascending);
    // Without case, "Apple" and "apple" tie, so id-1 goes before id-9, and "Banana" follows.
    EXPECT_TRUE(shows({"id-1", "id-9", "id-3"}));
    sort.setSort(LinkSortField::title, SortDirection::descending);
    // Descending turns the titles round but not the fallback: the tied pair stays id-1, id-9.
    EXPECT_TRUE(shows({"id-3", "id-1", "id-9"}));

    // Entries saved within the same second keep one order whatever order they arrive in.
    save(entry("z", kUserA, std::nullopt, 10));
    save(entry("m", kUserA, std::nullopt, 10));
    sort.setSort(LinkSortField::createdAt, SortDirection::descending);
    EXPECT_TRUE(shows({"m", "z", "id-1", "id-9", "id-3"}));
    sort.setSort(LinkSortField::createdAt, SortDirection::ascending);
    // m and z share the time 10 and stay in id order in both directions, while the entries at 1, 2
    // and 3 turn round.
    EXPECT_TRUE(shows({"id-3", "id-9", "id-1", "m", "z"}));
}

TEST_F(LinkListModelTest, ContentTypeTagsAndSortApplyToTheLastListWithoutAQuery) {
    signIn(kUserA);
    LinkEntity video = entry("video", kUserA, std::nullopt, 1);
    // The mixed case and the www prefix must not keep the host from being recognised as video.
    video.url = QStringLiteral("https://www.YouTube.com/watch?v=1");
    LinkEntity pdf = entry("pdf", kUserA, std::nullopt, 2);
    // A document counts as text under the content type filter, which is why pdf turns up next to
    // note below.
    pdf.sourceType = QStringLiteral("document_pdf");
    LinkEntity note = entry("note", kUserA, std::nullopt, 3);
    note.url.reset();
    LinkEntity image = entry("image", kUserA, std::nullopt, 4);
    image.url.reset();
    // With no address, the local media path is what is left to mark this entry as an image.
    image.localMediaPath = QStringLiteral("media/x.png");
    for (const auto& link : {video, pdf, note, image}) {
        save(link);
    }
    TagsCompanion tag;
    tag.id = QStringLiteral("tag-1");
    tag.userId = kUserA;
    tag.name = QStringLiteral("read later");
    // The tag and its tie to pdf are stored before the model is made, so the first load carries
    // them and the tag filter needs no later query.
    await(db().tagsDao().insertTag(tag));
    await(db().tagsDao().addTagToLink(QStringLiteral("pdf"), QStringLiteral("tag-1")));
    makeModel();
    ASSERT_TRUE(shows({"image", "note", "pdf", "video"}));

    // Counting starts once the first load is done, so its own statement is left out.
    const auto queries = countStatements(QStringLiteral("FROM links"));
    filter.setContentType(ContentType::video);
    // Read without pumping: a filter change must have taken effect when the setter returns.
    EXPECT_EQ(model->ids(), QStringList{"video"});
    filter.setContentType(ContentType::text);
    EXPECT_EQ(model->ids(), (QStringList{"note", "pdf"}));
    filter.setContentType(ContentType::image);
    EXPECT_EQ(model->ids(), QStringList{"image"});
    // The content type is cleared first, because it combines with the tag: image together with
    // tag-1 would match nothing.
    filter.setContentType(std::nullopt);
    filter.setTagFilter({QStringLiteral("tag-1")});
    EXPECT_EQ(model->ids(), QStringList{"pdf"});
    filter.setTagFilter({QStringLiteral("nobody-has-it")});
    EXPECT_TRUE(model->ids().isEmpty());
    sort.setSort(LinkSortField::title, SortDirection::ascending);
    // Gives a query that a change might have queued its turn before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(queries->load(), 0);
}

TEST_F(LinkListModelTest, FavouritesAndCategoryReplaceTheWatch) {
    signIn(kUserA);
    LinkEntity favourite = entry("fav", kUserA, std::nullopt, 1);
    favourite.isFavorite = true;
    LinkEntity filed = entry("filed", kUserA, std::nullopt, 2);
    filed.categoryId = QStringLiteral("cat-1");
    save(favourite);
    save(filed);
    save(entry("plain", kUserA, std::nullopt, 3));
    // Created before the model so that the lines of the first build are captured.
    test::LogLines log;
    makeModel();
    ASSERT_TRUE(shows({"plain", "filed", "fav"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkListProvider] Watching all links")));
    // With no workspace chosen, the workspace id logged is the user's own id. The line is matched
    // as a whole, so its field order and the defaults are fixed here too.
    EXPECT_TRUE(log.contains(QStringLiteral("linkListProvider rebuilding — userId=user-a, workspaceId=user-a, "
                                            "filter=LinkFilter(categoryId: null, favoritesOnly: false, contentType: "
                                            "null, tagIds: []), privateOnly=false, filesOnly=false, "
                                            "sort=createdAt/descending")));

    filter.toggleFavorites();
    EXPECT_TRUE(shows({"fav"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Watching favorites")));
    // Favourites were switched on just before and "filed" is not one, yet it is shown: the
    // category takes the place of favourites instead of narrowing them.
    filter.setCategory(QStringLiteral("cat-1"));
    EXPECT_TRUE(shows({"filed"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Watching category=cat-1")));
    EXPECT_TRUE(log.contains(QStringLiteral("Workspace filter (user-a) → 1 links")));
}

TEST_F(LinkListModelTest, TheListFollowsTheDatabaseWithInsertsAndRemovals) {
    signIn(kUserA);
    save(entry("old", kUserA, std::nullopt, 1));
    makeModel();
    ASSERT_TRUE(shows({"old"}));
    // The spies are attached after the first load, so its rows are not counted.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);

    save(entry("new", kUserA, std::nullopt, 2));
    ASSERT_TRUE(shows({"new", "old"}));
    EXPECT_EQ(inserted.count(), 1);

    EXPECT_EQ(await(links->deleteLink(QStringLiteral("old"), kUserA)), 1);
    ASSERT_TRUE(shows({"new"}));
    EXPECT_EQ(removed.count(), 1);
    // Changes must arrive as row inserts and removals; a reset would make attached views lose
    // selection and scroll position.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model->data(model->index(0), LinkRowsModel::TitleRole).toString(), QStringLiteral("Title new"));
}

TEST_F(LinkListModelTest, AFavouriteToggleIsOneWriteAndOneListRefreshOfTwoRoundTrips) {
    signIn(kUserA);
    save(entry("a", kUserA, std::nullopt, 1));
    save(entry("b", kUserA, std::nullopt, 2));
    makeModel();
    ASSERT_TRUE(shows({"b", "a"}));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // Taken after the list has settled, or the jobs of the first load would be counted as well.
    const quint64 before = db().submittedJobs();

    LinkEntity a = *await(links->getLinkById(QStringLiteral("a"), kUserA));
    const quint64 afterRead = db().submittedJobs();
    a.isFavorite = true;
    EXPECT_TRUE(await(links->updateLink(a)));
    // Row 1 is "a", since the newer "b" comes first.
    ASSERT_TRUE(test::pumpUntil([&] { return model->data(model->index(1), LinkRowsModel::IsFavoriteRole).toBool(); }));
    // Whatever the change set off has been handed to the worker by the time this round trip is back.
    await(db().customSelectValue(QStringLiteral("SELECT 1")));
    QCoreApplication::processEvents();

    // Reading the entry: its row, then what it carries. The toggle: the write, then the list's
    // query and its resolution (tags, extracted addresses, translations) in one job each.
    EXPECT_EQ(afterRead - before, 2u);
    // The last 1 is this test's own SELECT 1, giving 4 in all. A second refresh of the list would
    // add two more jobs and make it 6.
    EXPECT_EQ(db().submittedJobs() - afterRead, 1u + 2u + 1u);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LinkListModelTest, TheSwitchesNarrowTheQueryAndAnotherUserRebuildsTheList) {
    signIn(kUserA);
    LinkEntity secret = entry("secret", kUserA, std::nullopt, 1);
    secret.isPrivate = true;
    LinkEntity file = entry("file", kUserA, std::nullopt, 2);
    file.sourceType = QStringLiteral("image");
    save(secret);
    save(file);
    save(entry("b-entry", QStringLiteral("user-b"), std::nullopt, 3));
    makeModel();
    ASSERT_TRUE(shows({"file", "secret"}));
    privateOnly->setEnabled(true);
    EXPECT_TRUE(shows({"secret"}));
    // Each switch is turned off before the next goes on: "secret" is no file and "file" is not
    // private, so both together would leave nothing.
    privateOnly->setEnabled(false);
    filesOnly->setEnabled(true);
    EXPECT_TRUE(shows({"file"}));
    // b-entry has the same source type as "secret", which this switch hid, so it has to be off
    // before the user changes.
    filesOnly->setEnabled(false);

    signIn(QStringLiteral("user-b"));
    EXPECT_TRUE(shows({"b-entry"}));
}

// ---- search ------------------------------------------------------------------------------------

class SearchResultsTest : public LinkListModelTest {
protected:
    void TearDown() override {
        searchChecks.reset();
        search.reset();
        LinkListModelTest::TearDown();
    }
    SearchResultsModel& makeSearch() {
        // The list's filter and sort are not among these dependencies, so they cannot affect a
        // search. The clock drives the debounce.
        search = std::make_unique<SearchResultsModel>(SearchResultsModel::Deps{
            session.get(), links, &query, privateOnly.get(), filesOnly.get(), clock});
        searchChecks = test::checkModel(search.get());
        return *search;
    }
    // Waits as the list's check does, but adds no failure of its own; the caller's assertion
    // reports it.
    bool found(const QStringList& ids) {
        return test::pumpUntil([&] { return search->hasValue() && !search->isLoading() && search->ids() == ids; });
    }

    SearchQueryNotifier query;
    std::unique_ptr<SearchResultsModel> search;
    std::unique_ptr<QAbstractItemModelTester> searchChecks;
};

TEST_F(SearchResultsTest, ABlankQueryAnswersAnEmptyListAtOnceWithoutAQuery) {
    signIn(kUserA);
    save(entry("x", kUserA, std::nullopt));
    const auto queries = countStatements(QStringLiteral("LIKE"));
    makeSearch();
    // Not empty, only blank: the spaces must count as no query.
    query.setQuery(QStringLiteral("   "));
    EXPECT_TRUE(search->hasValue());
    EXPECT_FALSE(search->isLoading());
    EXPECT_EQ(search->count(), 0);
    // No timer is pending, so the empty answer did not come by way of the debounce.
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(queries->load(), 0);
}

TEST_F(SearchResultsTest, TypingQueriesOnce300MsAfterTheLastKeyAndIgnoresTheListFilters) {
    signIn(kUserA);
    LinkEntity rust = entry("rust", kUserA, std::nullopt, 1);
    rust.title = QStringLiteral("Learning Rust");
    LinkEntity other = entry("other", kUserA, std::nullopt, 2);
    other.description = QStringLiteral("about rust and more");
    other.isFavorite = true;
    save(rust);
    save(other);
    // Neither entry is a video and "rust" is no favourite, so a search that obeyed these filters
    // could not find both.
    filter.toggleFavorites();
    filter.setContentType(ContentType::video);
    const auto queries = countStatements(QStringLiteral("LIKE"));
    makeSearch();

    // The keys fall at 0, 100 and 200 ms. The last advance in the loop reaches 300 ms, when the
    // first key's timer would have run out had it not been restarted, and the search must still be
    // loading.
    for (const char* typed : {"r", "ru", "rus"}) {
        query.setQuery(QString::fromLatin1(typed));
        ASSERT_TRUE(clock->armed(SearchResultsModel::kDebounce));
        clock->advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(search->isLoading());
    }
    // Moves the clock from 300 to 500 ms, which is 300 ms after the last key at 200.
    clock->advance(std::chrono::milliseconds(200));
    // "rus" matches one entry by its title, ignoring case, and the other by its description; the
    // newer one leads.
    ASSERT_TRUE(found({"other", "rust"}));
    EXPECT_EQ(queries->load(), 1);

    // The switches do apply.
    privateOnly->setEnabled(true);
    // A switch goes through the same debounce as a key. Neither entry is private, so the result is
    // empty.
    ASSERT_TRUE(clock->armed(SearchResultsModel::kDebounce));
    clock->advance(SearchResultsModel::kDebounce);
    EXPECT_TRUE(found({}));
}

TEST_F(SearchResultsTest, ResultsFollowTheDatabaseAndKeepToTheScope) {
    signIn(kUserA);
    // Its title "Title team-hit" contains the query, so the workspace alone keeps it out.
    save(entry("team-hit", kUserA, kTeamId, 1));
    makeSearch();
    query.setQuery(QStringLiteral("Title"));
    ASSERT_TRUE(clock->armed(SearchResultsModel::kDebounce));
    clock->advance(SearchResultsModel::kDebounce);
    ASSERT_TRUE(found({}));
    save(entry("mine", kUserA, std::nullopt, 2));
    // The clock is not moved again: a change in the database reaches the results without the
    // debounce.
    EXPECT_TRUE(found({"mine"}));
}

} // namespace
} // namespace qn
