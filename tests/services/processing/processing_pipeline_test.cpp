// The processing road end to end over the real repositories and a database file: a saved entry goes
// through entry creation, the processing service with its callbacks over the repositories, the
// processing endpoint, the enrichment writer and the status poll, against one fake backend on
// 127.0.0.1.

#include "backend/api/api_client.h"
#include "services/connectivity/app_mode_service.h"
#include "services/processing/content_processing_bindings.h"
#include "services/processing/content_processing_service.h"
#include "services/processing/entry_creation_service.h"
#include "services/processing/processing_link_merge_guard.h"
#include "services/processing/processing_link_poll_merger.h"
#include "services/processing/processing_queue_service.h"
#include "services/processing/title_edit_lock.h"
#include "services/video/video_metadata_service.h"
#include "database/daos/links_dao.h"
#include "database/daos/tags_dao.h"
#include "services/repositories/category_repository_impl.h"
#include "services/repositories/link_repository_impl.h"
#include "services/repositories/link_sync_hooks.h"
#include "services/repositories/tag_repository_impl.h"
#include "services/files/local_file_service.h"

#include "services/repositories/repository_fixture.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::FakeResponse;
using test::pumpUntil;

const QString U = QStringLiteral("user-1");

// The link repository needs a rebinder to be built. No entry changes its workspace in these tests,
// so this one does nothing.
class NoRebinding final : public LinkTagRebinder {
public:
    QCoro::Task<> rebindLinkTagsToWorkspace(QString, QString, QString, QString) override { co_return; }
};

// Builds the real services over the database of the base fixture and replaces only the network
// side. The same title lock goes to the callbacks, the processing service and the poll, so that
// all three see the same marks on an entry.
class ProcessingPipelineTest : public test::RepositoryTest {
protected:
    // Built from the bottom up: repositories over the database, then the callbacks over the
    // repositories, then the processing service over the callbacks and the API client.
    void SetUp() override {
        RepositoryTest::SetUp();
        const QString folder = tempPath();
        LinkRepositoryDeps deps;
        deps.linksDao = &db().linksDao();
        deps.tagsDao = &db().tagsDao();
        deps.files = std::make_shared<LocalFileService>([folder]() -> QCoro::Task<QString> { co_return folder; });
        deps.tagRebinder = std::make_shared<NoRebinding>();
        deps.clock = clock;
        deps.tasks = tasks;
        deps.imageOptimizer = ImageOptimizer(folder);
        deps.deviceLocale = AppLocale(QStringLiteral("en"));
        links = std::make_shared<LinkRepositoryImpl>(std::move(deps));
        tags = std::make_shared<TagRepositoryImpl>(db().tagsDao(), tasks);
        categories = std::make_shared<CategoryRepositoryImpl>(db().categoriesDao());
        // The processing answer names its category by name and not by id. This row is what "News"
        // can be matched to, giving the entry the id "cat-news".
        CategoriesCompanion news;
        news.id = QStringLiteral("cat-news");
        news.userId = U;
        news.name = QStringLiteral("News");
        await(db().insert(std::move(news)));

        api = std::make_shared<ApiClient>(ApiConfig{server.baseUrl().toString(), QStringLiteral("key")}, network, clock);
        ContentProcessingBindingsDeps bindings;
        bindings.links = links;
        bindings.categories = categories;
        bindings.tags = tags;
        bindings.ownerId = [] { return U; };
        // Stands in for the push to the server. It sets synced_at by SQL and leaves updated_at
        // alone, so the row counts as in step until something changes it later. The time is
        // written in whole seconds, which is why the tests move the clock by full seconds.
        bindings.pushLink = [this](QString id) -> QCoro::Task<bool> {
            // The single-link push stamps the row as in step with the server.
            exec(QStringLiteral("UPDATE links SET synced_at = ? WHERE id = ?"),
                 {clock->now().toSecsSinceEpoch(), id});
            // Recorded after the row was stamped, so a test can check which entries were pushed
            // and how often.
            pushed << id;
            co_return true;
        };
        bindings.clock = clock;
        bindings.titleLock = titleLock;
        processing = ContentProcessingService::create(
            api, makeContentProcessingCallbacks(bindings),
            std::make_shared<VideoMetadataService>(VideoMetadataSettings{}, network, clock), titleLock);
    }

    // Stores an entry the way a fresh one looks: waiting for processing, with its address as the
    // title. The user id also serves as the workspace id.
    void save(const QString& id, const QString& url) {
        LinkEntity link;
        link.id = id;
        link.userId = U;
        link.workspaceId = U;
        link.url = url;
        link.title = url;
        link.sourceType = QStringLiteral("clipboard");
        link.aiProcessingState = QStringLiteral("pending");
        link.createdAt = clock->now();
        link.updatedAt = clock->now();
        await(links->saveLink(link));
        // Gives each entry its own creation time. Without the step, entries saved one after
        // another would share the same moment and have no order by time.
        clock->advance(std::chrono::seconds(1));
    }
    LinkEntity stored(const QString& id) { return await(links->getLinkById(id, U)).value(); }

    test::LogLines log;
    std::shared_ptr<LinkRepositoryImpl> links;
    std::shared_ptr<TagRepositoryImpl> tags;
    std::shared_ptr<CategoryRepositoryImpl> categories;
    std::shared_ptr<TitleEditLock> titleLock = std::make_shared<TitleEditLock>();
    std::shared_ptr<ProcessingLinkMergeGuard> guard = std::make_shared<ProcessingLinkMergeGuard>();
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<ContentProcessingService> processing;
    QStringList pushed;
};

// The run has three writers on one row: the enrichment from the processing answer, the user's
// change during the poll, and the merge of the server's copy. The checks at the end show what each
// of them left behind.
TEST_F(ProcessingPipelineTest, NewEntryIsEnrichedAndItsServerStateMergedRightAway) {
    save(QStringLiteral("l1"), QStringLiteral("https://example.com/story"));
    server.enqueue("POST", QStringLiteral("/process"),
                   FakeResponse::json(200, Json{{"link_id", "l1"},
                                                {"transaction_id", "t"},
                                                {"state", "completed"},
                                                {"suggested_title", "A story"},
                                                {"content_summary", "What happened"},
                                                {"suggested_category_name", "News"},
                                                {"suggested_tag_names", {"world", "World "}},
                                                {"ai_model_used", "m1"}}));
    // The entry finishes here, so the poll fetches the server's copy once (its language is missing).
    // While that answer is on its way the user marks the entry a favourite, a second later.
    server.setHandler([this](const test::RecordedRequest& request) -> std::optional<FakeResponse> {
        // The handler sees every request; no value leaves the others to the queued answers, such
        // as the one for the processing endpoint.
        if (request.path != QStringLiteral("/api/v1/mobile/links/l1")) {
            return std::nullopt;
        }
        // The push stamped the row at the earlier second. Moving on by one makes the user's change
        // later than that stamp, which is what marks it as unpushed.
        clock->advance(std::chrono::seconds(1));
        // Read at this moment and not before the run, so the write below keeps what the enrichment
        // has already stored.
        LinkEntity link = stored(QStringLiteral("l1"));
        link.isFavorite = true;
        link.updatedAt = clock->now();
        await(links->updateLink(link));
        return FakeResponse::json(200, Json{{"data", Json::array({Json{{"id", "l1"},
                                                                        {"title", "A story"},
                                                                        {"is_favorite", false},
                                                                        {"ai_processing_state", "completed"},
                                                                        {"content_language", "en"},
                                                                        {"body_hash", "b1"},
                                                                        {"updated_at", "2026-01-01T12:00:00Z"}}})}});
    });

    EntryCreationService creation(
        [] { return AppMode::online; }, [this](QString id) { return processing->processEntry(std::move(id)); },
        [this](QString id) -> QCoro::Task<> {
            // The empty braces give the poll no category source, and the zero says that no full
            // sync is running. The copy sent by the handler carries no category, so the one found
            // by the enrichment stays.
            ProcessingPollDeps deps{client, links, {}, [] { return 0; }, titleLock, guard, clock};
            // Lives in the coroutine's frame and therefore lasts as long as the poll it runs.
            const ProcessingLinkPollMerger merger(deps);
            co_await merger.pollRemoteAiStateIfNeeded(id, U);
        },
        [] { return true; }, tasks);
    EXPECT_TRUE(await(creation.onEntryCreated(QStringLiteral("l1"))));
    // The answer above comes back once the work is started. Enrichment, push and poll are still to
    // be waited for before the row is read.
    ASSERT_TRUE(pumpUntil([&] { return tasks->runningCount() == 0; }));
    // A failure in the background is logged and not thrown, so without this check it would only
    // show as puzzling values further down.
    EXPECT_FALSE(log.contains(QStringLiteral("ERROR"))) << log.lines().join(QLatin1Char('\n')).toStdString();

    const LinkEntity link = stored(QStringLiteral("l1"));
    EXPECT_EQ(pushed, QStringList{QStringLiteral("l1")});
    EXPECT_EQ(link.aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(link.aiProcessingError, std::nullopt);
    EXPECT_EQ(link.title, QStringLiteral("A story"));
    EXPECT_EQ(link.contentSummary, QStringLiteral("What happened"));
    EXPECT_EQ(link.categoryId, QStringLiteral("cat-news"));
    // Not part of the processing answer; it comes from the server's copy, and its absence was the
    // reason to fetch that copy.
    EXPECT_EQ(link.contentLanguage, QStringLiteral("en"));
    EXPECT_EQ(link.bodyHash, QStringLiteral("b1"));
    // The suggested names are kept as they came, including the trailing space of the second.
    EXPECT_EQ(link.aiTags, QStringLiteral("world,World "));
    // As real tags, "world" and "World " are the same once case and outer spaces are ignored, so
    // two suggestions give one tag.
    ASSERT_EQ(link.tags.size(), 1);
    EXPECT_EQ(link.tags.first().name, QStringLiteral("world"));
    EXPECT_EQ(link.tags.first().workspaceId, U);
    // The favourite set on this device survives the server's copy and still waits to be pushed.
    EXPECT_TRUE(link.isFavorite);
    // Must hold before the next line dereferences it; the value was set by the push.
    ASSERT_TRUE(link.syncedAt);
    EXPECT_GT(link.updatedAt, *link.syncedAt);
    EXPECT_TRUE(guard->contains(QStringLiteral("l1")));
    const Json sent = server.requestsTo(QStringLiteral("/process")).first().json();
    EXPECT_EQ(sent["user_id"], "user-1");
    EXPECT_EQ(sent["app_language"], "en");
}

// Three entries cover the outcomes: a succeeds, b fails in a way that may pass, and c has failed
// for good before the queue starts.
TEST_F(ProcessingPipelineTest, QueueWorksOffPendingEntriesAndKeepsFailuresRetryable) {
    save(QStringLiteral("a"), QStringLiteral("https://example.com/a"));
    save(QStringLiteral("b"), QStringLiteral("https://example.com/b"));
    save(QStringLiteral("c"), QStringLiteral("https://example.com/c"));
    // Written by SQL to put the row straight into its final state. The noretry prefix sets it
    // apart from the retry error that b gets below.
    exec(QStringLiteral("UPDATE links SET ai_processing_state = 'failed', ai_processing_error = 'noretry:http:404:x' "
                        "WHERE id = 'c'"));
    // Queued answers are handed out in order, so this one must belong to a and the 503 to b. It
    // relies on the queue taking the older entry first and sending one request for each.
    server.enqueue("POST", QStringLiteral("/process"),
                   FakeResponse::json(200, Json{{"link_id", "a"}, {"transaction_id", "t"}, {"state", "completed"}}));
    server.enqueue("POST", QStringLiteral("/process"), FakeResponse::json(503, Json{{"detail", "busy"}}));

    auto queue = ProcessingQueueService::create([this] { return links->getPendingProcessingIds(U); },
                                                [this](QString id) { return processing->processEntry(std::move(id)); });
    // Both callbacks are in place before the queue starts, so it can look up an entry's state and
    // mark one as failed for good while it works.
    queue->setGetEntryState([this](QString id) { return links->getProcessingState(std::move(id), U); });
    queue->setMarkPermanentlyFailed([this](QString id) { return links->markProcessingPermanentlyFailed(std::move(id), U); });
    await(queue->startProcessing());

    // Only a and b count, as c is not pending: one processed and one failed make up the two.
    EXPECT_EQ(queue->currentProgress().totalPending, 2);
    EXPECT_EQ(queue->currentProgress().processedCount, 1);
    EXPECT_EQ(queue->currentProgress().failedCount, 1);
    EXPECT_EQ(stored(QStringLiteral("a")).aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(stored(QStringLiteral("b")).aiProcessingState, QStringLiteral("failed"));
    // The error text is built from the retry prefix, the kind of failure and the HTTP status of
    // the answer, here 503.
    EXPECT_EQ(stored(QStringLiteral("b")).aiProcessingError, QStringLiteral("retry:server:503"));
    // The retryable failure is picked up again; the permanent one is not.
    EXPECT_EQ(await(links->getPendingProcessingIds(U)), QStringList{QStringLiteral("b")});
    queue->dispose();
}

} // namespace
} // namespace qn
