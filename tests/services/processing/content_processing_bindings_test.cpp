/*
 * Tests the callbacks that tie the content processing to the repositories, the push, the event log
 * and the two locks. The fixture owns fakes for all of these and builds the callbacks over them,
 * so a test sets up an entry, runs one callback and then looks at the stored entry, the recorded
 * pushes and events, or the log lines. Much of it concerns what an answer may overwrite: fields
 * the user has set are kept, others take the server's values. The rest covers push retries, forced
 * re-runs, skipped answers and the app language.
 */
#include "services/processing/content_processing_bindings.h"

#include "core/errors/app_exception.h"
#include "services/processing/reprocess_request_lock.h"
#include "services/processing/title_edit_lock.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/fakes/fake_category_repository.h"
#include "core/domain/fakes/fake_link_repository.h"
#include "core/domain/fakes/fake_tag_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "support/memory_preferences_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;

// Holds one stored entry, l1, owned by user-1, together with switches such as pushFailures and
// eventFails that tests set before running a callback.
class ContentProcessingBindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The push retries wait on this clock. Letting it advance by itself means those waits end
        // without a test having to move the time.
        clock->setAutoAdvance(true);
        LinkEntity link;
        link.id = QStringLiteral("l1");
        link.userId = QStringLiteral("user-1");
        link.workspaceId = QStringLiteral("user-1");
        link.url = QStringLiteral("https://example.com/a");
        link.title = QStringLiteral("Own title");
        link.description = QStringLiteral("Own description");
        link.sourceType = QStringLiteral("clipboard");
        link.localMediaPath = QStringLiteral("/data/media/x.jpg");
        link.rawInformation = QStringLiteral("raw");
        link.contentHash = QStringLiteral("h");
        link.aiProcessingState = QStringLiteral("pending");
        link.isPrivate = true;
        // Set a day back, so a later check against the clock's present time can succeed only if
        // the callback really wrote a new update time.
        link.updatedAt = clock->now().addDays(-1);
        links->links.insert(link.id, link);
        // One category has no workspace and one belongs to "ws". The difference matters for
        // suggestions: by name only the first can match, by id both can.
        categories->categories = {CategoryEntity{QStringLiteral("cat-news"), std::nullopt, QStringLiteral("News"), {}, {}, 0},
                                  CategoryEntity{QStringLiteral("cat-team"), QStringLiteral("ws"), QStringLiteral("Tech"), {}, {}, 0}};
    }

    // Each call builds a new set of callbacks over the same shared fakes, so state carries over
    // between calls within a test. The lambdas read the fixture's fields when they run, which lets
    // a test change owner or language even after the callbacks are made.
    ContentProcessingCallbacks make() {
        ContentProcessingBindingsDeps deps;
        deps.links = links;
        deps.categories = categories;
        deps.tags = tags;
        deps.ownerId = [this] { return owner; };
        deps.pushLink = [this](QString id) -> QCoro::Task<bool> {
            // Noted before the possible throw, so attempts that end in an exception are counted
            // like those that return false.
            pushes << id;
            if (pushThrows) {
                throw NetworkException(QStringLiteral("offline"));
            }
            // The first pushFailures attempts fail. With pushFailures at 1, the first attempt
            // compares 1 > 1 and gives false, the second compares 2 > 1 and gives true.
            co_return pushes.size() > pushFailures;
        };
        deps.logSyncEvent = [this](QString userId, QString type, QString severity, Json data) -> QCoro::Task<> {
            // Throws before recording, so an event whose report failed does not appear in events.
            if (eventFails) {
                throw NetworkException(QStringLiteral("log down"));
            }
            events.push_back(Json{{"user", toStdString(userId)},
                                  {"type", toStdString(type)},
                                  {"severity", toStdString(severity)},
                                  {"data", data}});
            co_return;
        };
        deps.languagePreference = [this] { return language; };
        // The language used when no preference is set; French, so that it cannot be mistaken for
        // an English default.
        deps.deviceLocale = AppLocale(QStringLiteral("fr"));
        deps.titleLock = titleLock;
        deps.reprocessRequests = reprocessRequests;
        deps.clock = clock;
        return makeContentProcessingCallbacks(std::move(deps));
    }

    // Reads the entry afresh from the fake on each call. A copy taken before a callback would not
    // show what the callback wrote.
    LinkEntity stored() const { return links->links.value(QStringLiteral("l1")); }
    // Starts from a completed answer for l1 and lays the given keys over it. A key that is already
    // there is replaced, which is how a test turns the state into "failed".
    static ProcessingResponse answer(const Json& extra) {
        Json json{{"link_id", "l1"}, {"transaction_id", "t"}, {"state", "completed"}};
        json.update(extra);
        return ProcessingResponse::fromJson(json);
    }
    bool apply(const Json& extra) { return awaitTask(make().applyEnrichment(QStringLiteral("l1"), answer(extra))); }

    test::LogLines log;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::FakeLinkRepository> links = std::make_shared<test::FakeLinkRepository>();
    std::shared_ptr<test::FakeCategoryRepository> categories = std::make_shared<test::FakeCategoryRepository>();
    std::shared_ptr<test::FakeTagRepository> tags = std::make_shared<test::FakeTagRepository>();
    std::shared_ptr<TitleEditLock> titleLock = std::make_shared<TitleEditLock>();
    std::shared_ptr<ReprocessRequestLock> reprocessRequests = std::make_shared<ReprocessRequestLock>();
    QString owner = QStringLiteral("user-1");
    std::optional<QString> language;
    QStringList pushes;
    int pushFailures = 0;
    bool pushThrows = false;
    bool eventFails = false;
    std::vector<Json> events;
};

TEST_F(ContentProcessingBindingsTest, EntityDataCarriesTheEntryForTheOwner) {
    // Stores the entry again under the same id with the state that asks for a re-run; that state
    // alone makes forceReprocess true below, with no request marked in the lock.
    LinkEntity link = stored();
    link.aiProcessingState = QStringLiteral("pending_reprocess");
    links->links.insert(link.id, link);
    const auto data = awaitTask(make().getEntityData(QStringLiteral("l1")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->userId, QStringLiteral("user-1"));
    EXPECT_EQ(data->url, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(data->title, QStringLiteral("Own title"));
    EXPECT_EQ(data->sourceType, QStringLiteral("clipboard"));
    EXPECT_EQ(data->localMediaPath, QStringLiteral("/data/media/x.jpg"));
    EXPECT_EQ(data->rawInformation, QStringLiteral("raw"));
    EXPECT_EQ(data->contentHash, QStringLiteral("h"));
    EXPECT_TRUE(data->forceReprocess);
    EXPECT_TRUE(data->isPrivate);
    // An unknown id gives an empty result rather than an exception.
    EXPECT_FALSE(awaitTask(make().getEntityData(QStringLiteral("missing"))));
}

// A re-run asked here, then the state a processing run writes: the request holds, and the next call
// goes out forced, until the state written is the server's answer to the call.
struct AskedRerunStateCase {
    // One state written after a request was made. stillAsked is the expected answer both for the
    // lock and for forceReprocess, since the two must agree.
    const char* name;
    const char* written;
    bool stillAsked;
    // The error written with a failed state: "noretry:" says the call is never made again.
    const char* error = nullptr;
};

class AskedRerunStateTest : public ContentProcessingBindingsTest,
                            public ::testing::WithParamInterface<AskedRerunStateCase> {};

TEST_P(AskedRerunStateTest, TheRequestHoldsUntilTheAnswerIsWritten) {
    // The entry's stored state is the plain "pending", so only this mark can force the re-run.
    reprocessRequests->mark(QStringLiteral("l1"));
    const auto callbacks = make();
    const std::optional<QString> error =
        GetParam().error ? std::optional<QString>(QString::fromLatin1(GetParam().error)) : std::nullopt;
    awaitTask(callbacks.updateProcessingState(QStringLiteral("l1"), QString::fromLatin1(GetParam().written),
                                              error));
    EXPECT_EQ(reprocessRequests->isSet(QStringLiteral("l1")), GetParam().stillAsked);
    const auto data = awaitTask(callbacks.getEntityData(QStringLiteral("l1")));
    ASSERT_TRUE(data);
    // The state written just before is never the one that asks for a re-run, so a true value here
    // has to come from the request still held in the lock.
    EXPECT_EQ(data->forceReprocess, GetParam().stillAsked);
}

// A failed state releases the request only when its error starts with "noretry:", in capitals or
// not. Without an error, or with a "retry:" one, another call will follow and must still be
// forced. "completed" and "none" both end the request, as nothing more is due.
INSTANTIATE_TEST_SUITE_P(
    States, AskedRerunStateTest,
    ::testing::Values(AskedRerunStateCase{"Processing", "processing", true},
                      AskedRerunStateCase{"Failed", "failed", true},
                      AskedRerunStateCase{"FailedRetryable", "failed", true, "retry:server:500"},
                      AskedRerunStateCase{"RefusedForGood", "failed", false, "noretry:http:404:Not found"},
                      AskedRerunStateCase{"RefusedForGoodInCapitals", "failed", false, "NORETRY:cancelled"},
                      AskedRerunStateCase{"Pending", "pending", true},
                      AskedRerunStateCase{"Completed", "completed", false},
                      AskedRerunStateCase{"PrivateSkip", "none", false}),
    [](const auto& info) { return std::string(info.param.name); });

// failures is the number of attempts that return false before one succeeds, while throws makes
// every attempt raise an exception. pushes, waits and event are what should be seen afterwards.
struct PushCase {
    const char* name;
    QString owner;
    int failures;
    bool throws;
    bool result;
    int pushes;
    std::vector<std::chrono::milliseconds> waits;
    bool event;
};

class PushBeforeProcessingTest : public ContentProcessingBindingsTest, public ::testing::WithParamInterface<PushCase> {};

TEST_P(PushBeforeProcessingTest, TriesThreeTimesWithGrowingWaits) {
    const PushCase& c = GetParam();
    owner = c.owner;
    pushFailures = c.failures;
    pushThrows = c.throws;
    EXPECT_EQ(awaitTask(make().pushLinkBeforeProcessing(QStringLiteral("l1"))), c.result);
    EXPECT_EQ(pushes.size(), c.pushes);
    // Compares the whole list of waits, so both their number and their lengths are checked. The
    // wait grows by 200 ms with each failed attempt.
    EXPECT_EQ(clock->delays(), c.waits);
    // An assertion rather than an expectation, because front() below must not be called on an
    // empty list.
    ASSERT_EQ(events.size(), c.event ? 1u : 0u);
    if (c.event) {
        EXPECT_EQ(events.front(), (Json{{"user", "user-1"},
                                        {"type", "process_push_failed"},
                                        {"severity", "error"},
                                        {"data", {{"link_id", "l1"}}}}));
    }
}

// A guest or an empty owner needs no push and gets true at once, with no attempt made. One failure
// gives two attempts and a single 200 ms wait. Three failures give 200, 400 and 600 ms, so there
// is a wait after the last attempt too, and then one event. Exceptions lead to the same outcome as
// false.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushBeforeProcessingTest,
    ::testing::Values(PushCase{"guestNeedsNoPush", kGuestUserId, 0, false, true, 0, {}, false},
                      PushCase{"nobodySignedIn", QString(), 0, false, true, 0, {}, false},
                      PushCase{"firstTry", QStringLiteral("user-1"), 0, false, true, 1, {}, false},
                      PushCase{"secondTry", QStringLiteral("user-1"), 1, false, true, 2, {200ms}, false},
                      PushCase{"allFail", QStringLiteral("user-1"), 3, false, false, 3, {200ms, 400ms, 600ms}, true},
                      PushCase{"allThrow", QStringLiteral("user-1"), 0, true, false, 3, {200ms, 400ms, 600ms}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentProcessingBindingsTest, FailedEventReportIsOnlyLogged) {
    // Three failures use up all the attempts, which is what triggers the event report; eventFails
    // then makes that report throw as well.
    pushFailures = 3;
    eventFails = true;
    // The result is still the plain false of a failed push: the exception from the event log does
    // not reach the caller.
    EXPECT_FALSE(awaitTask(make().pushLinkBeforeProcessing(QStringLiteral("l1"))));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[Enrichment] Could not emit process_push_failed for l1: NetworkException: log down")));
}

TEST_F(ContentProcessingBindingsTest, StateAndExtractedTextAreWrittenWithANewUpdateTime) {
    const auto callbacks = make();
    awaitTask(callbacks.updateProcessingState(QStringLiteral("l1"), QStringLiteral("failed"),
                                              QStringLiteral("retry:network:x")));
    EXPECT_EQ(stored().aiProcessingState, QStringLiteral("failed"));
    EXPECT_EQ(stored().aiProcessingError, QStringLiteral("retry:network:x"));
    EXPECT_EQ(stored().updatedAt, clock->now());
    // The log line says only whether an error was given, not its text.
    EXPECT_TRUE(log.contains(QStringLiteral("[Enrichment] State update: l1 → failed (error=true)")));

    // Writing a state without an error clears the earlier one, so a new run does not start with
    // the message of the last failure.
    awaitTask(callbacks.updateProcessingState(QStringLiteral("l1"), QStringLiteral("processing"), std::nullopt));
    EXPECT_EQ(stored().aiProcessingError, std::nullopt);

    // Despite the callback's name the text goes into the description. The logged 9 is the length
    // of "Extracted".
    awaitTask(callbacks.persistRawInformation(QStringLiteral("l1"), QStringLiteral("Extracted")));
    EXPECT_EQ(stored().description, QStringLiteral("Extracted"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Enrichment] Saved extracted content to description for l1 (9 chars)")));

    // Counted before and after, because the calls above already made updates. Both callbacks must
    // accept an id that no longer exists without throwing or writing.
    const int writes = links->updates.size();
    awaitTask(callbacks.updateProcessingState(QStringLiteral("gone"), QStringLiteral("failed"), std::nullopt));
    awaitTask(callbacks.persistRawInformation(QStringLiteral("gone"), QStringLiteral("x")));
    EXPECT_EQ(links->updates.size(), writes);
}

TEST_F(ContentProcessingBindingsTest, EnrichmentTakesTheSuggestionsAndLinksTheTags) {
    // The category comes as " news " and has to match "News", so spaces and case are ignored. The
    // third tag name repeats the first in another case.
    EXPECT_TRUE(apply({{"suggested_title", "Suggested"},
                       {"content_description", "Server description"},
                       {"content_summary", "Summary"},
                       {"suggested_category_name", " news "},
                       {"suggested_tag_names", {"Alpha", "beta", "alpha"}},
                       {"ai_model_used", "m1"}}));
    const LinkEntity link = stored();
    EXPECT_EQ(link.title, QStringLiteral("Suggested"));
    EXPECT_EQ(link.description, QStringLiteral("Server description"));
    EXPECT_EQ(link.contentSummary, QStringLiteral("Summary"));
    EXPECT_EQ(link.categoryId, QStringLiteral("cat-news"));
    // The text column keeps all three names as sent, but only two tags are created, since "alpha"
    // and "Alpha" count as one. The log below also reports two.
    EXPECT_EQ(link.aiTags, QStringLiteral("Alpha,beta,alpha"));
    EXPECT_EQ(link.aiProcessedAt, clock->now());
    ASSERT_EQ(tags->tags.size(), 2);
    // New tags are put in the workspace of the entry they belong to.
    EXPECT_EQ(tags->tags.at(0).workspaceId, QStringLiteral("user-1"));
    // The ids are linked in the order in which the names were suggested, with the repeated one
    // left out.
    EXPECT_EQ(tags->linkTags.value(QStringLiteral("l1")), (QStringList{tags->tags.at(0).id, tags->tags.at(1).id}));
    EXPECT_TRUE(log.contains(QStringLiteral("[Enrichment] Linked 2 tags to l1 (workspace=user-1)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Enrichment] Enrichment write for l1: success=true (categoryId=cat-news, tagCount=2)")));
}

TEST_F(ContentProcessingBindingsTest, LockedTitleUnknownCategoryAndTagFailureKeepTheEntrysOwn) {
    // Without a field argument the mark applies to the title.
    titleLock->mark(QStringLiteral("l1"));
    LinkEntity link = stored();
    link.categoryId = QStringLiteral("cat-mine");
    links->links.insert(link.id, link);
    // Makes linking the tags fail. The rest of the answer must still be written and the call must
    // still return true, as tags are not essential to it.
    tags->setTagsError = std::make_exception_ptr(DatabaseException(QStringLiteral("Failed to set tags for link")));
    // The unknown id is tried first and finds nothing. The name "Tech" exists, but only in a
    // workspace, so it does not match either, and the entry stays at cat-mine.
    EXPECT_TRUE(apply({{"suggested_title", "Suggested"},
                       {"category_id", "cat-unknown"},
                       {"suggested_category_name", "Tech"},
                       {"suggested_tag_names", {"x"}}}));
    EXPECT_EQ(stored().title, QStringLiteral("Own title"));
    // A workspace category never matches a suggestion by name; none found keeps the entry's.
    EXPECT_EQ(stored().categoryId, QStringLiteral("cat-mine"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Enrichment] ERROR: Tag resolution failed (non-fatal)")));
    // Without a description in the answer the entry keeps its own.
    EXPECT_EQ(stored().description, QStringLiteral("Own description"));
}

// One combination of fields the user has set, with the description and category expected after the
// answer. An empty expected description means that a cleared field must stay cleared.
struct UserSetEnrichmentCase {
    const char* name;
    bool descriptionSet;
    bool categorySet;
    // The entry's description before the extracted text and the answer come (none: cleared).
    std::optional<QString> description;
    std::optional<QString> expectedDescription;
    QString expectedCategory;
};

void PrintTo(const UserSetEnrichmentCase& c, std::ostream* os) { *os << c.name; }

class UserSetEnrichmentTest : public ContentProcessingBindingsTest,
                              public ::testing::WithParamInterface<UserSetEnrichmentCase> {};

TEST_P(UserSetEnrichmentTest, TheUsersOutputsStayAndTheOthersAreTheAnswers) {
    const UserSetEnrichmentCase& c = GetParam();
    LinkEntity link = stored();
    link.description = c.description;
    // Different from the category the answer suggests, so it is clear whether the old or the new
    // one was kept.
    link.categoryId = QStringLiteral("cat-mine");
    links->links.insert(link.id, link);
    if (c.descriptionSet) {
        titleLock->mark(UserSetField::description, QStringLiteral("l1"));
    }
    if (c.categorySet) {
        titleLock->mark(UserSetField::category, QStringLiteral("l1"));
    }

    // The extracted text comes before the answer, as a second way for a description to be
    // overwritten. It has to respect the user's mark too; without one it is stored and then
    // replaced by the server's description.
    awaitTask(make().persistRawInformation(QStringLiteral("l1"), QStringLiteral("Extracted")));
    EXPECT_EQ(stored().description, c.descriptionSet ? c.description : std::optional<QString>(QStringLiteral("Extracted")));
    EXPECT_TRUE(apply({{"suggested_title", "Suggested"},
                       {"content_description", "Server description"},
                       {"content_summary", "Summary"},
                       {"suggested_category_name", "News"}}));
    const LinkEntity after = stored();
    EXPECT_EQ(after.description, c.expectedDescription);
    EXPECT_EQ(after.categoryId, std::optional<QString>(c.expectedCategory));
    // Title and summary carry no mark in any of the cases, so they must always take the answer's
    // values: a mark on one field must not hold back the others.
    EXPECT_EQ(after.title, QStringLiteral("Suggested"));
    EXPECT_EQ(after.contentSummary, QStringLiteral("Summary"));
    EXPECT_EQ(after.aiProcessedAt, clock->now());
}

const std::optional<QString> kOwnDescription = QStringLiteral("Own description");
// Has to stay equal to the content_description text sent in the test above, as the cases without a
// description mark expect exactly that.
const std::optional<QString> kServerDescription = QStringLiteral("Server description");

// The cleared case shows that the mark decides, not the content: an empty description that the
// user set is not filled in again, neither by the extracted text nor by the answer.
INSTANTIATE_TEST_SUITE_P(
    Locks, UserSetEnrichmentTest,
    ::testing::Values(
        UserSetEnrichmentCase{"TypedDescription", true, false, kOwnDescription, kOwnDescription, "cat-news"},
        UserSetEnrichmentCase{"ClearedDescription", true, false, std::nullopt, std::nullopt, "cat-news"},
        UserSetEnrichmentCase{"PickedCategory", false, true, kOwnDescription, kServerDescription, "cat-mine"},
        UserSetEnrichmentCase{"Both", true, true, std::nullopt, std::nullopt, "cat-mine"},
        UserSetEnrichmentCase{"Neither", false, false, kOwnDescription, kServerDescription, "cat-news"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentProcessingBindingsTest, SuggestedCategoryIdWinsWhenTheUserHasIt) {
    // Both suggestions point to existing categories. The id is taken first, and it may name a
    // workspace category, which a suggested name could not reach.
    EXPECT_TRUE(apply({{"category_id", "cat-team"}, {"suggested_category_name", "News"}}));
    EXPECT_EQ(stored().categoryId, QStringLiteral("cat-team"));
    // The answer has no suggested title, so the entry keeps its own even though no lock is set.
    EXPECT_EQ(stored().title, QStringLiteral("Own title"));
}

TEST_F(ContentProcessingBindingsTest, VideoDescriptionKeepsTheTranscript) {
    LinkEntity link = stored();
    link.url = QStringLiteral("https://www.youtube.com/watch?v=abcdefghijk");
    // The layout of an extracted video text, with title, description and transcript blocks.
    link.description = QStringLiteral("Title: T\n\nDescription:\nWords\n\nTranscript:\nSpoken text");
    links->links.insert(link.id, link);
    // The answer brings no description, so the entry's own text is rewritten instead: the title
    // block goes, "Words" stays, and the transcript follows under its own divider line.
    EXPECT_TRUE(apply(Json::object()));
    EXPECT_EQ(stored().description, QStringLiteral("Words\n\n----- Transcription -----\n\nSpoken text"));
}

// An answer that must leave the entry untouched. result is kept apart from that, because a call
// can succeed without writing anything.
struct SkipCase {
    const char* name;
    Json answer;
    bool exists;
    bool result;
    const char* logLine;
};

class EnrichmentSkipTest : public ContentProcessingBindingsTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(EnrichmentSkipTest, WritesNothing) {
    // Removes the entry that the fixture stored, so the answer refers to an id that is no longer
    // there.
    if (!GetParam().exists) {
        links->links.clear();
    }
    EXPECT_EQ(apply(GetParam().answer), GetParam().result);
    EXPECT_TRUE(links->updates.isEmpty());
    // Some cases share the same result, so the log line is what shows that the expected reason
    // caused the skip.
    EXPECT_TRUE(log.contains(QString::fromUtf8(GetParam().logLine)));
}

// The private skip keeps the state "completed" from the base answer and is recognised by its
// message alone. It returns true because nothing went wrong; a failed state and a missing entry
// return false.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnrichmentSkipTest,
    ::testing::Values(
        SkipCase{"notSuccessful", Json{{"state", "failed"}, {"state_message", "model down"}}, true, false,
                 "[Enrichment] Backend returned non-success state: failed — model down"},
        SkipCase{"privateSkip", Json{{"state_message", "private_link_no_processing"}}, true, true,
                 "[Enrichment] Skipping enrichment apply (private link server skip)"},
        SkipCase{"missingEntry", Json::object(), false, false, "[Enrichment] ERROR: Entity l1 not found for enrichment"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentProcessingBindingsTest, AppLanguageFollowsThePreference) {
    // No preference is set yet, so the device locale decides.
    EXPECT_EQ(make().appLanguage(), QStringLiteral("fr"));
    language = QStringLiteral("zh_HK");
    // The region is dropped: a preference of zh_HK is reported as zh.
    EXPECT_EQ(make().appLanguage(), QStringLiteral("zh"));
}

// The account signs out: none of its requests is answered here any more, and none is held after a
// restart either.
TEST(ReprocessRequestLockTest, ReleasingAllForgetsEveryRequestAcrossARestart) {
    // Both locks below are bound to this one store, which plays the part of the settings that
    // outlive a restart.
    auto preferences = std::make_shared<test::MemoryPreferencesStore>();
    ReprocessRequestLock lock;
    lock.bind(preferences);
    lock.mark(QStringLiteral("a"));
    lock.mark(QStringLiteral("b"));

    lock.releaseAll();

    EXPECT_TRUE(lock.ids().isEmpty());
    // Shares nothing with the first lock except the store. If releaseAll had cleared only the
    // memory of the first, the ids a and b would come back here.
    ReprocessRequestLock restarted;
    restarted.bind(preferences);
    EXPECT_TRUE(restarted.ids().isEmpty());
}

} // namespace
} // namespace qn
