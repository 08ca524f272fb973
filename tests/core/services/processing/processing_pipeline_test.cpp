// The processing road end to end: a saved entry goes through entry creation, the processing service
// with its callbacks over the repositories, the processing endpoint, the enrichment writer and the
// status poll, against one fake backend on 127.0.0.1.

#include "core/network/network_access.h"
#include "core/network/mobile_api_client.h"
#include "core/services/api_client.h"
#include "core/services/connectivity/app_mode_service.h"
#include "core/services/processing/content_processing_bindings.h"
#include "core/services/processing/content_processing_service.h"
#include "core/services/processing/entry_creation_service.h"
#include "core/services/processing/processing_link_merge_guard.h"
#include "core/services/processing/processing_link_poll_merger.h"
#include "core/services/processing/processing_queue_service.h"
#include "core/services/processing/title_edit_lock.h"
#include "core/services/services_test_support.h"
#include "core/services/video/video_metadata_service.h"
#include "domain/fakes/fake_category_repository.h"
#include "domain/fakes/fake_link_repository.h"
#include "domain/fakes/fake_tag_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::FakeResponse;
using test::pumpUntil;

class ProcessingPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        categories->categories = {CategoryEntity{QStringLiteral("cat-news"), std::nullopt, QStringLiteral("News"), {}, {}, 0}};
        api = std::make_shared<ApiClient>(ApiConfig{server.baseUrl().toString(), QStringLiteral("key")}, network, clock);
        MobileApiClientDeps deps;
        deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        mobile = std::make_shared<MobileApiClient>(server.baseUrl().toString(), network, clock, deps);

        ContentProcessingBindingsDeps bindings;
        bindings.links = links;
        bindings.categories = categories;
        bindings.tags = tags;
        bindings.ownerId = [] { return QStringLiteral("u1"); };
        bindings.pushLink = [this](QString id) -> QCoro::Task<bool> {
            // The sync push stamps the row as synced.
            LinkEntity link = links->links.value(id);
            link.syncedAt = clock->now();
            links->links.insert(id, link);
            pushed << id;
            co_return true;
        };
        bindings.clock = clock;
        bindings.titleLock = titleLock;
        processing = ContentProcessingService::create(
            api, makeContentProcessingCallbacks(bindings),
            std::make_shared<VideoMetadataService>(VideoMetadataSettings{}, network, clock),
            titleLock);
    }

    void save(const QString& id, const QString& url) {
        LinkEntity link;
        link.id = id;
        link.userId = QStringLiteral("u1");
        link.workspaceId = QStringLiteral("u1");
        link.url = url;
        link.title = url;
        link.sourceType = QStringLiteral("clipboard");
        link.aiProcessingState = QStringLiteral("pending");
        link.createdAt = clock->now();
        link.updatedAt = clock->now();
        links->links.insert(id, link);
    }
    LinkEntity stored(const QString& id) const { return links->links.value(id); }

    test::LogCapture log;
    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<test::FakeLinkRepository> links = std::make_shared<test::FakeLinkRepository>();
    std::shared_ptr<test::FakeTagRepository> tags = std::make_shared<test::FakeTagRepository>();
    std::shared_ptr<test::FakeCategoryRepository> categories = std::make_shared<test::FakeCategoryRepository>();
    std::shared_ptr<TitleEditLock> titleLock = std::make_shared<TitleEditLock>();
    std::shared_ptr<ProcessingLinkMergeGuard> guard = std::make_shared<ProcessingLinkMergeGuard>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<MobileApiClient> mobile;
    std::shared_ptr<ContentProcessingService> processing;
    QStringList pushed;
};

TEST_F(ProcessingPipelineTest, NewEntryIsEnrichedAndItsServerStateMergedRightAway) {
    save(QStringLiteral("l1"), QStringLiteral("https://example.com/story"));
    server.enqueue("POST", QStringLiteral("/process"),
                   FakeResponse::json(200, Json{{"link_id", "l1"},
                                                {"transaction_id", "t"},
                                                {"state", "completed"},
                                                {"suggested_title", "A story"},
                                                {"content_summary", "What happened"},
                                                {"suggested_category_name", "News"},
                                                {"suggested_tag_names", {"world"}},
                                                {"ai_model_used", "m1"}}));
    server.enqueue("GET", QStringLiteral("/api/v1/mobile/links/l1/status"),
                   FakeResponse::json(200, Json{{"data", {{"id", "l1"}, {"ai_processing_state", "completed"},
                                                          {"content_language", "en"}}}}));
    server.enqueue("GET", QStringLiteral("/api/v1/mobile/links/l1"),
                   FakeResponse::json(200, Json{{"data", Json::array({Json{{"id", "l1"},
                                                                            {"title", "A story"},
                                                                            {"ai_processing_state", "completed"},
                                                                            {"content_language", "en"},
                                                                            {"body_hash", "b1"},
                                                                            {"updated_at", "2026-01-01T12:00:00Z"}}})}}));

    EntryCreationService creation(
        [] { return AppMode::online; }, [this](QString id) { return processing->processEntry(std::move(id)); },
        [this](QString id) -> QCoro::Task<> {
            ProcessingPollDeps deps{mobile, links, {}, [] { return 0; }, titleLock, guard, clock};
            const ProcessingLinkPollMerger merger(deps);
            co_await merger.pollRemoteAiStateIfNeeded(id, QStringLiteral("u1"));
        },
        [] { return true; }, tasks);
    EXPECT_TRUE(test::awaitTask(creation.onEntryCreated(QStringLiteral("l1"))));
    ASSERT_TRUE(pumpUntil([&] { return tasks->runningCount() == 0; }));

    const LinkEntity link = stored(QStringLiteral("l1"));
    EXPECT_EQ(pushed, QStringList{QStringLiteral("l1")});
    EXPECT_EQ(link.aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(link.aiProcessingError, std::nullopt);
    EXPECT_EQ(link.title, QStringLiteral("A story"));
    EXPECT_EQ(link.contentSummary, QStringLiteral("What happened"));
    EXPECT_EQ(link.categoryId, QStringLiteral("cat-news"));
    EXPECT_EQ(link.contentLanguage, QStringLiteral("en"));
    EXPECT_EQ(link.bodyHash, QStringLiteral("b1"));
    EXPECT_EQ(tags->linkTags.value(QStringLiteral("l1")).size(), 1);
    EXPECT_TRUE(guard->contains(QStringLiteral("l1")));
    const Json sent = server.requestsTo(QStringLiteral("/process")).first().json();
    EXPECT_EQ(sent["user_id"], "u1");
    EXPECT_EQ(sent["app_language"], "en");
}

TEST_F(ProcessingPipelineTest, QueueWorksOffPendingEntriesAndKeepsFailuresRetryable) {
    save(QStringLiteral("a"), QStringLiteral("https://example.com/a"));
    save(QStringLiteral("b"), QStringLiteral("https://example.com/b"));
    server.enqueue("POST", QStringLiteral("/process"),
                   FakeResponse::json(200, Json{{"link_id", "a"}, {"transaction_id", "t"}, {"state", "completed"}}));
    server.enqueue("POST", QStringLiteral("/process"), FakeResponse::json(503, Json{{"detail", "busy"}}));

    auto queue = ProcessingQueueService::create(
        []() -> QCoro::Task<QStringList> { co_return QStringList{QStringLiteral("a"), QStringLiteral("b")}; },
        [this](QString id) { return processing->processEntry(std::move(id)); });
    queue->setGetEntryState([this](QString id) { return links->getProcessingState(std::move(id), QStringLiteral("u1")); });
    test::awaitTask(queue->startProcessing());

    EXPECT_EQ(queue->currentProgress().processedCount, 1);
    EXPECT_EQ(queue->currentProgress().failedCount, 1);
    EXPECT_EQ(stored(QStringLiteral("a")).aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(stored(QStringLiteral("b")).aiProcessingState, QStringLiteral("failed"));
    EXPECT_EQ(stored(QStringLiteral("b")).aiProcessingError, QStringLiteral("retry:server:503"));
    queue->dispose();
}

} // namespace
} // namespace qn
