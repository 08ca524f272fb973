// The home list's state over 100,000 entries of the active (personal) workspace: the first list of
// the list model, a change of the content-type filter, of the tag filter, of favourites (a new
// watch), a change of the sort, two searches once their 300 ms wait is over (one finding a few
// thousand entries, one finding every entry), and an edit of one entry
// until the list shows it. Beside each, in the same run, the repository's watched query alone (the
// all-links watch to its first list; for the search, the search watch; for the edit, the all-links
// watch's next list after the same write; the list follows the one entry without that query).
// Prints every round and the medians with their ratios.
// The list model's own part of a new list (ids, the first rows' entries whole), a diff and a reset.
// Then the list's update after one edit (the write, the watched query, the resolution of tags,
// extracted addresses and tag counts, the entities) with the resolution in three worker round trips
// as it used to be, beside the one job it is now, with the round trips counted.
// Run by hand from a Release build: ./link_list [links] [rounds]
// With --screens first, the same changes on the home and search screens in a window instead
// (link_list_screens.cpp).

#include "bench_links_fill.h"
#include "bench_repository.h"
#include "bench_support.h"
#include "link_list_screens.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "services/models/entity_mappers.h"
#include "services/models/link_mapper.h"
#include "services/repositories/link_list_source_impl.h"
#include "state/home/link_list_model.h"
#include "state/search/search_results_model.h"

#include "support/fake_clock.h"
#include "support/memory_preferences_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

using namespace qn;

namespace {

using bench::BenchClock;
using bench::median;
using bench::msSince;
using bench::runSync;
using bench::runSyncVoid;

const QString kUser = QStringLiteral("bench-user");
const QString kSearch = QStringLiteral("topic-7");
// Found in every entry's title.
const QString kSearchAll = QStringLiteral("article");

using bench::tagId;
using bench::listSourceOf;

void fill(AppDatabase& database, int count) { bench::fillLinks(database, kUser, count); }

void pumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// Shows lists straight away, to time the model's own part of an update: the ids in order, with the
// entries of the first rows kept whole, as the list models hand a new list over.
class RowsProbe : public LinkRowsModel {
public:
    void show(const QList<LinkEntity>& firstEntries, QStringList ids) {
        storeEntities(firstEntries);
        showIds(std::move(ids), nullptr);
    }
};

struct Row {
    const char* what;
    std::vector<double> state;
    std::vector<double> query;
};

// What a list's entries carry besides their rows.
struct Carried {
    QHash<QString, int> counts;
    QHash<QString, std::vector<Tag>> tags;
    QHash<QString, std::vector<ExtractedUrl>> urls;
};

// The former resolution, kept here only to compare: each read its own round trip to the worker.
QCoro::Task<Carried> carriedInThreeJobs(AppDatabase* database, QStringList ids) {
    Carried carried;
    carried.counts = co_await database->tagsDao().getTagLinkCounts();
    carried.tags = co_await database->tagsDao().tagsByLinkIds(ids);
    carried.urls = co_await database->linksDao().extractedUrlsByLinkIds(ids);
    co_return carried;
}

// The resolution as the repository runs it: one job.
QCoro::Task<Carried> carriedInOneJob(AppDatabase* database, QStringList ids) {
    auto job = [ids](db::DbConnection& c) {
        Carried carried;
        carried.counts = TagsDao::tagLinkCounts(c);
        carried.tags = TagsDao::tagsByLinkIds(c, ids);
        carried.urls = LinksDao::extractedUrlsByLinkIds(c, ids);
        return carried;
    };
    co_return co_await database->run(std::move(job));
}

QList<LinkEntity> entitiesOf(const std::vector<LinkEntry>& rows, const Carried& carried) {
    static const std::vector<Tag> kNoTags;
    static const std::vector<ExtractedUrl> kNoUrls;
    QHash<QString, TagEntity> made;
    QList<LinkEntity> out;
    out.reserve(static_cast<qsizetype>(rows.size()));
    for (const LinkEntry& row : rows) {
        const auto tagIt = carried.tags.constFind(row.id);
        QList<TagEntity> tags;
        for (const Tag& tag : tagIt == carried.tags.cend() ? kNoTags : *tagIt) {
            auto it = made.constFind(tag.id);
            if (it == made.cend()) {
                it = made.insert(tag.id, TagMapper::toEntity(tag, carried.counts.value(tag.id, 0)));
            }
            tags.append(*it);
        }
        const auto urlIt = carried.urls.constFind(row.id);
        QList<ExtractedUrlEntity> urls;
        for (const ExtractedUrl& url : urlIt == carried.urls.cend() ? kNoUrls : *urlIt) {
            urls.append(LinkMapper::toEntity(url));
        }
        out.append(LinkMapper::toEntity(row, {std::move(tags), std::move(urls), std::nullopt, std::nullopt}));
    }
    return out;
}

// The edited entry: one whose card is on screen (the tenth row).
int editedRowOf(const LinkListModel& model) { return std::min(10, model.count() - 1); }

// Whether the row's card shows a favourite; none while its entry is not read.
std::optional<bool> shownFavourite(const LinkListModel& model, int row) {
    const QVariant value = model.data(model.index(row), LinkRowsModel::IsFavoriteRole);
    return value.isValid() ? std::optional<bool>(value.toBool()) : std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--screens") {
        return bench::runLinkListScreens(argc - 1, argv + 1);
    }
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    QTemporaryDir folder;
    auto clock = makeSystemClock();
    auto tasks = std::make_shared<TaskScope>();
    auto database = std::make_unique<AppDatabase>(folder.path(), clock);
    fill(*database, count);
    auto links = bench::makeLinkRepository(*database, folder.path(), clock, tasks);

    auto preferences = std::make_shared<test::MemoryPreferencesStore>();
    SessionScope session;
    session.setCurrentUser(UserEntity{kUser, std::nullopt, std::nullopt, std::nullopt});
    LinkFilterNotifier filter;
    LinkSortNotifier sort;
    PrivateLinksFilterNotifier privateOnly(preferences);
    FileLinksFilterNotifier filesOnly(preferences);
    SearchQueryNotifier query;
    auto searchClock = std::make_shared<test::FakeClock>();

    LinkListFilter scope;
    scope.includeLegacyPersonal = true;
    const auto watchedQuery = [&] { return runSync(links->watchAllLinks(kUser, kUser, scope).first()); };
    const auto searchQuery = [&](const QString& text) {
        return runSync(links->watchSearchResults(text, kUser, kUser, scope).first());
    };

    Row first{"first list", {}, {}};
    Row contentType{"content-type filter change", {}, {}};
    Row tagFilter{"tag filter change", {}, {}};
    Row favourites{"favourites change (new watch)", {}, {}};
    Row sortChange{"sort change (title)", {}, {}};
    Row search{"search after the wait", {}, {}};
    Row searchAll{"search finding every entry", {}, {}};
    Row edit{"edit of one entry, until shown", {}, {}};
    size_t shown = 0;

    for (int round = 0; round < rounds; ++round) {
        auto start = BenchClock::now();
        const size_t all = watchedQuery().size();
        const double baseline = msSince(start);
        for (Row* row : {&first, &contentType, &tagFilter, &favourites, &sortChange}) {
            row->query.push_back(baseline);
        }

        start = BenchClock::now();
        auto model = std::make_unique<LinkListModel>(LinkListModel::Deps{
            &session, &filter, &sort, &privateOnly, &filesOnly, tasks, listSourceOf(*database, tasks)});
        pumpUntil([&] { return model->hasValue() && !model->isLoading(); });
        first.state.push_back(msSince(start));
        shown = static_cast<size_t>(model->count());

        start = BenchClock::now();
        filter.setContentType(ContentType::video);
        contentType.state.push_back(msSince(start));
        filter.setContentType(std::nullopt);

        start = BenchClock::now();
        filter.setTagFilter({tagId(3), tagId(11)});
        tagFilter.state.push_back(msSince(start));
        filter.setTagFilter({});

        start = BenchClock::now();
        filter.toggleFavorites();
        pumpUntil([&] { return model->hasValue() && !model->isLoading(); });
        favourites.state.push_back(msSince(start));
        filter.toggleFavorites();
        pumpUntil([&] { return model->hasValue() && !model->isLoading(); });

        start = BenchClock::now();
        sort.setSort(LinkSortField::title, SortDirection::ascending);
        sortChange.state.push_back(msSince(start));
        sort.setSort(LinkSortField::createdAt, SortDirection::descending);

        for (const auto& [text, row] : {std::pair{kSearch, &search}, std::pair{kSearchAll, &searchAll}}) {
            start = BenchClock::now();
            searchQuery(text);
            row->query.push_back(msSince(start));
            SearchResultsModel results(SearchResultsModel::Deps{&session, &query, &privateOnly, &filesOnly,
                                                                searchClock, tasks, listSourceOf(*database, tasks)});
            query.setQuery(text);
            start = BenchClock::now();
            searchClock->advance(SearchResultsModel::kDebounce);
            pumpUntil([&] { return results.hasValue() && !results.isLoading(); });
            row->state.push_back(msSince(start));
            query.clear();
        }

        // One entry on screen becomes a favourite: the list follows (the baseline: the whole
        // list's query runs again).
        const int editedRow = editedRowOf(*model);
        const QString editedId = model->ids().at(editedRow);
        const auto toggleFavourite = [&] {
            const LinkEntity current = *runSync(links->getLinkById(editedId, kUser));
            runSync(links->updateLink(current.copyWith({.isFavorite = !current.isFavorite})));
            return !current.isFavorite;
        };
        {
            int emissions = 0;
            StreamSubscription plain = links->watchAllLinks(kUser, kUser, scope).listen([&](const auto&) { ++emissions; });
            pumpUntil([&] { return emissions == 1; });
            start = BenchClock::now();
            toggleFavourite();
            pumpUntil([&] { return emissions == 2; });
            edit.query.push_back(msSince(start));
        }
        start = BenchClock::now();
        const bool nowFavourite = toggleFavourite();
        pumpUntil([&] { return shownFavourite(*model, editedRow) == nowFavourite; });
        edit.state.push_back(msSince(start));

        std::printf("round %d: query %.1f ms, first list %.1f, type %.1f, tags %.1f, favourites %.1f, sort %.1f, "
                    "search %.1f (query %.1f), search finding all %.1f (query %.1f), edit %.1f (query %.1f)\n",
                    round + 1, baseline, first.state.back(), contentType.state.back(), tagFilter.state.back(),
                    favourites.state.back(), sortChange.state.back(), search.state.back(), search.query.back(),
                    searchAll.state.back(), searchAll.query.back(),
                    edit.state.back(), edit.query.back());
        (void)all;
        model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The model's own part of an update of the whole list, without views: a new entry at the top
    // (a diff: one inserted row) and the same list in another order (one reset), each handed over as
    // the list models do it (the ids, and the entries of the first rows whole).
    std::vector<double> diffUpdate;
    std::vector<double> resetUpdate;
    {
        const QList<LinkEntity> listed = watchedQuery();
        const QList<LinkEntity> firstEntries = listed.mid(0, LinkListModel::kFirstRows);
        QStringList ids;
        ids.reserve(listed.size());
        for (const LinkEntity& link : listed) {
            ids.append(link.id);
        }
        QStringList withNew = ids;
        withNew.prepend(QStringLiteral("link-new"));
        QStringList reversed = withNew;
        std::reverse(reversed.begin(), reversed.end());
        for (int round = 0; round < rounds; ++round) {
            RowsProbe probe;
            probe.show(firstEntries, ids);
            auto start = BenchClock::now();
            probe.show(firstEntries, withNew);
            diffUpdate.push_back(msSince(start));
            start = BenchClock::now();
            probe.show(firstEntries, reversed);
            resetUpdate.push_back(msSince(start));
        }
    }

    // One edit, then the list's update with each resolution; the two take turns within a round.
    std::vector<double> threeJobs;
    std::vector<double> oneJob;
    quint64 threeJobTrips = 0;
    quint64 oneJobTrips = 0;
    {
        WatchPtr<std::vector<LinkEntry>> rows =
            database->linksDao().watchAllLinksInWorkspace(kUser, true, false, false, kUser);
        pumpUntil([&] { return rows->latest() != nullptr; });
        const QString editedId = rows->latest()->at(rows->latest()->size() / 2).id;
        const auto updateAfterEdit = [&](bool inOneJob, quint64* trips) {
            const std::shared_ptr<const std::vector<LinkEntry>> before = rows->latest();
            const auto start = BenchClock::now();
            LinksCompanion favourite;
            favourite.isFavorite = !runSync(links->getLinkById(editedId, kUser))->isFavorite;
            const auto afterRead = database->submittedJobs();
            runSync(database->update(favourite, QStringLiteral("id = ?"), {editedId}));
            pumpUntil([&] { return rows->latest() != before; });
            QStringList ids;
            ids.reserve(static_cast<qsizetype>(rows->latest()->size()));
            for (const LinkEntry& row : *rows->latest()) {
                ids.append(row.id);
            }
            const Carried carried = runSync(inOneJob ? carriedInOneJob(database.get(), ids)
                                                     : carriedInThreeJobs(database.get(), ids));
            const QList<LinkEntity> shownNow = entitiesOf(*rows->latest(), carried);
            const double ms = msSince(start);
            // The write, the watched query and the resolution (the read before the write is not counted).
            *trips = database->submittedJobs() - afterRead;
            (void)shownNow;
            return ms;
        };
        for (int round = 0; round < rounds; ++round) {
            threeJobs.push_back(updateAfterEdit(false, &threeJobTrips));
            oneJob.push_back(updateAfterEdit(true, &oneJobTrips));
            std::printf("round %d: update after one edit, resolution in three jobs %.1f ms, in one job %.1f ms\n",
                        round + 1, threeJobs.back(), oneJob.back());
        }
    }

    std::printf("\n%d entries, %zu listed; medians of %d rounds\n", count, shown, rounds);
    for (const Row* row : {&first, &contentType, &tagFilter, &favourites, &sortChange, &search, &searchAll, &edit}) {
        const double state = median(row->state);
        const double base = median(row->query);
        std::printf("%-32s state %8.1f ms   watched query alone %8.1f ms   ratio %.2fx\n", row->what, state, base,
                    base > 0 ? state / base : 0.0);
    }
    std::printf("model update, new entry at the top (diff) %8.2f ms; another order (reset) %8.2f ms\n",
                median(diffUpdate), median(resetUpdate));
    std::printf("update after one edit: resolution in three jobs %8.1f ms (%llu worker round trips), in one job "
                "%8.1f ms (%llu); ratio %.2fx\n",
                median(threeJobs), static_cast<unsigned long long>(threeJobTrips), median(oneJob),
                static_cast<unsigned long long>(oneJobTrips),
                median(threeJobs) > 0 ? median(oneJob) / median(threeJobs) : 0.0);
    tasks->shutdown();
    database->close();
    return 0;
}
