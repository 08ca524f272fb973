/*
 * Runs link checks against a local page server and looks at how answers are classed, recorded and
 * turned into the "invalid-link" tag. The real callbacks sit on fake repositories, so a batch goes
 * from healthDue over HTTP to healthWrites and linkTags. Time is a fake clock: the pauses between
 * checks and the answer timeout pass when a test advances it, while network traffic runs in real
 * time. Tests that need to act in the middle of a batch start it as a task, wait for the request
 * to arrive and then step in.
 */
#include "services/health/link_health_service.h"

#include "core/errors/app_exception.h"
#include "backend/network/network_access.h"
#include "services/health/link_health_bindings.h"
#include "core/domain/fakes/fake_link_repository.h"
#include "core/domain/fakes/fake_tag_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;

// The health service over the real callbacks, the fake repositories and a page server.
class LinkHealthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        // The online callback reads the fixture's flag each time it is asked, so a test can go
        // offline in the middle of a batch.
        service = LinkHealthService::create(
            makeLinkHealthCallbacks(LinkHealthBindingsDeps{links, tags, [] { return QStringLiteral("u1"); }, clock,
                                                           [this] { return online; }}),
            network, clock);
    }

    // Enters the link twice: by id in links, and in healthDue, the list a batch works through. A
    // batch does not empty that list, so tests clear it before they add links for a second one.
    void due(const QString& id, const QString& url) {
        LinkEntity link;
        link.id = id;
        link.userId = QStringLiteral("u1");
        link.url = url;
        links->links.insert(id, link);
        links->healthDue.append(link);
    }
    // Runs a batch, moving the fake clock over the pauses between checks only.
    int runBatch() {
        // Filled in by the coroutine below, which captures by reference. Having a value is the
        // sign that the batch has ended.
        std::optional<int> result;
        auto runner = [&]() -> QCoro::Task<> { result = co_await service->runBatch(); };
        auto running = runner();
        EXPECT_TRUE(test::pumpUntil(
            [&] {
                // The clock is moved only while a pause is pending. Advancing it at other times
                // could run down the answer timeout of a request that the real server is still
                // answering.
                if (clock->hasPending(LinkHealthService::kPauseBetweenChecks)) {
                    clock->advance(LinkHealthService::kPauseBetweenChecks);
                }
                return result.has_value();
            },
            20000));
        // -1 stands for a batch that did not finish in time, a number that cannot be mistaken for
        // a count of checks.
        return result.value_or(-1);
    }
    // Runs one check by itself, without the batch around it and so without its pauses.
    HealthCheckResult check(const QString& url) {
        return test::awaitTask(service->_checkUrl(HealthCheckCandidate{QStringLiteral("l1"), url}));
    }
    // The clock may have recorded delays of other kinds, such as answer timeouts, so just those
    // with the length of a pause are counted.
    int pauses() const {
        int n = 0;
        for (const auto d : clock->delays()) {
            n += d == LinkHealthService::kPauseBetweenChecks ? 1 : 0;
        }
        return n;
    }
    // Compares the name exactly, in lower case, and gives an empty id as long as no such tag
    // exists.
    QString invalidTagId() const {
        for (const TagEntity& tag : tags->tags) {
            if (tag.name == u"invalid-link") {
                return tag.id;
            }
        }
        return QString();
    }
    // Before the tag has been made the id searched for is empty, and the answer is false for a
    // link without tags.
    bool tagged(const QString& id) const { return tags->linkTags.value(id).contains(invalidTagId()); }

    // Declared first, so it is built before the other members and destroyed after them, and lines
    // logged in between can be caught.
    test::LogLines log;
    bool online = true;
    test::FakeHttpServer server;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeLinkRepository> links = std::make_shared<test::FakeLinkRepository>();
    std::shared_ptr<test::FakeTagRepository> tags = std::make_shared<test::FakeTagRepository>();
    std::shared_ptr<LinkHealthService> service;
};

struct AnswerCase {
    const char* name;
    std::vector<std::pair<QByteArray, FakeResponse>> answers; // method, answer for "/page"
    // Empty when the check ended without a final HTTP status, as after too many redirects.
    std::optional<int> status;
    bool healthy;
    const char* logLine;
};

class LinkHealthAnswerTest : public LinkHealthTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(LinkHealthAnswerTest, ClassifiesTheAnswer) {
    for (const auto& [method, response] : GetParam().answers) {
        // Answers for the same method and path are used up in the order they are queued, which is
        // what lets "/page" redirect to itself several times.
        server.enqueue(method, QStringLiteral("/page"), response);
    }
    // The end of the redirect cases. The other cases do not reach it.
    server.setDefault("HEAD", QStringLiteral("/final"), FakeResponse::text(200, "final page"));
    const HealthCheckResult result = check(server.url(QStringLiteral("/page")));
    EXPECT_EQ(result.statusCode, GetParam().status);
    EXPECT_EQ(result.healthy, GetParam().healthy);
    // The log line names the address that was checked, not the one a redirect led to.
    EXPECT_TRUE(log.contains(QString::fromUtf8(GetParam().logLine) + server.url(QStringLiteral("/page"))))
        << log.lines().join(QLatin1Char('\n')).toStdString();
    for (const auto& request : server.requests()) {
        // Requests made after a redirect are HEAD requests as well, so they too must carry the
        // user agent.
        if (request.method == "HEAD") {
            EXPECT_EQ(request.header("user-agent"), "Mozilla/5.0 (compatible; Quorvelin/1.0)");
        }
    }
}

// Each answer sends the client back to "/page", so the number of queued answers is the number of
// hops before whatever is queued next.
std::vector<std::pair<QByteArray, FakeResponse>> redirectChain(int hops) {
    std::vector<std::pair<QByteArray, FakeResponse>> answers;
    for (int i = 0; i < hops; ++i) {
        answers.emplace_back("HEAD", FakeResponse::redirect(302, "/page"));
    }
    return answers;
}

// A page far larger than anything a check may read.
FakeResponse bigPage() { return FakeResponse::text(200, QByteArray(4 * 1024 * 1024, 'x'), "text/html"); }

// Only 405 and 501 lead to a second try with GET, and then the answer to the GET decides, for
// better or worse. A 404 or 503 to the HEAD request stands as it is.
INSTANTIATE_TEST_SUITE_P(
    Answers, LinkHealthAnswerTest,
    ::testing::Values(
        AnswerCase{"ok", {{"HEAD", FakeResponse::text(200, "page")}}, 200, true, "[LinkHealth] OK 200 — "},
        AnswerCase{"redirectToOk", {{"HEAD", FakeResponse::redirect(301, "/final")}}, 200, true, "[LinkHealth] OK 200 — "},
        AnswerCase{"notFound", {{"HEAD", FakeResponse::empty(404)}}, 404, false, "[LinkHealth] FAIL 404 — "},
        AnswerCase{"serverError", {{"HEAD", FakeResponse::empty(503)}}, 503, false, "[LinkHealth] FAIL 503 — "},
        AnswerCase{"fiveRedirectsAreAllowed",
                   [] {
                       // Four hops back to "/page" and one to "/final" make five, which is still
                       // followed to the 200 at the end. The next case, with seven, goes over the
                       // limit and ends without a status.
                       auto chain = redirectChain(4);
                       chain.emplace_back("HEAD", FakeResponse::redirect(302, "/final"));
                       return chain;
                   }(),
                   200, true, "[LinkHealth] OK 200 — "},
        AnswerCase{"tooManyRedirects", redirectChain(7), std::nullopt, false, "[LinkHealth] HTTP ERROR — "},
        // A server that refuses HEAD is asked with a GET whose body is never read.
        AnswerCase{"headRefused405",
                   {{"HEAD", FakeResponse::empty(405)}, {"GET", bigPage()}}, 200, true, "[LinkHealth] OK 200 — "},
        AnswerCase{"headNotImplemented501",
                   {{"HEAD", FakeResponse::empty(501)}, {"GET", FakeResponse::text(200, "page")}}, 200, true,
                   "[LinkHealth] OK 200 — "},
        AnswerCase{"getRefusedToo",
                   {{"HEAD", FakeResponse::empty(405)}, {"GET", FakeResponse::text(405, "no")}}, 405, false,
                   "[LinkHealth] FAIL 405 — "},
        AnswerCase{"getMissing",
                   {{"HEAD", FakeResponse::empty(501)}, {"GET", FakeResponse::text(404, "gone")}}, 404, false,
                   "[LinkHealth] FAIL 404 — "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkHealthTest, RefusedConnectionIsASocketErrorWithoutStatus) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // The port must be read while the server listens, as serverPort() is 0 after close(). Once
    // closed, nothing answers on that port and the connection is refused.
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();
    const HealthCheckResult result = check(url);
    // No status tells an unreachable host apart from a server that answered with an error.
    EXPECT_EQ(result.statusCode, std::nullopt);
    EXPECT_FALSE(result.healthy);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] SOCKET ERROR — ") + url + QStringLiteral(": ")));
}

TEST_F(LinkHealthTest, SilentServerTimesOutAfterTenSeconds) {
    server.enqueue("HEAD", QStringLiteral("/slow"), FakeResponse::held());
    std::optional<HealthCheckResult> result;
    // The check() helper waits for the end and would leave no chance to move the clock, so the
    // check is started as a task here.
    auto runner = [&]() -> QCoro::Task<> {
        result = co_await service->_checkUrl(HealthCheckCandidate{QStringLiteral("l1"), server.url(QStringLiteral("/slow"))});
    };
    auto running = runner();
    ASSERT_TRUE(server.waitForRequests(1));
    // The timeout has to be armed before the clock moves; time that passes earlier would not count
    // towards it.
    ASSERT_TRUE(clock->armed(LinkHealthService::kAnswerTimeout));
    clock->advance(LinkHealthService::kAnswerTimeout);
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->statusCode, std::nullopt);
    EXPECT_FALSE(result->healthy);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] TIMEOUT — ") + server.url(QStringLiteral("/slow"))));
    server.releaseHeld();
}

TEST_F(LinkHealthTest, AddressThatIsNoWebAddressFailsWithoutARequest) {
    for (const QString& url : {QStringLiteral("file:///etc/hostname"), QStringLiteral("not a url")}) {
        const HealthCheckResult result = check(url);
        EXPECT_FALSE(result.healthy);
        EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] ERROR — ") + url));
    }
    // Both addresses are turned down before the network is used, so the server sees nothing.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LinkHealthTest, BatchRecordsEveryCheckTagsFailuresAndPausesBetweenChecks) {
    // Defaults, not queued answers, because "/ok" is asked for again in the second batch.
    server.setDefault("HEAD", QStringLiteral("/ok"), FakeResponse::empty(200));
    server.setDefault("HEAD", QStringLiteral("/gone"), FakeResponse::empty(404));
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    due(QStringLiteral("a"), server.url(QStringLiteral("/ok")));
    due(QStringLiteral("b"), server.url(QStringLiteral("/gone")));
    due(QStringLiteral("c"), refused);

    EXPECT_EQ(runBatch(), 3);
    // Three checks have two gaps between them: there is no pause before the first or after the
    // last.
    EXPECT_EQ(pauses(), 2);
    ASSERT_EQ(links->healthWrites.size(), 3);
    EXPECT_EQ(links->healthWrites.at(0).statusCode, 200);
    EXPECT_EQ(links->healthWrites.at(1).statusCode, 404);
    // An unreachable link is recorded too, without a status, and is tagged just like the 404.
    EXPECT_EQ(links->healthWrites.at(2).statusCode, std::nullopt);
    EXPECT_FALSE(tagged(QStringLiteral("a")));
    EXPECT_TRUE(tagged(QStringLiteral("b")));
    EXPECT_TRUE(tagged(QStringLiteral("c")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealthProvider] Created system tag: invalid-link")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] Starting health check batch: 3 links")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] Tagged b as invalid-link (status: 404)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] Tagged c as invalid-link (status: unreachable)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] Health check batch complete: 3 checked")));
    ASSERT_TRUE(links->healthLimits);
    // A link that failed is due again after 72 hours, three days, and a good one after 168 hours,
    // seven days. The fake repository keeps the limits it was asked with.
    EXPECT_EQ(links->healthLimits->failedRecheckAfter, std::chrono::hours(72));
    EXPECT_EQ(links->healthLimits->okRecheckAfter, std::chrono::hours(168));
    EXPECT_EQ(links->healthLimits->maxLinks, 10);

    // The page is back: the tag goes, the tag itself is not made again.
    links->healthDue.clear();
    due(QStringLiteral("b"), server.url(QStringLiteral("/ok")));
    EXPECT_EQ(runBatch(), 1);
    EXPECT_FALSE(tagged(QStringLiteral("b")));
    EXPECT_EQ(links->healthWrites.last().statusCode, 200);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] Removed invalid-link tag from b — link recovered")));
    // Recovery takes the tag off the link but does not delete the tag.
    EXPECT_EQ(tags->tags.size(), 1);
    // One look-up for two batches: the tag's id is remembered after the first.
    EXPECT_EQ(tags->findCalls, 1);
}

TEST_F(LinkHealthTest, EntriesWithoutAddressAreNotDueAndAnExistingTagIsUsed) {
    TagEntity existing;
    existing.id = QStringLiteral("tag-invalid");
    existing.userId = QStringLiteral("u1");
    // Written with capitals to show that the name is matched without regard to case; otherwise a
    // second tag would appear.
    existing.name = QStringLiteral("Invalid-Link");
    tags->tags.append(existing);
    server.setDefault("HEAD", QStringLiteral("/gone"), FakeResponse::empty(410));
    // Is in the due list with no address. It is passed over and not counted, so the batch reports
    // 1.
    due(QStringLiteral("a"), QString());
    due(QStringLiteral("b"), server.url(QStringLiteral("/gone")));
    EXPECT_EQ(runBatch(), 1);
    EXPECT_EQ(tags->linkTags.value(QStringLiteral("b")), QStringList{QStringLiteral("tag-invalid")});
    EXPECT_EQ(tags->tags.size(), 1);
}

// The remembered tag belongs to the user it was found for: after a change of user the next batch
// tags the new user's links with that user's own tag.
TEST_F(LinkHealthTest, TheRememberedTagIsTheCurrentOwnersOwn) {
    QString owner = QStringLiteral("u1");
    // The owner is captured by reference, so assigning to the variable changes the user for a
    // service that already exists. No online callback is given, and batches run all the same.
    service = LinkHealthService::create(
        makeLinkHealthCallbacks(LinkHealthBindingsDeps{links, tags, [&owner] { return owner; }, clock}), network,
        clock);
    server.setDefault("HEAD", QStringLiteral("/gone"), FakeResponse::empty(404));
    due(QStringLiteral("a"), server.url(QStringLiteral("/gone")));
    EXPECT_EQ(runBatch(), 1);
    ASSERT_EQ(tags->tags.size(), 1);
    const QString firstTag = tags->tags.first().id;
    EXPECT_EQ(tags->tags.first().userId, QStringLiteral("u1"));

    owner = QStringLiteral("u2");
    links->healthDue.clear();
    due(QStringLiteral("b"), server.url(QStringLiteral("/gone")));
    EXPECT_EQ(runBatch(), 1);
    // The second user gets a tag of their own, though one of that name is already remembered for
    // the first.
    ASSERT_EQ(tags->tags.size(), 2);
    EXPECT_EQ(tags->tags.last().userId, QStringLiteral("u2"));
    EXPECT_EQ(tags->linkTags.value(QStringLiteral("b")), QStringList{tags->tags.last().id});
    EXPECT_NE(tags->tags.last().id, firstTag);

    // Back to the first user: its tag is remembered, not looked up again.
    owner = QStringLiteral("u1");
    const int lookups = tags->findCalls;
    links->healthDue.clear();
    due(QStringLiteral("c"), server.url(QStringLiteral("/gone")));
    EXPECT_EQ(runBatch(), 1);
    // Tags are remembered per user, so the entry for u1 survived the batch run for u2.
    EXPECT_EQ(tags->findCalls, lookups);
    EXPECT_EQ(tags->linkTags.value(QStringLiteral("c")), QStringList{firstTag});
}

TEST_F(LinkHealthTest, OneBatchAtATime) {
    server.enqueue("HEAD", QStringLiteral("/slow"), FakeResponse::held());
    due(QStringLiteral("a"), server.url(QStringLiteral("/slow")));
    std::optional<int> first;
    auto runner = [&]() -> QCoro::Task<> { first = co_await service->runBatch(); };
    auto running = runner();
    // With the request at the server, the first batch is certain to be under way when the second
    // is started.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(service->isRunning());
    // The second call returns at once with 0 and neither waits for the first nor queues behind it.
    EXPECT_EQ(test::awaitTask(service->runBatch()), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] Health check already running — skipping")));
    // Lets the first batch finish as usual, which shows that the rejected call did not disturb it.
    server.releaseHeld(FakeResponse::empty(200));
    ASSERT_TRUE(test::pumpUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, 1);
    EXPECT_FALSE(service->isRunning());
}

// A shutdown aborts what is in flight: that says nothing about the link, so nothing is recorded.
TEST_F(LinkHealthTest, CheckCancelledFromOutsideRecordsNothing) {
    server.enqueue("HEAD", QStringLiteral("/slow"), FakeResponse::held());
    due(QStringLiteral("a"), server.url(QStringLiteral("/slow")));
    std::optional<int> result;
    auto runner = [&]() -> QCoro::Task<> { result = co_await service->runBatch(); };
    auto running = runner();
    ASSERT_TRUE(server.waitForRequests(1));
    // Unlike a timeout or a refused connection, which count as failed checks, a cancelled request
    // ends the whole batch with an error and a count of 0.
    network->abortAll();
    ASSERT_TRUE(test::pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 0);
    EXPECT_TRUE(links->healthWrites.isEmpty());
    EXPECT_FALSE(tagged(QStringLiteral("a")));
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] ERROR: Health check batch failed")));
}

TEST_F(LinkHealthTest, NothingDueOrAFailingStoreEndsTheBatchWithZero) {
    EXPECT_EQ(runBatch(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] No links due for health check")));

    server.setDefault("HEAD", QStringLiteral("/ok"), FakeResponse::empty(200));
    const QString url = server.url(QStringLiteral("/ok"));
    // Hand-made callbacks take the place of the repositories here: one link is due, and recording
    // its result throws.
    service = LinkHealthService::create(
        LinkHealthCallbacks{
            [url]() -> QCoro::Task<QList<HealthCheckCandidate>> {
                co_return QList<HealthCheckCandidate>{{QStringLiteral("a"), url}};
            },
            [](QString, QDateTime, std::optional<int>) -> QCoro::Task<> {
                throw DatabaseException(QStringLiteral("Failed to update health check"));
            },
            []() -> QCoro::Task<QString> { co_return QStringLiteral("t"); },
            [](QString, QString) -> QCoro::Task<> { co_return; },
            [](QString, QString) -> QCoro::Task<> { co_return; },
            [](QString, QString) -> QCoro::Task<bool> { co_return false; }},
        network, clock);
    // The page did answer, but its result could not be stored, so it is not counted. The exception
    // is logged and does not reach the caller.
    EXPECT_EQ(runBatch(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] ERROR: Health check batch failed — DatabaseException: Failed to update health check")));
    // The running mark must be cleared after a failure too, or later batches would be skipped as
    // already running.
    EXPECT_FALSE(service->isRunning());
}

// Offline every name look-up fails: such a check says nothing about the link. No batch runs while
// the device is offline, and a check left without an answer once it went offline is not recorded;
// online, such a check is recorded and tagged (above).
TEST_F(LinkHealthTest, OfflineNothingIsCheckedOrRecorded) {
    // Names under .invalid are reserved and do not resolve, so a check that ran in spite of being
    // offline would leave the SOCKET ERROR line ruled out below.
    due(QStringLiteral("a"), QStringLiteral("http://unresolvable.invalid/a"));
    online = false;
    EXPECT_EQ(runBatch(), 0);
    EXPECT_TRUE(links->healthWrites.isEmpty());
    EXPECT_TRUE(tags->tags.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[LinkHealth] Device offline — health check skipped")));
    EXPECT_FALSE(log.contains(QStringLiteral("SOCKET ERROR")));
}

TEST_F(LinkHealthTest, ACheckLeftUnansweredAfterGoingOfflineEndsTheBatchUnrecorded) {
    server.setHandler([this](const test::RecordedRequest&) {
        // Flipped while the first request is being answered: "a" still gets its 200, and the
        // device is offline by the time "b" is tried.
        online = false; // the connection drops right after this answer
        return FakeResponse::text(200, "page");
    });
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString unanswered = QStringLiteral("http://127.0.0.1:%1/b").arg(closed.serverPort());
    closed.close();
    due(QStringLiteral("a"), server.url(QStringLiteral("/a")));
    due(QStringLiteral("b"), unanswered);
    due(QStringLiteral("c"), server.url(QStringLiteral("/c")));
    // "a" has an answer and is recorded although the device is offline by then. "b" has none, so
    // it is dropped and the batch ends there: "c" is not asked for, which is why the server sees
    // one request.
    EXPECT_EQ(runBatch(), 1);
    ASSERT_EQ(links->healthWrites.size(), 1);
    EXPECT_EQ(links->healthWrites.first().linkId, QStringLiteral("a"));
    EXPECT_FALSE(tagged(QStringLiteral("b")));
    EXPECT_EQ(server.requestCount(), 1);
}

} // namespace
} // namespace qn
