/*
 * Runs the poll merger against a fake HTTP server, a fake clock and an in-memory link repository,
 * and checks which requests it sends, how long it pauses and what it writes. Each test starts from
 * one stored entry, l1, that is still processing and has nothing left to push. A test changes that
 * entry or the fixture's fields, prepares server answers and calls poll(), which drives the
 * coroutine to its end. A finished status answer leads to a second request for the full record, so
 * many tests expect two writes: first the status, then the full copy.
 */
#include "services/processing/processing_link_poll_merger.h"

#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "services/processing/processing_link_merge_guard.h"
#include "services/processing/title_edit_lock.h"
#include "core/domain/fakes/fake_link_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/log_lines.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;

const QString kStatusPath = QStringLiteral("/api/v1/mobile/links/l1/status");
const QString kLinkPath = QStringLiteral("/api/v1/mobile/links/l1");

// Holds the collaborators as shared pointers, so a test can prepare them before poll() and inspect
// the same objects afterwards. A new merger is built for every poll() call; the repository, title
// lock and merge guard carry over between calls in one test.
class PollMergerTest : public ::testing::Test {
protected:
    // The values given to the entry differ from those in record(), for example "Own title" against
    // "Server title", so a check can tell which side won.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        MobileApiClientDeps deps;
        deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("device-1"); };
        api = std::make_shared<MobileApiClient>(server.baseUrl().toString() + QStringLiteral("/api/v1/mobile/"), network,
                                                clock, deps);

        LinkEntity link;
        link.id = QStringLiteral("l1");
        link.userId = QStringLiteral("u1");
        link.url = QStringLiteral("https://example.com/a");
        link.title = QStringLiteral("Own title");
        link.categoryId = QStringLiteral("cat-own");
        link.aiTags = QStringLiteral("keep");
        link.aiProcessingState = QStringLiteral("processing");
        link.aiProcessingError = QStringLiteral("retry:network:x");
        link.sourceType = QStringLiteral("clipboard");
        link.contentHash = QStringLiteral("local-hash");
        // Pushed before processing; nothing changed since.
        link.updatedAt = clock->now().addSecs(-60);
        // Equal to updatedAt, which makes the row count as pushed. A merge may then stamp it as
        // synced; a later updatedAt would mark local changes that still wait.
        link.syncedAt = clock->now().addSecs(-60);
        links->links.insert(link.id, link);
    }

    // Runs one whole poll for l1 without real waiting. The coroutine suspends on the fake clock,
    // and the pump below moves that clock whenever a pause between polls is pending. An exception
    // from the merger comes out of this method, so a test that just calls poll() also checks that
    // nothing was thrown.
    void poll() {
        ProcessingPollDeps deps;
        deps.api = api;
        deps.links = links;
        deps.knownCategoryIds = [this]() -> QCoro::Task<CategoryWorkspaces> {
            const CategoryWorkspaces copy = known;
            co_return copy;
        };
        // Read through the fixture when the merger asks, so a test only has to set fullSyncs
        // before it calls poll().
        deps.activeFullSyncCount = [this] { return fullSyncs; };
        deps.titleLock = titleLock;
        deps.mergeGuard = guard;
        deps.clock = clock;
        ProcessingLinkPollMerger merger(deps);
        bool done = false;
        std::exception_ptr error;
        // A named local, because the coroutine reaches its captures through the lambda object,
        // which must exist until the body has finished.
        auto runner = [&]() -> QCoro::Task<> {
            try {
                co_await merger.pollRemoteAiStateIfNeeded(QStringLiteral("l1"), QStringLiteral("u1"));
            } catch (...) {
                // Kept for later instead of leaving the coroutine, so that done is still set.
                // Otherwise a failing poll would keep the pump waiting until its limit.
                error = std::current_exception();
            }
            done = true;
        };
        // A QCoro task starts at the call, so the first request may already be under way before
        // the pump begins. The handle is kept while the pump runs.
        auto running = runner();
        // Moves the fake clock over the pauses between polls (the request time-outs are longer).
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                if (clock->hasPending(ProcessingLinkPollMerger::kPause)) {
                    // The hook runs while the merger is suspended and before the clock moves, so
                    // what it changes is in place when the merger wakes. It is called for the
                    // short pause only.
                    if (beforePause) {
                        beforePause();
                    }
                    clock->advance(ProcessingLinkPollMerger::kPause);
                } else if (clock->hasPending(ProcessingLinkPollMerger::kSlowPause)) {
                    clock->advance(ProcessingLinkPollMerger::kSlowPause);
                }
                return done;
            },
            20000));
        // Rethrown here, outside the coroutine, where GoogleTest reports it as a failure of the
        // running test.
        if (error) {
            std::rethrow_exception(error);
        }
    }

    // Returns the pauses in the order they were asked for. The clock also records other delays,
    // such as request time-outs, so only the two pause lengths are kept.
    std::vector<std::chrono::milliseconds> pauses() const {
        std::vector<std::chrono::milliseconds> out;
        for (const auto d : clock->delays()) {
            if (d == ProcessingLinkPollMerger::kPause || d == ProcessingLinkPollMerger::kSlowPause) {
                out.push_back(d);
            }
        }
        return out;
    }

    // Builds a status answer, whose data is a single object. Keys in extra are added or replace
    // the defaults, so a test names only the fields it cares about.
    static FakeResponse status(const char* state, const Json& extra = Json::object()) {
        Json data{{"id", "l1"}, {"ai_processing_state", state}};
        data.update(extra);
        return FakeResponse::json(200, Json{{"data", data}});
    }
    // Builds the full-record answer. Its data is an array with one element, unlike the object in
    // status(), and extra overrides single fields in the same way. There is no category_id or
    // ai_processed_at unless a test adds one.
    static FakeResponse record(const char* state, const Json& extra = Json::object()) {
        Json data{{"id", "l1"},
                  {"user_id", "u1"},
                  {"url", "https://example.com/a"},
                  {"title", "Server title"},
                  {"summary", "x"},
                  {"content_summary", "Server summary"},
                  {"content_language", "en"},
                  {"ai_processing_state", state},
                  {"ai_tags", "s1,s2"},
                  {"is_favorite", true},
                  {"source_type", "manual"},
                  {"content_hash", "server-hash"},
                  {"updated_at", "2026-01-01T11:59:00.250Z"}};
        data.update(extra);
        return FakeResponse::json(200, Json{{"data", Json::array({data})}});
    }
    LinkEntity stored() const { return links->links.value(QStringLiteral("l1")); }

    test::LogLines log;
    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<MobileApiClient> api;
    std::shared_ptr<test::FakeLinkRepository> links = std::make_shared<test::FakeLinkRepository>();
    std::shared_ptr<TitleEditLock> titleLock = std::make_shared<TitleEditLock>();
    std::shared_ptr<ProcessingLinkMergeGuard> guard = std::make_shared<ProcessingLinkMergeGuard>();
    // Catalogue categories: every workspace's entries may carry them.
    CategoryWorkspaces known{{QStringLiteral("cat-own"), QString()}, {QStringLiteral("cat-server"), QString()}};
    // Above zero means that a full sync is running, which keeps the poll from sending requests.
    int fullSyncs = 0;
    // Optional hook for a change that happens between two polls; left empty, the pauses simply
    // pass.
    std::function<void()> beforePause;
};

// The stored entry is still processing, so the running sync is the only thing here that holds the
// poll back.
TEST_F(PollMergerTest, NothingWhileAFullSyncRuns) {
    fullSyncs = 1;
    poll();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(PollMergerTest, UnfinishedStatusIsPolledFourTimesTwoSecondsApart) {
    // Set as the default answer and not queued once, so every poll gets it and the number of
    // requests is the merger's own choice.
    server.setDefault("GET", kStatusPath, status("processing", {{"suggested_tag_names", Json::array()}}));
    poll();
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 4);
    EXPECT_TRUE(server.requestsTo(kLinkPath).isEmpty());
    // Four requests have three gaps, and no pause follows the last one: the poll gives up instead
    // of waiting for a fifth.
    EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds>{2s, 2s, 2s}));
    // An empty tag list keeps the entry's AI tags.
    EXPECT_EQ(stored().aiTags, QStringLiteral("keep"));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingPoll] Processing poll merged status state=processing for l1")));
}

TEST_F(PollMergerTest, SlowAnswersStretchThePauseToFiveSeconds) {
    // Every status answer takes 6 s of (fake) time.
    server.setHandler([this](const test::RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.path == kStatusPath) {
            clock->advance(6s);
            return status("processing");
        }
        return std::nullopt;
    });
    poll();
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 4);
    // The pauses begin 6 s, then 6 + 2 + 6 = 14 s, then 14 + 5 + 6 = 25 s into the run. Only the
    // first is early enough to stay at two seconds.
    EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds>{2s, 5s, 5s}));
}

// Follows one finished run through both merges. The repository keeps a copy of the entry for each
// update, so the state between the two merges can be checked as well as the final one.
TEST_F(PollMergerTest, FinishedStatusMergesThenTheFullCopyAndRegistersTheGuard) {
    server.enqueue("GET", kStatusPath,
                   status("completed", {{"suggested_title", "Status title"},
                                        {"suggested_description", "Status description"},
                                        {"suggested_tag_names", {"t1", "t2"}},
                                        {"content_language", "de"},
                                        {"category_id", "cat-server"},
                                        {"ai_processed_at", "2026-01-01T11:58:00Z"}}));
    server.enqueue("GET", kLinkPath, record("completed"));
    poll();
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 1);
    EXPECT_EQ(server.requestsTo(kLinkPath).size(), 1);
    ASSERT_EQ(links->updates.size(), 2);

    const LinkEntity afterStatus = links->updates.at(0);
    EXPECT_EQ(afterStatus.title, QStringLiteral("Status title"));
    EXPECT_EQ(afterStatus.description, QStringLiteral("Status description"));
    // The tag names arrive as an array and are stored as one string, joined by a comma without a
    // space.
    EXPECT_EQ(afterStatus.aiTags, QStringLiteral("t1,t2"));
    EXPECT_EQ(afterStatus.contentLanguage, QStringLiteral("de"));
    EXPECT_EQ(afterStatus.categoryId, QStringLiteral("cat-server"));
    // The entry started with a retry error; a completed state clears it.
    EXPECT_EQ(afterStatus.aiProcessingError, std::nullopt);
    // Nothing local was waiting, so the merge stamps the row as synced at the current time. The
    // clock has not moved, since one finished answer needs no pause.
    EXPECT_EQ(afterStatus.syncedAt, clock->now());

    const LinkEntity merged = stored();
    // The full copy is applied after the status and wins where both carry a value: the title goes
    // from "Own title" over "Status title" to "Server title", and the language from "de" to "en".
    EXPECT_EQ(merged.title, QStringLiteral("Server title"));
    EXPECT_EQ(merged.contentSummary, QStringLiteral("Server summary"));
    EXPECT_EQ(merged.contentLanguage, QStringLiteral("en"));
    EXPECT_EQ(merged.aiTags, QStringLiteral("s1,s2"));
    EXPECT_EQ(merged.aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(merged.syncedAt, clock->now());
    // The guard remembers the entry together with the updated_at of the merged copy. The time must
    // be parsed with its milliseconds, because without the .250 it would be another snapshot.
    EXPECT_TRUE(guard->consumeIfSameSnapshot(QStringLiteral("l1"),
                                             QDateTime::fromString(QStringLiteral("2026-01-01T11:59:00.250Z"), Qt::ISODateWithMs)));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingPoll] Processing poll merged remote state=completed for l1")));
}

// A merge takes the AI fields only: what the user changed on this device and has not pushed yet
// stays, and the row is not marked synced, so the next sync still pushes it.
TEST_F(PollMergerTest, UnpushedLocalChangesSurviveTheMergesAndKeepTheRowUnsynced) {
    LinkEntity link = stored();
    link.isFavorite = false;
    link.isRead = true;
    // Five seconds ago is later than the sync sixty seconds ago, and this order is what marks the
    // row as having unpushed changes.
    link.updatedAt = clock->now().addSecs(-5);
    const QDateTime syncedBefore = *link.syncedAt;
    links->links.insert(link.id, link);
    // Both answers bring a title, so without this mark "Own title" would be replaced, as in the
    // test of the finished status.
    titleLock->mark(QStringLiteral("l1"));

    server.enqueue("GET", kStatusPath, status("completed", {{"suggested_title", "Status title"}}));
    server.enqueue("GET", kLinkPath, record("completed"));
    poll();

    const LinkEntity merged = stored();
    EXPECT_EQ(merged.title, QStringLiteral("Own title"));
    // The server's copy says true here, and "manual" and "server-hash" for the two source fields
    // checked below; none of them belongs to the AI fields.
    EXPECT_FALSE(merged.isFavorite);
    EXPECT_TRUE(merged.isRead);
    EXPECT_EQ(merged.sourceType, QStringLiteral("clipboard"));
    EXPECT_EQ(merged.contentHash, QStringLiteral("local-hash"));
    EXPECT_EQ(merged.updatedAt, link.updatedAt);
    // Stamping the row now would put syncedAt after updatedAt and hide the waiting changes from
    // the next sync.
    EXPECT_EQ(merged.syncedAt, syncedBefore);
    // The AI fields did arrive.
    EXPECT_EQ(merged.contentSummary, QStringLiteral("Server summary"));
    EXPECT_EQ(merged.aiProcessingState, QStringLiteral("completed"));
}

TEST_F(PollMergerTest, LocalStateFinishedBetweenPollsStopsWithoutAnotherRequest) {
    // The answer would stay unfinished for all four polls, so a single request shows that the
    // stored state ended the run.
    server.setDefault("GET", kStatusPath, status("processing", {{"suggested_title", "   "}}));
    // A sync finishes the entry while the poll waits.
    beforePause = [this] {
        // Reads the entry afresh, because the first status merge has already written to it, and
        // changes nothing but the state.
        LinkEntity link = links->links.value(QStringLiteral("l1"));
        link.aiProcessingState = QStringLiteral("completed");
        links->links.insert(link.id, link);
    };
    poll();
    // The merger looks at the stored entry again after the pause. Going by the last server answer
    // alone, it would have asked a second time.
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 1);
    // A blank suggestion never replaces a title.
    EXPECT_EQ(stored().title, QStringLiteral("Own title"));
}

TEST_F(PollMergerTest, UnknownRemoteCategoryKeepsTheEntrysCategory) {
    // The category is in neither row of known, the map that tells the merger which categories
    // exist here. Taking it over would leave the entry pointing at a category this device does not
    // have.
    server.enqueue("GET", kStatusPath, status("failed", {{"category_id", "cat-elsewhere"}}));
    server.enqueue("GET", kLinkPath, record("failed", {{"category_id", "cat-elsewhere"}}));
    poll();
    EXPECT_EQ(stored().categoryId, QStringLiteral("cat-own"));
    // A failed state keeps the stored error.
    EXPECT_EQ(stored().aiProcessingError, QStringLiteral("retry:network:x"));
}

// One entry that is already past processing, with the requests and writes expected for it. The
// status address is not asked in any of these cases; only the full copy may be.
struct MissingCase {
    const char* name;
    const char* localState;
    // Both forms of a missing language occur in the cases: no value at all, and a value that holds
    // a null string. Each expects a fetch.
    std::optional<QString> language;
    const char* remoteState;
    int fetches;
    // False with one fetch means that the copy was read but not written, because the server's own
    // state is unfinished.
    bool merged;
};

// The base is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base. The other parameterized fixtures below do the same.
class EnrichmentCheckTest : public PollMergerTest, public ::testing::WithParamInterface<MissingCase> {};

// The stored category stays "cat-own" throughout, so what varies is the language and the two
// states.
TEST_P(EnrichmentCheckTest, FinishedEntryMissingLanguageOrCategoryFetchesOnce) {
    const MissingCase& c = GetParam();
    LinkEntity link = stored();
    link.aiProcessingState = QString::fromUtf8(c.localState);
    link.contentLanguage = c.language;
    links->links.insert(link.id, link);
    // As a default answer it would also serve a repeated fetch, so the count below would show one.
    server.setDefault("GET", kLinkPath, record(c.remoteState));
    poll();
    EXPECT_TRUE(server.requestsTo(kStatusPath).isEmpty());
    EXPECT_EQ(server.requestsTo(kLinkPath).size(), c.fetches);
    EXPECT_EQ(links->updates.size(), c.merged ? 1 : 0);
}

// The first two rows lack a language and fetch once, but only the completed copy is written; the
// one still processing is dropped. The third lacks nothing and sends no request. The last two lack
// a language as well, yet a local state of failed or none does not lead to a fetch.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnrichmentCheckTest,
    ::testing::Values(MissingCase{"noLanguageRemoteDone", "completed", std::nullopt, "completed", 1, true},
                      MissingCase{"emptyLanguageRemoteBusy", "partial", QString(), "processing", 1, false},
                      MissingCase{"complete", "completed", QStringLiteral("en"), "completed", 0, false},
                      MissingCase{"failedLocally", "failed", std::nullopt, "completed", 0, false},
                      MissingCase{"noneLocally", "none", std::nullopt, "completed", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither failure reaches the caller, since poll() would rethrow it. The first ends the run at the
// status request, without a retry.
TEST_F(PollMergerTest, RequestFailuresAreLoggedAndEndThePoll) {
    server.setDefault("GET", kStatusPath, FakeResponse::json(404, Json{{"detail", "gone"}}));
    poll();
    EXPECT_EQ(server.requestsTo(kStatusPath).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingPoll] ERROR: Processing poll: GET link status failed for l1")));

    // The entry is still processing, because the failed request wrote nothing, so a second poll
    // starts over. This time the status succeeds and the request for the full copy fails.
    server.setDefault("GET", kStatusPath, status("completed"));
    server.setDefault("GET", kLinkPath, FakeResponse::json(404, Json{{"detail", "gone"}}));
    poll();
    EXPECT_TRUE(log.contains(QStringLiteral("[ProcessingPoll] ERROR: Processing poll: GET link failed for l1")));
    // The guard is filled by the merge of the full copy, not by the status merge, so it stays
    // empty here.
    EXPECT_EQ(guard->size(), 0);
}

// Covers two ways to have nothing to do: no row with that id, and a state the merger does not act
// on. The request count at the end spans both polls.
TEST_F(PollMergerTest, MissingEntryOrOtherStateDoesNothing) {
    links->links.clear();
    poll();
    LinkEntity link;
    link.id = QStringLiteral("l1");
    link.aiProcessingState = QStringLiteral("weird");
    links->links.insert(link.id, link);
    poll();
    EXPECT_EQ(server.requestCount(), 0);
}

// A description or category the user set here stays through both merges of a finished run; what
// the user did not set is the run's.
struct PollUserSetCase {
    const char* name;
    bool description;
    bool category;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const PollUserSetCase& c, std::ostream* os) { *os << c.name; }

class PollMergerUserSetTest : public PollMergerTest, public ::testing::WithParamInterface<PollUserSetCase> {};

TEST_P(PollMergerUserSetTest, TheUsersFieldsStayAndTheRestIsTheRuns) {
    const PollUserSetCase& c = GetParam();
    LinkEntity link = stored();
    // No value together with the mark below stands for a description the user cleared. The mark
    // alone tells this from a description that was never set, which the run may fill.
    link.description = std::nullopt;
    links->links.insert(link.id, link);
    if (c.description) {
        titleLock->mark(UserSetField::description, QStringLiteral("l1"));
    }
    if (c.category) {
        titleLock->mark(UserSetField::category, QStringLiteral("l1"));
    }
    server.enqueue("GET", kStatusPath,
                   status("completed", {{"suggested_description", "Status description"}, {"category_id", "cat-server"}}));
    // The description differs from the one in the status answer, so each merge brings a new value
    // and has its own chance to overwrite the user's.
    server.enqueue("GET", kLinkPath,
                   record("completed", {{"description", "Server description"}, {"category_id", "cat-server"}}));
    poll();

    ASSERT_EQ(links->updates.size(), 2);
    // Checks the state after the status merge and the final one. A field lost in the first merge
    // and restored in the second would still be caught.
    for (const LinkEntity& merged : {links->updates.at(0), stored()}) {
        EXPECT_EQ(merged.categoryId, c.category ? QStringLiteral("cat-own") : QStringLiteral("cat-server"));
        if (c.description) {
            EXPECT_EQ(merged.description, std::nullopt);
        } else {
            EXPECT_TRUE(merged.description.has_value());
        }
        EXPECT_EQ(merged.aiProcessingState, QStringLiteral("completed"));
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, PollMergerUserSetTest,
                         ::testing::Values(PollUserSetCase{"Neither", false, false},
                                           PollUserSetCase{"ClearedDescription", true, false},
                                           PollUserSetCase{"PickedCategory", false, true},
                                           PollUserSetCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Times in the server's answers that are not usable (no date, before 2000, more than a day past
// the time here) are no value and are said with the entry's id; a copy without a usable
// updated_at is not merged at all.
struct PollTimeCase {
    const char* name;
    const char* field;
    // Null stands for leaving the field out of the answer, not for sending a JSON null.
    Json value;
    // Where the value goes: the status answer, or the entry's full copy.
    bool inStatus;
    // The entry's full copy is not merged (only the status is).
    bool refused;
    const char* logged;
};

void PrintTo(const PollTimeCase& c, std::ostream* os) { *os << c.name; }

class PollHostileTimeTest : public PollMergerTest, public ::testing::WithParamInterface<PollTimeCase> {};

TEST_P(PollHostileTimeTest, IsNoValueAndSaid) {
    const PollTimeCase& c = GetParam();
    Json extra = Json::object();
    if (!c.value.is_null()) {
        extra[c.field] = c.value;
    }
    server.enqueue("GET", kStatusPath, status("completed", c.inStatus ? extra : Json::object()));
    FakeResponse full = record("completed", c.inStatus ? Json::object() : extra);
    if (!c.inStatus && c.value.is_null()) {
        // The field left out of the copy.
        Json body = Json::parse(full.body.toStdString());
        // The record builder always writes updated_at and can only add or replace fields, so a
        // missing one has to be erased from the finished body. The index is needed because data is
        // an array here.
        body["data"][0].erase(c.field);
        full = FakeResponse::json(200, body);
    }
    server.enqueue("GET", kLinkPath, full);
    poll();

    // The status merge is written in every case; a refused copy means that its write is the only
    // one.
    ASSERT_EQ(links->updates.size(), c.refused ? 1u : 2u);
    EXPECT_EQ(stored().aiProcessedAt, std::nullopt);
    // The status answers carry no title in these cases, so the title shows by itself whether the
    // full copy was merged.
    EXPECT_EQ(stored().title, c.refused ? QStringLiteral("Own title") : QStringLiteral("Server title"));
    // A refused copy must not be registered, as it has no usable updated_at to remember as a
    // snapshot.
    EXPECT_EQ(guard->size(), c.refused ? 0 : 1);
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged)));
}

const char* const kAiTimeSaid = "Remote record l1: ai_processed_at is not a usable time; taken as no value";
const char* const kRefusedSaid = "Skipping remote record l1: no usable updated_at";

// An unusable ai_processed_at costs only that field, and the rest of the copy is merged; an
// unusable updated_at costs the whole copy. A bare number is refused for both fields, whatever
// moment it may mean. The 1999 row is the last second before the lower limit.
INSTANTIATE_TEST_SUITE_P(
    Times, PollHostileTimeTest,
    ::testing::Values(PollTimeCase{"FarFutureInStatus", "ai_processed_at", "9999-12-31T00:00:00Z", true, false, kAiTimeSaid},
                      PollTimeCase{"FarFuture", "ai_processed_at", "9999-12-31T00:00:00Z", false, false, kAiTimeSaid},
                      PollTimeCase{"MoreThanADayAhead", "ai_processed_at", "2026-01-03T12:00:00Z", false, false, kAiTimeSaid},
                      PollTimeCase{"Before2000", "ai_processed_at", "1999-12-31T23:59:59Z", false, false, kAiTimeSaid},
                      PollTimeCase{"Integer", "ai_processed_at", 1767268800, false, false, kAiTimeSaid},
                      PollTimeCase{"NotADate", "ai_processed_at", "yesterday", false, false, kAiTimeSaid},
                      PollTimeCase{"NotADateInStatus", "ai_processed_at", "yesterday", true, false, kAiTimeSaid},
                      PollTimeCase{"UpdatedAtMissing", "updated_at", nullptr, false, true, kRefusedSaid},
                      PollTimeCase{"UpdatedAtFarFuture", "updated_at", "9999-12-31T00:00:00Z", false, true, kRefusedSaid},
                      PollTimeCase{"UpdatedAtInteger", "updated_at", 1767268800, false, true, kRefusedSaid}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
