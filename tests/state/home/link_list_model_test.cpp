/*
 * Tests the home list and the search results as item models over a real test database. A model
 * gets its scope from the session, its narrowing from notifiers and its rows from a database
 * source, and tests wait by pumping events until the expected ids show. The larger suites fill 260
 * mixed entries and compare the model with a list computed here from the repository's watches.
 * They also check how rows arrive: first rows ahead of the whole list, whole entries on demand,
 * and edits as small row changes instead of resets. Search waits on a fake clock that the tests
 * advance.
 */
#include "state/home/link_list_model.h"
#include "state/search/search_results_model.h"
#include "services/repositories/link_list_source_impl.h"
#include "state/workspace/workspace_rules.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"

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
        StateTest::SetUp();
        // The two switches are built on preferences, so they have to wait until the base fixture
        // is set up.
        privateOnly = std::make_unique<PrivateLinksFilterNotifier>(preferences);
        filesOnly = std::make_unique<FileLinksFilterNotifier>(preferences);
    }
    void TearDown() override {
        // Each checker observes a model and goes before it. The models in turn hold bare pointers
        // to the session and the switches, so they go before the base fixture is torn down.
        searchChecks.reset();
        search.reset();
        modelChecks.reset();
        model.reset();
        StateTest::TearDown();
    }

    // Gives each model a source of its own over the shared test database. The DAO pointers belong
    // to that database, which therefore has to outlive the model.
    std::shared_ptr<LinkListSource> listSource() {
        LinkRepositoryDeps source;
        source.linksDao = &db().linksDao();
        source.tagsDao = &db().tagsDao();
        source.preferences = preferences;
        source.clock = clock;
        source.tasks = tasks;
        source.deviceLocale = AppLocale(QStringLiteral("en"));
        return makeDatabaseLinkListSource(std::move(source));
    }

    // The model keeps pointers to the notifiers, so a test changes filter, sort or a switch
    // afterwards and the same model follows. The attached checker tests the model's consistency as
    // its signals arrive.
    LinkListModel& makeModel() {
        model = std::make_unique<LinkListModel>(LinkListModel::Deps{
            session.get(), &filter, &sort, privateOnly.get(), filesOnly.get(), tasks, listSource()});
        modelChecks = test::checkModel(model.get());
        return *model;
    }

    // The search model receives the query and the two switches but neither filter nor sort, which
    // is why the list's filters cannot narrow a search. It also takes the clock, so tests decide
    // when the typing delay ends.
    SearchResultsModel& makeSearch() {
        search = std::make_unique<SearchResultsModel>(SearchResultsModel::Deps{
            session.get(), &query, privateOnly.get(), filesOnly.get(), clock, tasks, listSource()});
        searchChecks = test::checkModel(search.get());
        return *search;
    }

    // Waits until the search shows exactly these ids in this order. On a timeout it reports the
    // ids that are there, as the bare false would not tell what went wrong.
    bool found(const QStringList& ids) {
        const bool ok =
            test::pumpUntil([&] { return search->hasValue() && !search->isLoading() && search->ids() == ids; });
        if (!ok) {
            ADD_FAILURE() << "found: " << search->ids().join(QLatin1Char(' ')).toStdString();
        }
        return ok;
    }

    // Types the query and lets its wait run out.
    void searchFor(const QString& text) {
        query.setQuery(text);
        // The delay has to be pending before the clock moves, or advancing would pass it by. A
        // failed assertion leaves just this helper; the calling test goes on.
        ASSERT_TRUE(clock->armed(SearchResultsModel::kDebounce));
        clock->advance(SearchResultsModel::kDebounce);
    }

    // Waits until the model shows exactly these ids, in order.
    bool shows(const QStringList& ids) {
        // Matching ids do not count while the model is still loading, so a first, partial list is
        // not taken for the final one.
        const bool ok = test::pumpUntil([&] { return model->hasValue() && !model->isLoading() && model->ids() == ids; });
        if (!ok) {
            ADD_FAILURE() << "shown: " << model->ids().join(QLatin1Char(' ')).toStdString();
        }
        return ok;
    }

    // The notifiers a model points to are declared before that model, so they would also outlive
    // it without the explicit order in TearDown.
    LinkFilterNotifier filter;
    LinkSortNotifier sort;
    std::unique_ptr<PrivateLinksFilterNotifier> privateOnly;
    std::unique_ptr<FileLinksFilterNotifier> filesOnly;
    std::unique_ptr<LinkListModel> model;
    std::unique_ptr<QAbstractItemModelTester> modelChecks;
    SearchQueryNotifier query;
    std::unique_ptr<SearchResultsModel> search;
    std::unique_ptr<QAbstractItemModelTester> searchChecks;
};

TEST_F(LinkListModelTest, ThePersonalScopeListsEntriesWithoutAWorkspaceAndTheTeamScopeOnlyItsOwn) {
    signIn(kUserA);
    // The last argument places the creation time: a higher number is newer and comes first by
    // default. The personal scope takes entries with no workspace as well as those whose workspace
    // is the user's own id.
    save(entry("legacy", kUserA, std::nullopt, 1));
    save(entry("own-id", kUserA, kUserA, 2));
    save(entry("team", kUserA, kTeamId, 3));
    makeModel();
    EXPECT_TRUE(shows({"own-id", "legacy"}));

    WorkspaceEntity team;
    team.id = kTeamId;
    team.kind = QStringLiteral("team");
    // The model is not rebuilt by the test; it follows the session to the team, where the two
    // personal entries drop out.
    session->setActiveWorkspace(team);
    EXPECT_TRUE(shows({"team"}));
}

TEST_F(LinkListModelTest, WithNobodySignedInTheGuestsEntriesAreListed) {
    save(entry("g1", kGuestUserId, std::nullopt, 1));
    // The newer entry of another user would come first if the guest's list were not kept to the
    // guest's id.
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
    // The default order is newest created first, hence offsets 3, 2, 1.
    ASSERT_TRUE(shows({"id-1", "id-9", "id-3"}));

    sort.setSort(LinkSortField::title, SortDirection::ascending);
    EXPECT_TRUE(shows({"id-1", "id-9", "id-3"}));
    // Only the title order turns round. "Apple" and "apple" are equal without case, and their tie
    // is still broken by ascending id, so id-1 stays ahead of id-9.
    sort.setSort(LinkSortField::title, SortDirection::descending);
    EXPECT_TRUE(shows({"id-3", "id-1", "id-9"}));

    // Entries saved within the same second keep one order whatever order they arrive in.
    save(entry("z", kUserA, std::nullopt, 10));
    save(entry("m", kUserA, std::nullopt, 10));
    sort.setSort(LinkSortField::createdAt, SortDirection::descending);
    EXPECT_TRUE(shows({"m", "z", "id-1", "id-9", "id-3"}));
    sort.setSort(LinkSortField::createdAt, SortDirection::ascending);
    EXPECT_TRUE(shows({"id-3", "id-9", "id-1", "m", "z"}));
}

TEST_F(LinkListModelTest, ContentTypeTagsAndSortApplyToTheLastListWithoutAQuery) {
    signIn(kUserA);
    LinkEntity video = entry("video", kUserA, std::nullopt, 1);
    // The host is in mixed case to show that the video type is recognised regardless of it.
    video.url = QStringLiteral("https://www.YouTube.com/watch?v=1");
    LinkEntity pdf = entry("pdf", kUserA, std::nullopt, 2);
    // A PDF counts as text in the content type filter, so it appears beside the note further down.
    pdf.sourceType = QStringLiteral("document_pdf");
    LinkEntity note = entry("note", kUserA, std::nullopt, 3);
    note.url.reset();
    LinkEntity image = entry("image", kUserA, std::nullopt, 4);
    image.url.reset();
    image.localMediaPath = QStringLiteral("media/x.png");
    for (const auto& link : {video, pdf, note, image}) {
        save(link);
    }
    TagsCompanion tag;
    tag.id = QStringLiteral("tag-1");
    tag.userId = kUserA;
    tag.name = QStringLiteral("read later");
    await(db().tagsDao().insertTag(tag));
    await(db().tagsDao().addTagToLink(QStringLiteral("pdf"), QStringLiteral("tag-1")));
    makeModel();
    ASSERT_TRUE(shows({"image", "note", "pdf", "video"}));

    // Counting starts after the first list has been shown, so its own queries are left out.
    const auto queries = countStatements(QStringLiteral("FROM links"));
    filter.setContentType(ContentType::video);
    // The ids are read without pumping events: these filters are applied within the setter call,
    // on the list already held.
    EXPECT_EQ(model->ids(), QStringList{"video"});
    filter.setContentType(ContentType::text);
    EXPECT_EQ(model->ids(), (QStringList{"note", "pdf"}));
    filter.setContentType(ContentType::image);
    EXPECT_EQ(model->ids(), QStringList{"image"});
    filter.setContentType(std::nullopt);
    filter.setTagFilter({QStringLiteral("tag-1")});
    EXPECT_EQ(model->ids(), QStringList{"pdf"});
    filter.setTagFilter({QStringLiteral("nobody-has-it")});
    EXPECT_TRUE(model->ids().isEmpty());
    sort.setSort(LinkSortField::title, SortDirection::ascending);
    // Gives a query that was merely queued the chance to run before the count is read.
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
    // Has to exist before the model is made, since the first expected lines are written while it
    // starts.
    test::LogLines log;
    makeModel();
    ASSERT_TRUE(shows({"plain", "filed", "fav"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkListProvider] Watching all links")));
    // In the personal scope the workspace id in the log is the user's own id, here user-a for
    // both.
    EXPECT_TRUE(log.contains(QStringLiteral("linkListProvider rebuilding — userId=user-a, workspaceId=user-a, "
                                            "filter=LinkFilter(categoryId: null, favoritesOnly: false, contentType: "
                                            "null, tagIds: []), privateOnly=false, filesOnly=false, "
                                            "sort=createdAt/descending")));

    filter.toggleFavorites();
    EXPECT_TRUE(shows({"fav"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Watching favorites")));
    // The category takes the place of the favourites and is not combined with them: "filed" is no
    // favourite, as the step before showed, and still appears.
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
    // The spies are attached once "old" is shown, so the insert that brought it is not counted.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);

    save(entry("new", kUserA, std::nullopt, 2));
    ASSERT_TRUE(shows({"new", "old"}));
    EXPECT_EQ(inserted.count(), 1);

    EXPECT_EQ(await(links->deleteLink(QStringLiteral("old"), kUserA)), 1);
    ASSERT_TRUE(shows({"new"}));
    EXPECT_EQ(removed.count(), 1);
    // A reset would also give the right ids, but a view would lose its scroll position and
    // selection with it.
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
    const quint64 before = db().submittedJobs();

    LinkEntity a = *await(links->getLinkById(QStringLiteral("a"), kUserA));
    const quint64 afterRead = db().submittedJobs();
    a.isFavorite = true;
    EXPECT_TRUE(await(links->updateLink(a)));
    // "b" is newer and holds row 0, so the toggled entry "a" is at row 1.
    ASSERT_TRUE(test::pumpUntil([&] { return model->data(model->index(1), LinkRowsModel::IsFavoriteRole).toBool(); }));
    // Whatever the change set off has been handed to the worker by the time this round trip is back.
    await(db().customSelectValue(QStringLiteral("SELECT 1")));
    QCoreApplication::processEvents();

    // Reading the entry: its row, then what it carries. The toggle: the write, then the list's
    // query and its resolution (tags, extracted addresses, translations) in one job each.
    EXPECT_EQ(afterRead - before, 2u);
    // One job for the write, two for the list, and one for the "SELECT 1" above, which passes
    // through the same counter.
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
    // Each switch is turned off again before the next step, so the two are tested one at a time.
    privateOnly->setEnabled(false);
    filesOnly->setEnabled(true);
    EXPECT_TRUE(shows({"file"}));
    filesOnly->setEnabled(false);

    // Signing in as someone else is enough to rebuild the list of the existing model.
    signIn(QStringLiteral("user-b"));
    EXPECT_TRUE(shows({"b-entry"}));
}

// ---- entry by entry ---------------------------------------------------------------------------------

// The filters, switches and sort of a case.
struct ListCase {
    // Used as the test's name, so it has to be unique within its suite and made of letters and
    // digits.
    const char* name;
    // The defaults are newest created first. A case that names just a field is therefore
    // descending, as in "TitleDescending"; an unset type, tag list or category does not narrow the
    // list.
    LinkSortField field = LinkSortField::createdAt;
    SortDirection direction = SortDirection::descending;
    std::optional<ContentType> type;
    QStringList tags;
    bool favourites = false;
    std::optional<QString> category;
    bool privateOnly = false;
    bool filesOnly = false;
};

// A collection that mixes what the filters and sorts look at: titles in both cases and equal titles,
// entries created in the same second, several kinds, favourites, a category, private entries, tags,
// legacy entries without a workspace and entries of a team.
class LinkListEntriesTest : public LinkListModelTest {
protected:
    // Enough that the unfiltered personal list, 246 entries without the 14 of the team, reaches
    // well below the 100 rows whose entries are awaited later.
    static constexpr int kEntries = 260;

    void SetUp() override {
        LinkListModelTest::SetUp();
        signIn(kUserA);
        QList<LinkEntity> all;
        for (int i = 0; i < kEntries; ++i) {
            all.append(mixed(i));
        }
        // Goes through the saving that skips duplicates, so the entries need distinct content
        // hashes to arrive in full.
        await(links->saveLinksSkippingDuplicates(all, kUserA, std::nullopt));
        for (const char* id : {"tag-1", "tag-2"}) {
            TagsCompanion tag;
            tag.id = QString::fromLatin1(id);
            tag.userId = kUserA;
            tag.name = QString::fromLatin1(id);
            await(db().tagsDao().insertTag(tag));
        }
        // The tags are assigned in one transaction on its own connection. Entries 0, 72, 144 and
        // 216 are multiples of both 8 and 9 and get both tags.
        auto assign = [](db::DbConnection& c) {
            for (int i = 0; i < kEntries; ++i) {
                if (i % 8 == 0) {
                    TagsDao::addTagToLink(c, idOf(i), QStringLiteral("tag-1"));
                }
                if (i % 9 == 0) {
                    TagsDao::addTagToLink(c, idOf(i), QStringLiteral("tag-2"));
                }
            }
        };
        await(db().transaction(std::move(assign)));
    }

    // Padded to three digits, so 7 gives "e007" and the order of the ids as text is that of the
    // numbers.
    static QString idOf(int i) { return QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0')); }

    static LinkEntity mixed(int i) {
        // Integer division gives three neighbours the same creation time: 6, 7 and 8 all get 2.
        // Their order then rests on the id.
        LinkEntity link = entry(idOf(i), kUserA, kUserA, i / 3);
        // "apple 0" returns at 0, 30 and 60, and "Banana" at each third entry, which gives equal
        // titles. Lower-case "apple" would sort after "Banana" if case counted.
        link.title = i % 3 == 0 ? QStringLiteral("apple %1").arg(i % 10) : i % 3 == 1 ? QStringLiteral("Banana")
                                                                                      : QStringLiteral("Cherry %1").arg(i);
        // Scatters the updates so that their order differs from that of creation: entry 1 is
        // updated 37 seconds after its creation, entry 3 just 11, which puts entry 3 first.
        link.updatedAt = link.createdAt.addSecs((i * 37) % 100);
        link.isFavorite = i % 4 == 0;
        if (i % 5 == 0) {
            link.categoryId = QStringLiteral("cat-1");
        }
        if (i % 7 == 0) {
            link.url = QStringLiteral("https://www.youtube.com/watch?v=%1").arg(i);
        }
        if (i % 11 == 0) {
            link.sourceType = QStringLiteral("document_pdf");
        }
        // Comes after the video address on purpose: entry 91 is a multiple of 7 and 13, gets the
        // address and loses it again here for a local picture.
        if (i % 13 == 0) {
            link.url.reset();
            link.localMediaPath = QStringLiteral("media/%1.png").arg(i);
        }
        // Takes the address but leaves a picture path in place, so entry 221, a multiple of 13 and
        // 17, remains a picture.
        if (i % 17 == 0) {
            link.url.reset();
        }
        if (i % 10 == 3) {
            link.description = QStringLiteral("Notes on pears %1").arg(i);
        }
        if (i % 10 == 4) {
            link.contentSummary = QStringLiteral("A summary of plums");
        }
        link.isPrivate = i % 6 == 0;
        // The team is tested first, so entry 0, a multiple of both 19 and 23, belongs to the team.
        // Entry 23 is the first one left without a workspace.
        if (i % 19 == 0) {
            link.workspaceId = kTeamId;
        } else if (i % 23 == 0) {
            link.workspaceId.reset();
        }
        // Built from the id, since the titles repeat and the save above skips duplicates.
        link.contentHash = QStringLiteral("hash-") + link.id;
        return link;
    }

    // The list as the whole query gives it, filtered and sorted here on the whole entries.
    QList<LinkEntity> expected() {
        LinkListFilter switches;
        switches.includeLegacyPersonal = true;
        switches.onlyFiles = filesOnly->enabled();
        switches.onlyPrivate = privateOnly->enabled();
        const LinkFilter& f = filter.filter();
        // A favourites or category filter selects the watch itself, while type and tags are
        // applied afterwards to what it delivers.
        Stream<QList<LinkEntity>> source =
            f.favoritesOnly ? links->watchFavorites(kUserA, kUserA, switches)
            : f.categoryId  ? links->watchLinksByCategory(*f.categoryId, kUserA, kUserA, switches)
                            : links->watchAllLinks(kUserA, kUserA, switches);
        QList<LinkEntity> out;
        for (const LinkEntity& link : await(source.first())) {
            if (!linkBelongsToWorkspace(link, kUserA, true, kUserA)) {
                continue;
            }
            if (f.contentType && classifyContentType(link) != *f.contentType) {
                continue;
            }
            // One matching tag is enough. With tag-1 and tag-2 chosen, e008 and e009 both stay
            // although each has just one of them.
            if (!f.tagIds.isEmpty() && std::none_of(link.tags.cbegin(), link.tags.cend(), [&](const TagEntity& tag) {
                    return f.tagIds.contains(tag.id);
                })) {
                continue;
            }
            out.append(link);
        }
        const LinkSort order = sort.sort();
        // Compares by the chosen field alone and gives a negative, zero or positive number; zero
        // leaves the decision to the id.
        const auto key = [&](const LinkEntity& a, const LinkEntity& b) {
            switch (order.field) {
            case LinkSortField::createdAt: return a.createdAt < b.createdAt ? -1 : b.createdAt < a.createdAt ? 1 : 0;
            case LinkSortField::updatedAt: return a.updatedAt < b.updatedAt ? -1 : b.updatedAt < a.updatedAt ? 1 : 0;
            case LinkSortField::title: return QString::compare(a.title.toLower(), b.title.toLower(), Qt::CaseSensitive);
            }
            return 0;
        };
        std::sort(out.begin(), out.end(), [&](const LinkEntity& a, const LinkEntity& b) {
            const int c = key(a, b);
            if (c != 0) {
                // The direction applies to the field and not to the tie below, so equal keys keep
                // ascending ids both ways. As ids are unique, no two entries compare equal and
                // std::sort gives one definite order.
                return order.direction == SortDirection::ascending ? c < 0 : c > 0;
            }
            return a.id < b.id;
        });
        return out;
    }

    static QStringList idsOf(const QList<LinkEntity>& list) {
        QStringList ids;
        for (const LinkEntity& link : list) {
            ids << link.id;
        }
        return ids;
    }

    // Sets the filters, switches and sort of the case.
    void choose(const ListCase& c) {
        if (c.favourites) {
            filter.toggleFavorites();
        }
        if (c.category) {
            filter.setCategory(*c.category);
        }
        if (c.type) {
            filter.setContentType(*c.type);
        }
        if (!c.tags.isEmpty()) {
            filter.setTagFilter(c.tags);
        }
        privateOnly->setEnabled(c.privateOnly);
        filesOnly->setEnabled(c.filesOnly);
        sort.setSort(c.field, c.direction);
    }

    // The model shows the expected ids, with the entries of its first rows whole and current.
    void expectSameAsWholeQuery() {
        const QList<LinkEntity> want = expected();
        // A failed assertion ends this helper but not the test that called it.
        ASSERT_TRUE(shows(idsOf(want)));
        // The ids can be complete before the entries behind them are read. The wait is for 100
        // entries, or for the whole list where it is shorter.
        ASSERT_TRUE(test::pumpUntil([&] { return model->loadedCount() >= std::min<int>(want.size(), 100); }));
        // Compares the rows read so far, including the order of their tags; rows further down are
        // covered by their ids alone.
        for (int row = 0; row < model->loadedCount(); ++row) {
            const LinkEntity& shown = model->linkAt(row);
            EXPECT_EQ(shown.title, want.at(row).title) << row;
            EXPECT_EQ(shown.isFavorite, want.at(row).isFavorite) << row;
            EXPECT_EQ(shown.updatedAt, want.at(row).updatedAt) << row;
            QStringList shownTags;
            for (const TagEntity& tag : shown.tags) {
                shownTags << tag.id;
            }
            QStringList wantTags;
            for (const TagEntity& tag : want.at(row).tags) {
                wantTags << tag.id;
            }
            EXPECT_EQ(shownTags, wantTags) << row;
        }
    }
};

class LinkListSameRowsTest : public LinkListEntriesTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(LinkListSameRowsTest, GivesTheRowsAndOrderOfTheWholeQuery) {
    choose(GetParam());
    makeModel();
    expectSameAsWholeQuery();
    // Scrolled far down: the entries of the rows asked for are read too.
    model->loadUpTo(model->count());
    ASSERT_TRUE(test::pumpUntil([&] { return model->loadedCount() == model->count(); }));
    // Here the ids come from the whole entries rather than from the row list, which shows that
    // each entry was put in its own row.
    EXPECT_EQ(idsOf(model->links()), idsOf(expected()));
}

// "TwoTagsByUpdate" includes e072, which carries both tags and must still appear once.
INSTANTIATE_TEST_SUITE_P(
    SortsAndFilters, LinkListSameRowsTest,
    ::testing::Values(
        ListCase{.name = "Default"},
        ListCase{.name = "CreatedAscending", .direction = SortDirection::ascending},
        ListCase{.name = "UpdatedDescending", .field = LinkSortField::updatedAt},
        ListCase{.name = "UpdatedAscending", .field = LinkSortField::updatedAt, .direction = SortDirection::ascending},
        ListCase{.name = "TitleAscending", .field = LinkSortField::title, .direction = SortDirection::ascending},
        ListCase{.name = "TitleDescending", .field = LinkSortField::title},
        ListCase{.name = "Videos", .type = ContentType::video},
        ListCase{.name = "TextsByTitle", .field = LinkSortField::title, .direction = SortDirection::ascending,
                 .type = ContentType::text},
        ListCase{.name = "Images", .type = ContentType::image},
        ListCase{.name = "OneTag", .tags = {"tag-1"}},
        ListCase{.name = "TwoTagsByUpdate", .field = LinkSortField::updatedAt, .direction = SortDirection::ascending,
                 .tags = {"tag-1", "tag-2"}},
        ListCase{.name = "Favourites", .favourites = true},
        ListCase{.name = "FavouriteVideosByTitle", .field = LinkSortField::title, .direction = SortDirection::ascending,
                 .type = ContentType::video, .favourites = true},
        ListCase{.name = "CategoryByTitle", .field = LinkSortField::title, .category = QStringLiteral("cat-1")},
        ListCase{.name = "PrivateOnly", .privateOnly = true},
        ListCase{.name = "FilesOnlyByUpdate", .field = LinkSortField::updatedAt, .filesOnly = true}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

// In the order the database keeps, the list's first rows are read alone and shown before the whole
// list (partial: its count is not the list's yet); they lead the whole list that follows. In any
// other order the whole list is the first shown.
class LinkListFirstRowsTest : public LinkListEntriesTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(LinkListFirstRowsTest, ShowAloneOnlyInTheStoredOrderAndLeadTheWholeList) {
    const ListCase& c = GetParam();
    choose(c);
    makeModel();
    struct Shown {
        bool partial;
        QStringList ids;
    };
    std::vector<Shown> shown;
    // Connected before events are pumped below, so the early lists are recorded as well as the
    // last one.
    QObject::connect(model.get(), &LinkRowsModel::rowsShown, model.get(),
                     [&] { shown.push_back({model->isPartial(), model->ids()}); });
    expectSameAsWholeQuery();
    const QStringList want = idsOf(expected());
    ASSERT_FALSE(shown.empty());
    EXPECT_FALSE(shown.back().partial);
    EXPECT_EQ(shown.back().ids, want);

    // Newest created first is the one order in which first rows may be shown ahead.
    const bool storedOrder = c.field == LinkSortField::createdAt && c.direction == SortDirection::descending;
    if (!storedOrder) {
        EXPECT_TRUE(std::none_of(shown.cbegin(), shown.cend(), [](const Shown& s) { return s.partial; }));
        return;
    }
    // At least the partial list and the whole one have to be shown.
    ASSERT_GE(shown.size(), 2u);
    const Shown& first = shown.front();
    EXPECT_TRUE(first.partial);
    ASSERT_FALSE(first.ids.isEmpty());
    EXPECT_LE(first.ids.size(), LinkListModel::kFirstRows);
    // The early rows must be the exact start of the final list; otherwise rows would jump when the
    // rest arrives.
    EXPECT_EQ(first.ids, want.mid(0, first.ids.size()));
}

// The first five cases keep the stored order, four of them with a filter or switch that the early
// rows have to respect as well. The last two change the order and expect no partial list.
INSTANTIATE_TEST_SUITE_P(
    SortsAndFilters, LinkListFirstRowsTest,
    ::testing::Values(ListCase{.name = "Default"}, ListCase{.name = "Videos", .type = ContentType::video},
                      ListCase{.name = "OneTag", .tags = {"tag-1"}}, ListCase{.name = "Favourites", .favourites = true},
                      ListCase{.name = "PrivateOnly", .privateOnly = true},
                      ListCase{.name = "CreatedAscending", .direction = SortDirection::ascending},
                      ListCase{.name = "TitleDescending", .field = LinkSortField::title}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(LinkListEntriesTest, WhenTheFirstRowsCannotBeReadTheWholeListStillShows) {
    // The early read depends on this index and fails without it, whereas the whole list is still
    // readable.
    await(db().customStatement(QStringLiteral("DROP INDEX idx_links_created_at")));
    test::LogLines log;
    makeModel();
    bool partial = false;
    // Keeps a partial list in memory even if a whole one follows, so that a short appearance is
    // not missed.
    QObject::connect(model.get(), &LinkRowsModel::rowsShown, model.get(), [&] { partial = partial || model->isPartial(); });
    expectSameAsWholeQuery();
    EXPECT_FALSE(partial);
    EXPECT_TRUE(log.contains(QStringLiteral("First rows unread, waiting for the whole list")));
}

TEST_F(LinkListEntriesTest, AnEditOfOneEntryReadsThatEntryAndChangesOnlyItsRow) {
    makeModel();
    expectSameAsWholeQuery();
    // Matches the model's query for its whole row list. Counting begins after the first list, so
    // zero at the end means that the edits were handled without it.
    const auto wholeReads = countStatements(QStringLiteral("SELECT id, user_id, workspace_id"));
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);

    // A shown entry: its row is announced, and shows the change.
    const QString shownId = model->ids().at(5);
    LinkEntity shown = *await(links->getLinkById(shownId, kUserA));
    shown.isFavorite = !shown.isFavorite;
    ASSERT_TRUE(await(links->updateLink(shown)));
    ASSERT_TRUE(test::pumpUntil(
        [&] { return model->data(model->index(5), LinkRowsModel::IsFavoriteRole).toBool() == shown.isFavorite; }));
    // One announcement whose first and last row are both 5: the neighbours are not repainted.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 5);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), 5);

    // An entry far below the read rows: nothing shown changes, and still no whole query.
    const QString farId = model->ids().at(model->count() - 3);
    LinkEntity far = *await(links->getLinkById(farId, kUserA));
    far.isRead = true;
    ASSERT_TRUE(await(links->updateLink(far)));
    // No visible change can be waited for here, so two round trips to the database give the
    // write's follow-up reads time to finish before the signals are counted.
    await(db().customSelectValue(QStringLiteral("SELECT 1")));
    await(db().customSelectValue(QStringLiteral("SELECT 1")));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(resets.count() + inserted.count() + removed.count(), 0);
    EXPECT_EQ(wholeReads->load(), 0);
    // Comes after the count because it is a check of content: the rows must still agree with the
    // database after both edits.
    expectSameAsWholeQuery();
}

class LinkListReorderTest : public LinkListEntriesTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(LinkListReorderTest, InsertsEditsAndDeletesTakeTheirPlaceInTheOrder) {
    sort.setSort(GetParam().field, GetParam().direction);
    if (GetParam().type) {
        filter.setContentType(*GetParam().type);
    }
    makeModel();
    expectSameAsWholeQuery();
    // The comparisons below run the repository's own watch, which this text does not match; what
    // is counted is the model reading its whole list again.
    const auto wholeReads = countStatements(QStringLiteral("SELECT id, user_id, workspace_id"));

    // A new entry: newest created, oldest update, first by title.
    LinkEntity added = entry(QStringLiteral("new"), kUserA, kUserA, 1000);
    added.title = QStringLiteral("aardvark");
    added.updatedAt = added.createdAt.addSecs(-5000);
    added.url = QStringLiteral("https://youtu.be/x");
    save(added);
    expectSameAsWholeQuery();

    // An edit that moves an entry: another title and a later update.
    const QString movedId = model->ids().at(model->count() / 2);
    // Taken from the middle so that it really travels: "Zebra" sorts behind the other titles, and
    // 9000 seconds more make it the latest update.
    LinkEntity moved = *await(links->getLinkById(movedId, kUserA));
    moved.title = QStringLiteral("Zebra");
    moved.updatedAt = moved.updatedAt.addSecs(9000);
    ASSERT_TRUE(await(links->updateLink(moved)));
    expectSameAsWholeQuery();

    // A delete of a shown entry, and of the new one.
    EXPECT_EQ(await(links->deleteLink(model->ids().at(1), kUserA)), 1);
    expectSameAsWholeQuery();
    EXPECT_EQ(await(links->deleteLink(QStringLiteral("new"), kUserA)), 1);
    expectSameAsWholeQuery();

    // A tag given to an entry follows into the tag filter.
    await(db().tagsDao().addTagToLink(model->ids().at(2), QStringLiteral("tag-2")));
    filter.setTagFilter({QStringLiteral("tag-2")});
    expectSameAsWholeQuery();
    EXPECT_EQ(wholeReads->load(), 0);
}

// One case for each sort field, and one with a content type, where an entry has to pass the filter
// before it takes a place.
INSTANTIATE_TEST_SUITE_P(
    Sorts, LinkListReorderTest,
    ::testing::Values(ListCase{.name = "Default"},
                      ListCase{.name = "TitleAscending", .field = LinkSortField::title,
                               .direction = SortDirection::ascending},
                      ListCase{.name = "UpdatedDescending", .field = LinkSortField::updatedAt},
                      ListCase{.name = "VideosByCreation", .direction = SortDirection::ascending,
                               .type = ContentType::video}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST_F(LinkListEntriesTest, AWriteWhileTheFirstListIsReadStillShows) {
    makeModel();
    // Queued behind the list's first read: the list that shows holds it.
    save(entry(QStringLiteral("early"), kUserA, kUserA, 5000));
    expectSameAsWholeQuery();
    // With the offset 5000 it is the newest entry and must lead the list, although it was saved
    // after the model had started reading.
    EXPECT_EQ(model->ids().front(), QStringLiteral("early"));
}

TEST_F(LinkListEntriesTest, AnotherScopeShowsNothingOfThePreviousOneOnceShown) {
    makeModel();
    expectSameAsWholeQuery();
    WorkspaceEntity team;
    team.id = kTeamId;
    team.kind = QStringLiteral("team");
    session->setActiveWorkspace(team);
    QStringList teamIds;
    // Multiples of 19 are the team's entries in this collection: 0, 19 and so on up to 247, 14 in
    // total.
    for (int i = 0; i < kEntries; i += 19) {
        teamIds << idOf(i);
    }
    std::reverse(teamIds.begin(), teamIds.end());
    // Entries of the same second fall back to the id.
    ASSERT_TRUE(test::pumpUntil([&] { return model->hasValue() && !model->isLoading(); }));
    QStringList shown = model->ids();
    // Compares which entries are shown, not their order.
    EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()), QSet<QString>(teamIds.cbegin(), teamIds.cend()));
    // The ids alone would not reveal an entry left over from the personal list, so the loaded
    // entries are asked for their workspace too.
    for (int row = 0; row < model->loadedCount(); ++row) {
        EXPECT_EQ(model->linkAt(row).workspaceId.value_or(QString()), kTeamId);
    }
}

// ---- search ------------------------------------------------------------------------------------

using SearchResultsTest = LinkListModelTest;

TEST_F(SearchResultsTest, ABlankQueryAnswersAnEmptyListAtOnceWithoutAQuery) {
    signIn(kUserA);
    save(entry("x", kUserA, std::nullopt));
    const auto queries = countStatements(QStringLiteral("LIKE"));
    makeSearch();
    query.setQuery(QStringLiteral("   "));
    // Read without pumping events: a query of blanks is answered inside the setter. It starts no
    // timer and sends no statement, as the two counts below show.
    EXPECT_TRUE(search->hasValue());
    EXPECT_FALSE(search->isLoading());
    EXPECT_EQ(search->count(), 0);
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
    // Neither entry is a video and "rust" is no favourite, so the list's filters would hide both
    // if the search obeyed them.
    filter.toggleFavorites();
    filter.setContentType(ContentType::video);
    const auto queries = countStatements(QStringLiteral("LIKE"));
    makeSearch();

    // The keys come at 0, 100 and 200 ms, and the clock stands at 300 ms after the loop. Without a
    // restart at each key, the wait begun by "r" would end just then and send a query of its own.
    for (const char* typed : {"r", "ru", "rus"}) {
        query.setQuery(QString::fromLatin1(typed));
        ASSERT_TRUE(clock->armed(SearchResultsModel::kDebounce));
        clock->advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(search->isLoading());
    }
    // Completes 300 ms since "rus", which was typed at 200 ms. The single statement counted below
    // is the one for that text.
    clock->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(found({"other", "rust"}));
    EXPECT_EQ(queries->load(), 1);

    // The switches do apply.
    privateOnly->setEnabled(true);
    ASSERT_TRUE(clock->armed(SearchResultsModel::kDebounce));
    clock->advance(SearchResultsModel::kDebounce);
    EXPECT_TRUE(found({}));
}

TEST_F(SearchResultsTest, ResultsFollowTheDatabaseAndKeepToTheScope) {
    signIn(kUserA);
    // Its title would match the query, so the empty result comes from the team scope and not from
    // the text.
    save(entry("team-hit", kUserA, kTeamId, 1));
    makeSearch();
    query.setQuery(QStringLiteral("Title"));
    ASSERT_TRUE(clock->armed(SearchResultsModel::kDebounce));
    clock->advance(SearchResultsModel::kDebounce);
    ASSERT_TRUE(found({}));
    // The query is not typed again and the clock is not moved: a change in the database refreshes
    // the results by itself.
    save(entry("mine", kUserA, std::nullopt, 2));
    EXPECT_TRUE(found({"mine"}));
}


// The results as the search query alone gives them: the repository's search watch over whole
// entries, kept to the scope, newest created first (entries created in the same second by id).
struct SearchCase {
    // Used as the test's name, under the same limits as the name of a list case.
    const char* name;
    const char* text;
    bool privateOnly = false;
    bool filesOnly = false;
};

class SearchSameResultsTest : public LinkListEntriesTest, public ::testing::WithParamInterface<SearchCase> {
protected:
    // Builds the wanted results from the repository's search watch. The text is trimmed here
    // because the model receives it with its blanks, and both have to search for the same words.
    QList<LinkEntity> searched(const QString& text) {
        LinkListFilter switches;
        switches.includeLegacyPersonal = true;
        switches.onlyFiles = filesOnly->enabled();
        switches.onlyPrivate = privateOnly->enabled();
        QList<LinkEntity> out;
        for (const LinkEntity& link : await(links->watchSearchResults(text.trimmed(), kUserA, kUserA, switches).first())) {
            if (linkBelongsToWorkspace(link, kUserA, true, kUserA)) {
                out.append(link);
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const LinkEntity& a, const LinkEntity& b) {
            return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id < b.id;
        });
        return out;
    }
};

TEST_P(SearchSameResultsTest, GivesTheResultsAndOrderOfTheSearchQuery) {
    const SearchCase& c = GetParam();
    privateOnly->setEnabled(c.privateOnly);
    filesOnly->setEnabled(c.filesOnly);
    // The list filters do not narrow a search.
    filter.setContentType(ContentType::video);
    filter.setTagFilter({QStringLiteral("tag-1")});
    makeSearch();
    searchFor(QString::fromUtf8(c.text));
    const QList<LinkEntity> want = searched(QString::fromUtf8(c.text));
    ASSERT_TRUE(found(idsOf(want)));
    // Has the entries of all results read, so that the loop compares each row and not just the
    // first ones.
    search->loadUpTo(search->count());
    ASSERT_TRUE(test::pumpUntil([&] { return search->loadedCount() == search->count(); }));
    for (int row = 0; row < search->count(); ++row) {
        EXPECT_EQ(search->linkAt(row).title, want.at(row).title) << row;
        EXPECT_EQ(search->linkAt(row).description, want.at(row).description) << row;
        EXPECT_EQ(search->linkAt(row).tags.size(), want.at(row).tags.size()) << row;
    }
}

// "APPLE" has to find "apple 0", and "  Banana " is searched without its blanks. Taken literally,
// "%a_" occurs in none of the titles, whereas as a pattern it would match "Banana".
INSTANTIATE_TEST_SUITE_P(
    Queries, SearchSameResultsTest,
    ::testing::Values(SearchCase{.name = "TitleAnyCase", .text = "APPLE"},
                      SearchCase{.name = "TitleWithBlanksAround", .text = "  Banana "},
                      SearchCase{.name = "Url", .text = "youtube.com/watch"},
                      SearchCase{.name = "Description", .text = "pears"},
                      SearchCase{.name = "Summary", .text = "plums"},
                      SearchCase{.name = "TagNamesAreNotSearched", .text = "tag-1"},
                      SearchCase{.name = "LikeWildcardsAreLiteral", .text = "%a_"},
                      SearchCase{.name = "PrivateOnly", .text = "a", .privateOnly = true},
                      SearchCase{.name = "FilesOnly", .text = "e", .filesOnly = true},
                      SearchCase{.name = "PrivateFiles", .text = "r", .privateOnly = true, .filesOnly = true},
                      SearchCase{.name = "Nothing", .text = "durian"}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST_F(LinkListEntriesTest, AnEditOfAShownResultChangesItsRowAndResultsComeAndGo) {
    makeSearch();
    searchFor(QStringLiteral("apple"));
    // The number of hits is not the point here; more than ten make sure that row 4 exists and has
    // neighbours.
    ASSERT_TRUE(test::pumpUntil([&] { return search->hasValue() && search->count() > 10; }));
    const QStringList before = search->ids();
    QSignalSpy changed(search.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(search.get(), &QAbstractItemModel::modelReset);

    // Still a hit: only its row changes, and shows the new text.
    const int row = 4;
    LinkEntity edited = *await(links->getLinkById(before.at(row), kUserA));
    // Still contains "apple" apart from case, and the creation time is unchanged, so the entry
    // keeps both its place and its row.
    edited.title = QStringLiteral("Apple pie");
    ASSERT_TRUE(await(links->updateLink(edited)));
    ASSERT_TRUE(test::pumpUntil([&] {
        return search->data(search->index(row), LinkRowsModel::TitleRole).toString() == QStringLiteral("Apple pie");
    }));
    EXPECT_EQ(search->ids(), before);
    // A single announcement, from row 4 to row 4.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), row);
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>().row(), row);

    // No longer a hit: its row goes. A new entry that is one: it comes, newest first.
    edited.title = QStringLiteral("Quince");
    ASSERT_TRUE(await(links->updateLink(edited)));
    QStringList without = before;
    without.removeAt(row);
    ASSERT_TRUE(found(without));
    // The offset 5000 makes it newer than the rest of the collection, so it is expected at the
    // top.
    LinkEntity added = entry(QStringLiteral("new"), kUserA, kUserA, 5000);
    added.title = QStringLiteral("Green apple");
    save(added);
    ASSERT_TRUE(found(QStringList{QStringLiteral("new")} + without));
    // Neither the entry that left nor the one that came may rebuild the model.
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(SearchResultsTest, ThousandsOfResultsShowWithTheEntriesOfTheFirstRowsOnly) {
    signIn(kUserA);
    constexpr int kHits = 3000;
    auto fill = [](db::DbConnection& c) {
        // The ten entries beyond kHits are titled "Other" and must not be counted as results.
        for (int i = 0; i < kHits + 10; ++i) {
            LinksCompanion link;
            link.id = QStringLiteral("hit-%1").arg(i, 5, 10, QLatin1Char('0'));
            link.userId = kUserA;
            link.workspaceId = std::optional<QString>(kUserA);
            link.url = std::optional<QString>(QStringLiteral("https://example.org/%1").arg(i));
            link.title = i < kHits ? QStringLiteral("Common word %1").arg(i) : QStringLiteral("Other %1").arg(i);
            // One second apart, so the order by creation is definite: row n holds the hit numbered
            // 2999 - n.
            link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
            link.updatedAt = *link.createdAt;
            LinksDao::insertLink(c, link);
        }
    };
    await(db().transaction(std::move(fill)));
    makeSearch();
    // Attached before the search so that the loading of the first rows is counted too.
    QSignalSpy loaded(search.get(), &LinkRowsModel::loadedCountChanged);
    searchFor(QStringLiteral("common"));
    ASSERT_TRUE(test::pumpUntil([&] { return search->hasValue() && !search->isLoading(); }));

    // Every hit is a row, newest first; whole entries only for the first rows.
    ASSERT_EQ(search->count(), kHits);
    EXPECT_EQ(search->firstId(), QStringLiteral("hit-02999"));
    EXPECT_EQ(search->lastId(), QStringLiteral("hit-00000"));
    EXPECT_EQ(search->loadedCount(), LinkListModel::kFirstRows);
    // A row whose entry has not been read gives an empty entry. Its id is known through the
    // model's data all the same, while its title is an invalid value.
    EXPECT_TRUE(search->linkAt(LinkListModel::kFirstRows).id.isEmpty());
    EXPECT_EQ(search->data(search->index(kHits - 1), LinkRowsModel::IdRole).toString(), QStringLiteral("hit-00000"));
    EXPECT_FALSE(search->data(search->index(kHits - 1), LinkRowsModel::TitleRole).isValid());

    // A view scrolled further asks for more: those arrive, and no more than asked (and a step ahead).
    search->loadUpTo(400);
    ASSERT_TRUE(test::pumpUntil([&] { return search->loadedCount() >= 400; }));
    EXPECT_LE(search->loadedCount(), 400 + LinkListModel::kReadAhead);
    // Row 399 holds number 2999 - 399 = 2600.
    EXPECT_EQ(search->linkAt(399).title, QStringLiteral("Common word 2600"));
    EXPECT_GE(loaded.count(), 2);

    // A view far down (its scroll bar dragged there) asks for the rows it shows: those arrive with
    // a step around them, announced as changed, and none of the rows it passed over.
    QSignalSpy changed(search.get(), &QAbstractItemModel::dataChanged);
    search->loadRows(2500, 2509);
    // wantsEntry is true for a row whose entry is still unread. Waiting for both ends of the range
    // covers the rows shown.
    ASSERT_TRUE(test::pumpUntil([&] { return !search->wantsEntry(2500) && !search->wantsEntry(2509); }));
    EXPECT_EQ(search->linkAt(2500).title, QStringLiteral("Common word 499"));
    // The step reaches kReadAhead rows beyond the last row asked for and not one further; the line
    // after next checks the same limit above the first.
    EXPECT_FALSE(search->wantsEntry(2509 + LinkListModel::kReadAhead));
    EXPECT_TRUE(search->wantsEntry(2509 + LinkListModel::kReadAhead + 1));
    EXPECT_TRUE(search->wantsEntry(2500 - LinkListModel::kReadAhead - 1));
    EXPECT_TRUE(search->wantsEntry(1500));
    // Rows read far down do not raise loadedCount, which still describes the rows loaded from the
    // top.
    EXPECT_LE(search->loadedCount(), 400 + LinkListModel::kReadAhead);
    bool announced = false;
    for (const QList<QVariant>& args : changed) {
        const int first = args.at(0).value<QModelIndex>().row();
        const int last = args.at(1).value<QModelIndex>().row();
        // The rows may be announced in several ranges. It is enough that one of them covers row
        // 2505, in the middle of those asked for.
        announced = announced || (first <= 2505 && last >= 2505);
    }
    EXPECT_TRUE(announced);
}

} // namespace
} // namespace qn
