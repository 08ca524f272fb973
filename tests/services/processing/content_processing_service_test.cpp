/*
 * Drives ContentProcessingService against a fake HTTP endpoint and checks three things for one
 * entry: the request sent, the states written back through callbacks, and the result of
 * processEntry. The fixture's callbacks read its flags and data when they run and record what they
 * receive, so a test sets those fields and queues an answer before calling process(). A run that
 * gets past the push writes processing first and then, unless it times out or throws, one final
 * state. The clock is a fake that tests advance by hand, and the video site is served by the same
 * fake server.
 */
#include "services/processing/content_processing_service.h"

#include "core/errors/app_exception.h"
#include "backend/api/api_client.h"
#include "services/processing/title_edit_lock.h"
#include "services/video/video_metadata_service.h"
#include "backend/network/network_access.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace qn {
namespace {

using test::awaitTask;
using test::FakeResponse;

using StateWrite = std::pair<QString, std::optional<QString>>;

// A minimal answer for the endpoint. The suggested title is there so that the answer carries at
// least one enrichment value.
Json ok(const char* state = "completed") {
    return Json{{"link_id", "link-1"}, {"transaction_id", "tx"}, {"state", state}, {"suggested_title", "T"}};
}

// The service over a fake processing endpoint and recording callbacks.
class ContentProcessingTest : public test::TempDirTest {
protected:
    // The base class prepares the temporary directory first. The server has to be listening before
    // make() runs, because make() reads its base URL. A failed ASSERT here makes googletest skip
    // the test body.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(server.listen());
        data.userId = QStringLiteral("user-1");
        data.url = QStringLiteral("https://example.com/article");
        data.title = QStringLiteral("Article");
        data.sourceType = QStringLiteral("manual");
        data.contentHash = QStringLiteral("hash-1");
    }

    // Builds a new client and service on each call, over the fixture's shared network, clock and
    // title lock. The callbacks capture this, so the fixture must outlive the service. None of the
    // callback coroutines awaits anything, so each one finishes within its call and the recorded
    // order is the order in which the service called them.
    std::shared_ptr<ContentProcessingService> make() {
        api = std::make_shared<ApiClient>(ApiConfig{server.baseUrl().toString(), QStringLiteral("key")}, network, clock);
        ContentProcessingCallbacks callbacks;
        callbacks.getEntityData = [this](QString) -> QCoro::Task<std::optional<ProcessingEntityData>> {
            // An empty optional is how the service learns that the entry does not exist; it then
            // writes no state at all.
            if (!found) {
                co_return std::nullopt;
            }
            // Taken at call time, so a test can change data between two process() calls and the
            // second run sees the change.
            const ProcessingEntityData copy = data;
            co_return copy;
        };
        callbacks.pushLinkBeforeProcessing = [this](QString) -> QCoro::Task<bool> { co_return pushOk; };
        callbacks.updateProcessingState = [this](QString, QString state,
                                                 std::optional<QString> error) -> QCoro::Task<> {
            // Only the state and the error are kept. The link id is dropped, since these tests
            // work with a single entry.
            writes.emplace_back(state, error);
            co_return;
        };
        callbacks.persistRawInformation = [this](QString, QString text) -> QCoro::Task<> {
            persisted << text;
            co_return;
        };
        callbacks.applyEnrichment = [this](QString, ProcessingResponse response) -> QCoro::Task<bool> {
            // Recorded before the possible throw, so a failing write still counts as a call: the
            // databaseFailureWhileWriting row expects applyCalls to be 1.
            applied.push_back(response);
            if (applyError) {
                std::rethrow_exception(applyError);
            }
            // False means that nothing was written. What the service makes of that depends on the
            // answer: a private skip still succeeds, a partial answer becomes
            // retry:enrichment_write_failed.
            co_return applyResult;
        };
        callbacks.appLanguage = [] { return QStringLiteral("de"); };
        auto video = std::make_shared<VideoMetadataService>(videoSettings(), network, clock);
        return ContentProcessingService::create(api, callbacks, video, titleLock);
    }

    VideoMetadataSettings videoSettings() const {
        VideoMetadataSettings settings;
        // Sends the watch page request to the fake server, so a test can both serve the page and
        // check whether it was asked for.
        settings.youtubeOrigin = server.baseUrl().toString();
        return settings;
    }

    // Queue one answer for each process() call that is expected to reach the endpoint, and do it
    // before that call.
    void answer(FakeResponse response) { server.enqueue("POST", QStringLiteral("/process"), std::move(response)); }
    // Runs one entry to its end. The temporary service lives until the whole expression is done,
    // so it outlasts the awaited task. An exception from the service comes out of this call, which
    // the type_error test relies on.
    bool process() { return awaitTask(make()->processEntry(QStringLiteral("link-1"))); }

    test::LogLines log;
    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<ApiClient> api;
    // Shared with the service and never bound to a store here, so marks live in memory only.
    std::shared_ptr<TitleEditLock> titleLock = std::make_shared<TitleEditLock>();
    ProcessingEntityData data;
    bool found = true;
    bool pushOk = true;
    bool applyResult = true;
    // When set, applyEnrichment throws this instead of returning applyResult.
    std::exception_ptr applyError;
    // State and error pairs in call order. They accumulate over several process() calls within one
    // test.
    std::vector<StateWrite> writes;
    QStringList persisted;
    std::vector<ProcessingResponse> applied;
};

// Every outcome the service can write, one row each.
struct OutcomeCase {
    // Becomes the suffix of the test name, so it must be unique within the table and use only
    // ASCII letters, digits and underscores, as googletest requires.
    const char* name;
    bool found;
    bool pushOk;
    // Empty means that no request may go out; the test then expects zero calls to the endpoint.
    std::optional<FakeResponse> answer;
    bool applyResult;
    bool applyThrows;
    std::vector<StateWrite> writes;
    bool result;
    // HTTP error statuses leave this at 0. A status 200 with an unusable body counts 1, because
    // the service still hands a response to applyEnrichment before it writes the failure.
    int applyCalls;
};

class ContentProcessingOutcomeTest : public ContentProcessingTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(ContentProcessingOutcomeTest, WritesTheStatesOfItsOutcome) {
    const OutcomeCase& c = GetParam();
    found = c.found;
    pushOk = c.pushOk;
    applyResult = c.applyResult;
    if (c.applyThrows) {
        // The message reappears in the expected error text of the last row, after the
        // retry:unknown: prefix and the exception's type name.
        applyError = std::make_exception_ptr(DatabaseException(QStringLiteral("Failed to update link")));
    }
    if (c.answer) {
        answer(*c.answer);
    }
    // Must come before the other checks, since it is the call that fills writes, applied and the
    // server's request list.
    EXPECT_EQ(process(), c.result);
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(static_cast<int>(applied.size()), c.applyCalls);
    // Exactly one request even for 429 and 500: a retry: prefix only marks the entry as worth
    // another try, the service does not repeat the call itself.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/process")).size(), c.answer ? 1 : 0);
}

const std::optional<QString> none;
// The first write of every row that gets past the push. The first two rows stop earlier and do not
// contain it.
StateWrite processing{QStringLiteral("processing"), none};

// The error text starts with retry: or noretry:. A 404 and a validation error are final, while
// 429, 500, timeouts, unusable bodies and failed local writes may be tried again. For a failed
// answer the state message decides: "Upstream timed out" becomes retry:timeout:backend, whereas
// "Validation error: url" is carried along as noretry:backend:Validation error: url. The private
// skip ends in none and returns true although applyEnrichment returned false.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ContentProcessingOutcomeTest,
    ::testing::Values(
        OutcomeCase{"entryNotFound", false, true, std::nullopt, true, false, {}, false, 0},
        OutcomeCase{"rowNotPushed", true, false, std::nullopt, true, false,
                    {{QStringLiteral("failed"), QStringLiteral("retry:remote_push_failed")}}, false, 0},
        OutcomeCase{"privateSkip", true, true,
                    FakeResponse::json(200, Json{{"link_id", "link-1"},
                                                 {"transaction_id", "tx"},
                                                 {"state", "completed"},
                                                 {"state_message", "private_link_no_processing"}}),
                    false, false, {processing, {QStringLiteral("none"), none}}, true, 1},
        OutcomeCase{"enrichmentWritten", true, true, FakeResponse::json(200, ok()), true,
                    false, {processing, {QStringLiteral("completed"), none}}, true, 1},
        OutcomeCase{"partialNotWritten", true, true, FakeResponse::json(200, ok("partial")),
                    false, false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("retry:enrichment_write_failed")}}, false,
                    1},
        OutcomeCase{"backendFailedTimeout", true, true,
                    FakeResponse::json(200, Json{{"link_id", "link-1"},
                                                 {"transaction_id", "tx"},
                                                 {"state", "failed"},
                                                 {"state_message", "Upstream timed out"}}),
                    false, false, {processing, {QStringLiteral("failed"), QStringLiteral("retry:timeout:backend")}},
                    false, 1},
        OutcomeCase{"backendRejectsInput", true, true,
                    FakeResponse::json(200, Json{{"link_id", "link-1"},
                                                 {"transaction_id", "tx"},
                                                 {"state", "failed"},
                                                 {"state_message", "Validation error: url"}}),
                    false, false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("noretry:backend:Validation error: url")}},
                    false, 1},
        // A proxy's page or a body cut short says nothing about the entry: worth another try.
        OutcomeCase{"plainTextAnswer", true, true, FakeResponse::text(200, "<html>Gateway</html>", "text/html"), false,
                    false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("retry:bad_response:Invalid response format")}},
                    false, 1},
        OutcomeCase{"truncatedJson", true, true, FakeResponse::text(200, R"({"link_id": "link-1", "sta)"), false,
                    false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("retry:bad_response:Invalid response format")}},
                    false, 1},
        OutcomeCase{"jsonArray", true, true, FakeResponse::json(200, Json::array({1, 2})), false, false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("retry:bad_response:Invalid response format")}},
                    false, 1},
        OutcomeCase{"notFound404", true, true, FakeResponse::json(404, Json{{"detail", "no"}}), true, false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("noretry:http:404:HTTP 404")}}, false, 0},
        OutcomeCase{"serverError500", true, true, FakeResponse::json(500, Json{{"detail", "no"}}), true, false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("retry:server:500")}}, false, 0},
        OutcomeCase{"rateLimited429", true, true, FakeResponse::json(429, Json::object()), true, false,
                    {processing, {QStringLiteral("failed"), QStringLiteral("retry:rate_limited:429")}}, false, 0},
        OutcomeCase{"databaseFailureWhileWriting", true, true, FakeResponse::json(200, ok()),
                    true, true,
                    {processing,
                     {QStringLiteral("failed"),
                      QStringLiteral("retry:unknown:DatabaseException: Failed to update link")}},
                    false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A receive timeout counts as a handover: the request has reached the server, so the entry stays
// in processing, the result is true and no second request is sent.
TEST_F(ContentProcessingTest, ReceiveTimeoutHandsOverWithoutRetryOrStateWrite) {
    answer(FakeResponse::held());
    auto service = make();
    std::optional<bool> result;
    // The coroutine reaches service and result through this lambda's captures, so the lambda must
    // be a named local that outlives the task, not a temporary.
    auto runner = [&]() -> QCoro::Task<> { result = co_await service->processEntry(QStringLiteral("link-1")); };
    auto running = runner();
    // The order matters. The request has to arrive and the timeout has to be armed on the fake
    // clock before the clock moves; advancing earlier would pass no deadline and the task would
    // never finish.
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(clock->armed(ApiClient::kProcessingReceiveTimeout));
    clock->advance(ApiClient::kProcessingReceiveTimeout);
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    // One write only: neither a failed nor a completed state follows.
    EXPECT_EQ(writes, std::vector<StateWrite>{processing});
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[ContentProcessing] ◀ processEntry HANDOVER (receive timeout): link-1 stays processing")));
    server.releaseHeld();
}

TEST_F(ContentProcessingTest, AnswerObjectThatCannotBeReadReachesTheCaller) {
    // The body is a JSON object, so it passes the format check that turns an array into
    // retry:bad_response. Reading link_id then throws, because 7 is a number where a string is
    // needed. The exception leaves processEntry, and processing remains the last state written.
    answer(FakeResponse::json(200, Json{{"link_id", 7}, {"transaction_id", "tx"}}));
    EXPECT_THROW(process(), Json::type_error);
    EXPECT_EQ(writes, std::vector<StateWrite>{processing});
}

TEST_F(ContentProcessingTest, RequestCarriesTheEntryAndTheLogOnlyItsSize) {
    data.description = QStringLiteral("A private note about the article");
    // The service shares this lock object, so the mark shows up as title_locked in the request.
    titleLock->mark(QStringLiteral("link-1"));
    answer(FakeResponse::json(200, ok()));
    EXPECT_TRUE(process());

    const auto requests = server.requestsTo(QStringLiteral("/process"));
    ASSERT_EQ(requests.size(), 1);
    const Json body = requests.first().json();
    EXPECT_EQ(body["link_id"], "link-1");
    EXPECT_EQ(body["user_id"], "user-1");
    EXPECT_EQ(body["url"], "https://example.com/article");
    EXPECT_EQ(body["title"], "Article");
    EXPECT_EQ(body["source_type"], "manual");
    EXPECT_EQ(body["call_type"], "website");
    EXPECT_EQ(body["content_hash"], "hash-1");
    EXPECT_EQ(body["title_locked"], true);
    EXPECT_EQ(body["app_language"], "de");
    // Optional fields that do not apply are left out of the body altogether, not sent as null or
    // false.
    EXPECT_FALSE(body.contains("force_reprocess"));
    EXPECT_FALSE(body.contains("raw_information"));
    EXPECT_EQ(requests.first().header("authorization"), "Bearer key");
    EXPECT_EQ(applied.front().transactionId, QStringLiteral("tx"));

    EXPECT_TRUE(log.contains(QStringLiteral("[ContentProcessing] Request payload: linkId=link-1, ")));
    // User text must not reach the log. The payload line describes the request without quoting the
    // description.
    EXPECT_FALSE(log.contains(QStringLiteral("A private note")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ContentProcessing] ◀ processEntry SUCCESS: link-1")));
}

TEST_F(ContentProcessingTest, LocalFileGoesAsMultipartForm) {
    const QString path = tempFile(QStringLiteral("photo.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PNGDATA");
    // Closing flushes the bytes to disk; the service opens the file by its path later and must
    // find all of them.
    file.close();
    data.localMediaPath = path;
    data.sourceType = QStringLiteral("image");
    // An entry with a local file needs no URL.
    data.url.reset();
    answer(FakeResponse::json(200, ok()));
    EXPECT_TRUE(process());
    const auto requests = server.requestsTo(QStringLiteral("/process"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().header("content-type").startsWith("multipart/form-data"));
    // The JSON that otherwise forms the whole body travels in the form field named data, next to
    // the file part. The next check looks for raw text, so it depends on the JSON being written
    // without spaces.
    EXPECT_TRUE(requests.first().body.contains("name=\"data\""));
    EXPECT_TRUE(requests.first().body.contains("\"call_type\":\"image\""));
    EXPECT_TRUE(requests.first().body.contains("filename=\"photo.png\""));
    EXPECT_TRUE(requests.first().body.contains("PNGDATA"));
}

TEST_F(ContentProcessingTest, UnreadableLocalFileFailsRetryably) {
    // Only a path: nothing creates the file. The read fails after processing was written and
    // before any request is sent, which gives two writes and a request count of 0.
    data.localMediaPath = tempFile(QStringLiteral("gone.png"));
    data.sourceType = QStringLiteral("image");
    EXPECT_FALSE(process());
    // Stops the test before back() and the optional error are read if the writes are not as
    // expected.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes.back().first, QStringLiteral("failed"));
    EXPECT_TRUE(writes.back().second->startsWith(QStringLiteral("retry:unknown:StorageException")));
    EXPECT_EQ(server.requestCount(), 0);
}

struct PersistCase {
    const char* name;
    // The limit is 100 characters: a description of 99 is replaced by the extracted text, one of
    // 100 is kept.
    int descriptionLength;
    bool persisted;
};

class ContentProcessingPersistTest : public ContentProcessingTest, public ::testing::WithParamInterface<PersistCase> {};

TEST_P(ContentProcessingPersistTest, ExtractedTextReplacesOnlyAShortDescription) {
    data.rawInformation = QStringLiteral("Captured text");
    data.description = QString(GetParam().descriptionLength, QLatin1Char('d'));
    answer(FakeResponse::json(200, ok()));
    EXPECT_TRUE(process());
    EXPECT_EQ(persisted.size(), GetParam().persisted ? 1 : 0);
    // The captured text is sent in both cases; the length decides only whether it is also stored
    // as the description.
    EXPECT_EQ(server.requestsTo(QStringLiteral("/process")).first().json()["raw_information"], "Captured text");
}

INSTANTIATE_TEST_SUITE_P(Lengths, ContentProcessingPersistTest,
                         ::testing::Values(PersistCase{"short99", 99, true}, PersistCase{"long100", 100, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The video site's watch page as the fake serves it: details but no captions, so the transcript
// search ends without a text (no player key configured).
void serveWatchPage(test::FakeHttpServer& server, const char* title) {
    // The values return in the extracted text: 61 seconds becomes "Duration: 1:01", and the author
    // becomes the channel.
    const std::string player =
        Json{{"videoDetails", {{"title", title}, {"author", "Chan"}, {"lengthSeconds", "61"}}}}.dump();
    server.setDefault("GET", QStringLiteral("/watch"),
                      FakeResponse::text(200, QByteArray("<script>var ytInitialPlayerResponse = ") +
                                                  QByteArray::fromStdString(player) + ";</script>",
                                         "text/html"));
}

// Runs the service twice on one fixture, first for an open entry and then for a private one. The
// open entry has no description, so the extracted text is also persisted.
TEST_F(ContentProcessingTest, VideoEntryIsExtractedOnTheClientUnlessPrivate) {
    serveWatchPage(server, "Clip");
    data.url = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    answer(FakeResponse::json(200, ok()));
    EXPECT_TRUE(process());
    Json body = server.requestsTo(QStringLiteral("/process")).first().json();
    EXPECT_EQ(body["call_type"], "video_youtube");
    EXPECT_EQ(body["raw_information"], "Title: Clip\n\nChannel: Chan\n\nDuration: 1:01");
    EXPECT_EQ(persisted, QStringList{QStringLiteral("Title: Clip\n\nChannel: Chan\n\nDuration: 1:01")});
    EXPECT_TRUE(log.contains(QStringLiteral("[ContentProcessing] Extracting youtube metadata client-side for link-1")));

    // Without this, the checks below would still see the first run's watch page request and its
    // /process body.
    server.clearRequests();
    data.isPrivate = true;
    answer(FakeResponse::json(200, Json{{"link_id", "link-1"},
                                        {"transaction_id", "tx"},
                                        {"state", "completed"},
                                        {"state_message", "private_link_no_processing"}}));
    EXPECT_TRUE(process());
    // A private entry still goes to the endpoint, but its video page is not fetched and no
    // extracted text is sent.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/watch")).isEmpty());
    body = server.requestsTo(QStringLiteral("/process")).first().json();
    EXPECT_FALSE(body.contains("raw_information"));
    // writes also holds the first run's states, so only the last one is compared.
    EXPECT_EQ(writes.back(), (StateWrite{QStringLiteral("none"), none}));
}

TEST_F(ContentProcessingTest, ReprocessOfAVideoDropsTheStoredTextAndExtractsAgain) {
    serveWatchPage(server, "Fresh");
    data.url = QStringLiteral("https://youtu.be/abcdefghijk");
    // Stored text would normally be sent as it is. With forceReprocess it is dropped, and the page
    // is fetched again, so the body carries "Fresh" and not "Stale".
    data.rawInformation = QStringLiteral("Title: Stale");
    data.forceReprocess = true;
    answer(FakeResponse::json(200, ok()));
    EXPECT_TRUE(process());
    const Json body = server.requestsTo(QStringLiteral("/process")).first().json();
    EXPECT_EQ(body["force_reprocess"], true);
    EXPECT_EQ(body["raw_information"], "Title: Fresh\n\nChannel: Chan\n\nDuration: 1:01");
}

// The check looks for a TransportError of kind ReceiveTimeout as the cause inside a
// NetworkException or an HttpException. The wrapper is required: a bare TransportError of the
// right kind gives false, and so does a wrapper without a cause. A connection timeout is also
// false, so it does not take the handover path.
TEST_F(ContentProcessingTest, ReceiveTimeoutIsToldFromOtherFailures) {
    const auto transport = [](TransportErrorKind kind) {
        return std::make_exception_ptr(
            NetworkException(QStringLiteral("x"), std::make_exception_ptr(TransportError(kind, TransportRequest{}))));
    };
    EXPECT_TRUE(ContentProcessingService::_isReceiveTimeout(transport(TransportErrorKind::ReceiveTimeout)));
    EXPECT_TRUE(ContentProcessingService::_isReceiveTimeout(std::make_exception_ptr(HttpException(
        QStringLiteral("x"),
        std::make_exception_ptr(TransportError(TransportErrorKind::ReceiveTimeout, TransportRequest{}))))));
    EXPECT_FALSE(ContentProcessingService::_isReceiveTimeout(transport(TransportErrorKind::ConnectionTimeout)));
    EXPECT_FALSE(ContentProcessingService::_isReceiveTimeout(
        std::make_exception_ptr(TransportError(TransportErrorKind::ReceiveTimeout, TransportRequest{}))));
    EXPECT_FALSE(ContentProcessingService::_isReceiveTimeout(
        std::make_exception_ptr(NetworkException(QStringLiteral("no cause")))));
}

} // namespace
} // namespace qn
