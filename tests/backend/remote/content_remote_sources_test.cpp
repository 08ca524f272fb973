/*
 * Drives the link, tag, sync, user-state and category remote sources against a fake server and
 * checks both the requests they send and what they hand back. A test scripts the answers first, as
 * queued replies, per-path defaults or a handler, then awaits a source call and compares its
 * result with the requests the server recorded. The main subjects are the slicing of large
 * batches, the fallback from a batch soft delete to single deletes, and the decoding of pages.
 * Failures differ by source: link calls let the API exception through, while tag and sync calls
 * wrap it in a NetworkException that keeps it as cause.
 */
#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_sync_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "backend/network/mobile_api_json.h"
#include "backend/remote/remote_source_fixture.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::FakeResponse;
using test::RecordedRequest;

// Ids run from l0 to l(count-1), so an id gives the record's position in the input. The slice
// checks depend on that: l500 has to be the first record of the second slice.
std::vector<Json> linkMaps(int count) {
    std::vector<Json> maps;
    for (int i = 0; i < count; ++i) {
        maps.push_back(Json{{"id", "l" + std::to_string(i)}});
    }
    return maps;
}

class LinkRemoteSourceTest : public test::RemoteSourceTest {
protected:
    // Builds a new source per call on the fixture's one client, so two calls in a test share the
    // server and its request log but no source object.
    std::shared_ptr<MobileLinkRemoteSourceImpl> source() { return std::make_shared<MobileLinkRemoteSourceImpl>(client); }
};

// No answer is scripted, so the 0 has to come from the source itself and not from a decoded reply.
TEST_F(LinkRemoteSourceTest, EmptyUpsertMakesNoRequest) {
    EXPECT_EQ(await(source()->upsertBatch({}, QString())), 0);
    EXPECT_EQ(server.requestCount(), 0);
}

// 1001 records split into 500, 500 and 1. The returned total is the sum of the three "upserted"
// counts, and the collisions of the three answers are gathered into a single callback call.
TEST_F(LinkRemoteSourceTest, UpsertSendsSlicesOf500AndReportsAllCollisionsOnceAtTheEnd) {
    // Counts requests from 1 and goes into the collision ids, so d1 marks the first slice and e3
    // the third. That lets the checks below prove that collisions keep slice order.
    int slice = 0;
    server.setHandler([&slice](const RecordedRequest& request) -> std::optional<FakeResponse> {
        const Json body = request.json();
        const auto count = body["records"].size();
        ++slice;
        // The counts sit inside a "data" envelope here, whereas the user-state test further down
        // answers with "upserted" at the top level.
        return FakeResponse::json(200, Json{{"data", {{"upserted", count},
                                                      {"content_hash_collisions",
                                                       {{{"dropped_id", "d" + std::to_string(slice)},
                                                         {"existing_id", "e" + std::to_string(slice)}}}}}}});
    });
    std::vector<std::vector<MobileContentHashCollision>> calls;
    const auto total = await(source()->upsertBatch(
        linkMaps(1001), QStringLiteral("ws-1"),
        [&calls](const std::vector<MobileContentHashCollision>& collisions) { calls.push_back(collisions); }));

    EXPECT_EQ(total, 1001);
    const auto requests = server.requestsTo(api("/links/batch"));
    // An ASSERT, since the lines below index into the list and must not run when it is shorter.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].json()["records"].size(), 500u);
    EXPECT_EQ(requests[1].json()["records"][0]["id"], "l500");
    EXPECT_EQ(requests[2].json()["records"].size(), 1u);
    EXPECT_EQ(requests[0].query.queryItemValue("workspace_id"), "ws-1");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 3u);
    EXPECT_EQ(calls[0][0].droppedId, "d1");
    EXPECT_EQ(calls[0][2].existingId, QString("e3"));
}

// 1200 records would need slices of 500, 500 and 200. The second is refused, so the third is never
// sent and the exception replaces the count already reached.
TEST_F(LinkRemoteSourceTest, FailingSliceStopsTheUpsertWithoutCallback) {
    // The first slice succeeds with a collision on purpose: without one, a callback that stays
    // silent would prove nothing.
    server.enqueue("POST", api("/links/batch"), FakeResponse::json(200, Json{{"upserted", 500},
        {"content_hash_collisions", {{{"dropped_id", "d"}}}}}));
    server.enqueue("POST", api("/links/batch"), apiError(400, "bad_request", "nope"));
    bool called = false;
    EXPECT_THROW(await(source()->upsertBatch(linkMaps(1200), QString(),
                                             [&called](const auto&) { called = true; })),
                 QuorvelinApiException);
    EXPECT_EQ(server.requestsTo(api("/links/batch")).size(), 2);
    EXPECT_FALSE(called);
}

// Two of three deleted does not tell which id failed, so each id is deleted again on its own. The
// 404 for b drops it from the result instead of ending the call.
TEST_F(LinkRemoteSourceTest, SoftDeleteFallsBackToSingleDeletesWhenCountsDiffer) {
    server.enqueue("POST", api("/links/soft-delete-batch"), ok(Json{{"requested", 3}, {"soft_deleted", 2}}));
    server.setDefault("DELETE", api("/links/a"), ok(Json::object()));
    server.setDefault("DELETE", api("/links/b"), apiError(404, "not_found", "gone"));
    server.setDefault("DELETE", api("/links/c"), ok(Json::object()));
    const QStringList confirmed = await(source()->softDeleteBatch({"a", "b", "c"}, QString()));
    EXPECT_EQ(confirmed, (QStringList{"a", "c"}));
    // Compares the whole body, so an additional key beside "ids" would fail here too.
    EXPECT_EQ(server.requestsTo(api("/links/soft-delete-batch"))[0].json(), (Json{{"ids", {"a", "b", "c"}}}));
}

// 700 ids make slices of 500 and 200. The first is answered with 499 and is repeated as 500 single
// deletes, while the second is confirmed by its batch answer alone.
TEST_F(LinkRemoteSourceTest, ShortBatchAnswerFallsBackToOneDeletePerIdOfThatSliceOnly) {
    QStringList ids;
    for (int i = 0; i < 700; ++i) {
        ids.append(QStringLiteral("l%1").arg(i));
    }
    // Tells the first batch call from the second; single deletes do not advance it.
    int batchCalls = 0;
    server.setHandler([&batchCalls](const RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.method == "POST") {
            const auto requested = request.json()["ids"].size();
            // The first slice of 500 is answered one short; the second fully.
            const auto deleted = ++batchCalls == 1 ? requested - 1 : requested;
            return FakeResponse::json(200, Json{{"requested", requested}, {"soft_deleted", deleted}});
        }
        // The slash before l7 and the match at the end of the path keep this to one id; l70 and
        // l107 do not match.
        if (request.path.endsWith("/links/l7")) {
            return FakeResponse::json(404, Json{{"error", {{"code", "not_found"}, {"message", "gone"}}}});
        }
        return FakeResponse::json(200, Json::object());
    });
    const QStringList confirmed = await(source()->softDeleteBatch(ids, QString()));

    // List comparison respects order, so the confirmed ids must follow the input even though one
    // slice was confirmed by single calls and the other by its batch.
    QStringList expected = ids;
    expected.removeAll(QStringLiteral("l7"));
    EXPECT_EQ(confirmed, expected);
    const auto requests = server.requests();
    // Index 0 is the first batch, 1 to 500 are its single deletes and 501 is the second batch. The
    // fallback of a slice therefore finishes before the next slice goes out.
    ASSERT_EQ(requests.size(), 1 + 500 + 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_TRUE(requests[1].path.endsWith("/links/l0"));
    EXPECT_TRUE(requests[500].path.endsWith("/links/l499"));
    EXPECT_EQ(requests[501].method, "POST");
    EXPECT_EQ(requests[501].json()["ids"].size(), 200u);
    EXPECT_EQ(requests[501].json()["ids"][0], "l500");
}

// Link calls throw the API exception itself, with status and code readable directly, where the tag
// source would throw a NetworkException around it.
TEST_F(LinkRemoteSourceTest, FailuresReachTheCallerUnwrapped) {
    server.setDefault("GET", api("/links"), apiError(403, "forbidden", "Not yours"));
    try {
        (void)await(source()->fetchAllWithMeta(QStringLiteral("ws")));
        // Reached only if the call returned normally; without it a missing exception would pass
        // unnoticed.
        FAIL();
    } catch (const QuorvelinApiException& error) {
        EXPECT_EQ(error.statusCode(), 403);
        EXPECT_EQ(error.code(), QString("forbidden"));
    }
    server.setDefault("DELETE", api("/links/x"), apiError(404, "not_found", "gone"));
    // A single soft delete reports a 404 to its caller. Only the batch fallback turns the same
    // answer into a missing id.
    EXPECT_THROW(await(source()->softDelete(QStringLiteral("x"))), QuorvelinApiException);
}

TEST_F(LinkRemoteSourceTest, SoftDeleteFallsBackWhenTheBatchCallIsRefused) {
    // The refusal carries a null error code, so the fallback must not depend on a particular code
    // being present.
    server.enqueue("POST", api("/links/soft-delete-batch"), apiError(400, nullptr, "refused"));
    server.setDefault("DELETE", api("/links/a"), ok(Json::object()));
    EXPECT_EQ(await(source()->softDeleteBatch({"a"}, QString())), QStringList{"a"});
}

TEST_F(LinkRemoteSourceTest, SoftDeleteWithMatchingCountsConfirmsTheWholeSlice) {
    // One count is a floating-point 2.0 and the other an integer 2. They must compare as equal,
    // otherwise the source would send needless single deletes.
    server.enqueue("POST", api("/links/soft-delete-batch"), ok(Json{{"requested", 2.0}, {"soft_deleted", 2}}));
    EXPECT_EQ(await(source()->softDeleteBatch({"a", "b"}, QString())), (QStringList{"a", "b"}));
    EXPECT_EQ(server.requestCount(), 1);
    // The request count is cumulative, so staying at 1 after this call shows that an empty list
    // sends nothing.
    EXPECT_TRUE(await(source()->softDeleteBatch({}, QString())).isEmpty());
    EXPECT_EQ(server.requestCount(), 1);
}

// A count given as text is a decode failure, not a count mismatch. The error leaves the call as
// JsonTypeError and no single delete follows, hence one request.
TEST_F(LinkRemoteSourceTest, SoftDeleteEndsOnADecodeFailureOfTheBatchAnswer) {
    server.enqueue("POST", api("/links/soft-delete-batch"), ok(Json{{"requested", "2"}}));
    EXPECT_THROW(await(source()->softDeleteBatch({"a", "b"}, QString())), JsonTypeError);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(LinkRemoteSourceTest, ChangePageCarriesLinkMapsServerTimeAndTranslatedTexts) {
    // The second link has no "ai_tags". The array of the first is joined to the text "a,b", while
    // the absent one must become null and not an empty string.
    server.enqueue("GET", api("/links"), ok(Json{
        {"data", {{{"id", "l1"}, {"user_id", "u"}, {"ai_tags", {"a", "b"}}}, {{"id", "l2"}, {"user_id", "u"}}}},
        {"meta", {{"has_more", false}}},
        {"server_time", "2026-01-01T12:00:00Z"},
        {"link_locale_text", {{{"link_id", "l1"}, {"locale", "de"}}}},
        {"cleared_link_locale_text", {"l2"}}}));
    // 23:00 at an offset of 3600 seconds is 22:00 UTC, so the query must carry the converted time
    // with milliseconds and a Z. Sending the local time would ask for changes from an hour too
    // late.
    const RemoteSyncPage<> page = await(source()->fetchChangesSinceWithMeta(
        QDateTime(QDate(2025, 12, 31), QTime(23, 0), Qt::OffsetFromUTC, 3600), QString()));
    ASSERT_EQ(page.records.size(), 2u);
    EXPECT_EQ(page.records[0]["ai_tags"], "a,b");
    EXPECT_TRUE(page.records[1]["ai_tags"].is_null());
    EXPECT_EQ(page.serverTime, QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    ASSERT_EQ(page.linkLocaleTexts.size(), 1u);
    EXPECT_EQ(page.clearedLinkLocaleTexts, QStringList{"l2"});
    // Read fully decoded, so the check does not depend on how the colons are escaped in the query.
    EXPECT_EQ(server.requests()[0].query.queryItemValue("updated_after", QUrl::FullyDecoded), "2025-12-31T22:00:00.000Z");
}

// The number of changed links the server will serve, with the expected verdict. The limit is
// exclusive: 1000 gives false, 1001 gives true.
struct DiffCase {
    int changed;
    bool exceeds;
};

class LinkDiffTest : public LinkRemoteSourceTest, public ::testing::WithParamInterface<DiffCase> {};

// The handler plays a paged server with at most 500 links a page; 1001 changes come as 500, 500
// and 1. It ignores the cursor it receives and goes by request order alone. The number of pages
// fetched is not checked, so the source may stop once the limit is passed.
TEST_P(LinkDiffTest, ExceedsOnlyAbove1000) {
    int remaining = GetParam().changed;
    int page = 0;
    server.setHandler([&](const RecordedRequest&) -> std::optional<FakeResponse> {
        const int count = std::min(remaining, 500);
        remaining -= count;
        Json data = Json::array();
        for (int i = 0; i < count; ++i) {
            // The page number is part of the id, as in p0-0 and p1-0, so no link repeats across
            // pages and the distinct count equals the total.
            data.push_back(Json{{"id", "p" + std::to_string(page) + "-" + std::to_string(i)}, {"user_id", "u"}});
        }
        ++page;
        Json meta{{"has_more", remaining > 0}};
        // The cursor is sent only while links remain, so has_more and next_cursor agree on the
        // last page.
        if (remaining > 0) {
            meta["next_cursor"] = "c" + std::to_string(page);
        }
        return FakeResponse::json(200, Json{{"data", data}, {"meta", meta}});
    });
    EXPECT_EQ(await(source()->remoteLinkDiffExceeds(clock->now(), QStringLiteral("ws"))), GetParam().exceeds);
}

// With 1000 changes the second page is full and yet the last, which checks that a full page alone
// is not taken as a sign of more.
INSTANTIATE_TEST_SUITE_P(Counts, LinkDiffTest,
                         ::testing::Values(DiffCase{0, false}, DiffCase{1000, false}, DiffCase{1001, true},
                                           DiffCase{1600, true}));

class TagRemoteSourceTest : public test::RemoteSourceTest {
protected:
    std::shared_ptr<MobileTagRemoteSource> source() { return std::make_shared<MobileTagRemoteSource>(client); }
};

// The NetworkException message holds only the operation text, so the status has to be read from
// the cause.
TEST_F(TagRemoteSourceTest, WrapsFailuresWithTheOperationText) {
    server.setDefault("GET", api("/tags"), apiError(400, "bad", "bad query"));
    try {
        (void)await(source()->fetchAllWithMeta(QString()));
        FAIL();
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "Fetch all tags failed");
        const auto cause = test::causeAs<QuorvelinApiException>(error.cause());
        ASSERT_TRUE(cause.has_value());
        EXPECT_EQ(cause->statusCode(), 400);
    }
    try {
        (void)await(source()->fetchDeletedIds(QString()));
        FAIL();
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "Fetch deleted tag IDs failed");
    }
    server.setDefault("POST", api("/tags/batch"), apiError(409, nullptr, "conflict"));
    try {
        (void)await(source()->upsertBatch({Json{{"id", "t"}}}, QString()));
        FAIL();
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "Upsert tag batch failed");
    }
}

// One tag operation and the message its failure must carry. The table covers the operations with
// one shared test body.
struct TagWrapCase {
    // Becomes the suffix of the generated test name, so it must be unique within the suite and
    // limited to characters GoogleTest accepts there.
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture. The source is passed
    // by value, which puts a shared pointer in the coroutine frame and keeps the source alive
    // while the task is suspended.
    QCoro::Task<> (*call)(std::shared_ptr<MobileTagRemoteSource>);
    const char* message;
};

class TagWrapTest : public TagRemoteSourceTest, public ::testing::WithParamInterface<TagWrapCase> {};

TEST_P(TagWrapTest, RefusalBecomesNetworkExceptionWithTheOperationText) {
    server.setHandler([](const RecordedRequest&) -> std::optional<FakeResponse> {
        return FakeResponse::json(422, Json{{"error", {{"code", "invalid"}, {"message", "Refused"}}}});
    });
    try {
        test::awaitTask(GetParam().call(source()));
        FAIL();
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), GetParam().message);
        const auto cause = test::causeAs<QuorvelinApiException>(error.cause());
        ASSERT_TRUE(cause.has_value());
        EXPECT_EQ(cause->statusCode(), 422);
        EXPECT_EQ(cause->code(), QString("invalid"));
    }
    // A refused operation is sent once: it is neither retried nor followed by another request.
    EXPECT_EQ(server.requestCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, TagWrapTest,
    ::testing::Values(
        TagWrapCase{"UpsertBatch",
                    [](std::shared_ptr<MobileTagRemoteSource> s) -> QCoro::Task<> {
                        std::vector<Json> tags{Json{{"id", "t"}}};
                        (void)co_await s->upsertBatch(std::move(tags), QStringLiteral("w"));
                    },
                    "Upsert tag batch failed"},
        TagWrapCase{"FetchDeletedIds",
                    [](std::shared_ptr<MobileTagRemoteSource> s) -> QCoro::Task<> {
                        (void)co_await s->fetchDeletedIds(QStringLiteral("w"));
                    },
                    "Fetch deleted tag IDs failed"},
        TagWrapCase{"FetchChanges",
                    [](std::shared_ptr<MobileTagRemoteSource> s) -> QCoro::Task<> {
                        (void)co_await s->fetchChangesSinceWithMeta(QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                                                                    QStringLiteral("w"));
                    },
                    "Fetch tag changes failed"},
        TagWrapCase{"FetchAll",
                    [](std::shared_ptr<MobileTagRemoteSource> s) -> QCoro::Task<> {
                        (void)co_await s->fetchAllWithMeta(QStringLiteral("w"));
                    },
                    "Fetch all tags failed"},
        TagWrapCase{"SoftDelete",
                    [](std::shared_ptr<MobileTagRemoteSource> s) -> QCoro::Task<> {
                        co_await s->softDelete(QStringLiteral("t1"));
                    },
                    "Soft delete tag failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three requests are expected: the refused batch, then a and b. The refusal of b only removes it
// from the result, although softDelete on its own would throw for a refusal.
TEST_F(TagRemoteSourceTest, SoftDeleteBatchFallsBackWhenTheBatchCallIsRefused) {
    server.enqueue("POST", api("/tags/soft-delete-batch"), apiError(400, nullptr, "refused"));
    server.setDefault("DELETE", api("/tags/a"), ok(Json::object()));
    server.setDefault("DELETE", api("/tags/b"), apiError(404, "not_found", "gone"));
    EXPECT_EQ(await(source()->softDeleteBatch({"a", "b"}, QString())), QStringList{"a"});
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(TagRemoteSourceTest, ChangePageHasNoTranslatedTextsAndTagMapsInOrder) {
    // The answer deliberately contains translated texts, so the empty lists below show that the
    // tag source ignores them rather than that none were sent.
    server.enqueue("GET", api("/tags"), ok(Json{
        {"data", {{{"id", "t1"}, {"user_id", "u"}, {"name", "n"}, {"workspace_id", "w"}, {"version", 3}}}},
        {"link_locale_text", {{{"link_id", "l"}}}},
        {"cleared_link_locale_text", {"x"}},
        {"server_time", "2026-01-01T00:00:00Z"}}));
    const RemoteSyncPage<> page = await(source()->fetchChangesSinceWithMeta(clock->now(), QString()));
    EXPECT_TRUE(page.linkLocaleTexts.empty());
    EXPECT_TRUE(page.clearedLinkLocaleTexts.isEmpty());
    ASSERT_EQ(page.records.size(), 1u);
    // Comparing the dumped text checks key order as well as values. Fields absent from the answer
    // are filled in: is_deleted as false, deleted_at as null and both timestamps as the epoch.
    EXPECT_EQ(page.records[0].dump(),
              R"({"id":"t1","user_id":"u","name":"n","workspace_id":"w","is_deleted":false,"deleted_at":null,)"
              R"("created_at":"1970-01-01T00:00:00.000Z","updated_at":"1970-01-01T00:00:00.000Z","version":3})");
}

// Here the batch is accepted but deletes nothing, so the mismatch of 2 and 0 starts the fallback,
// not a refusal.
TEST_F(TagRemoteSourceTest, SoftDeleteBatchSkipsIdsWhoseSingleDeleteFails) {
    server.enqueue("POST", api("/tags/soft-delete-batch"), ok(Json{{"requested", 2}, {"soft_deleted", 0}}));
    server.setDefault("DELETE", api("/tags/a"), apiError(403, nullptr, "no"));
    server.setDefault("DELETE", api("/tags/b"), ok(Json::object()));
    EXPECT_EQ(await(source()->softDeleteBatch({"a", "b"}, QString())), QStringList{"b"});
}

TEST_F(TagRemoteSourceTest, BatchSoftDeleteFailureOtherThanApiErrorEndsTheOperation) {
    // A malformed batch answer is a fault of the exchange's format, not a refusal: no fallback.
    server.enqueue("POST", api("/tags/soft-delete-batch"), ok(Json{{"soft_deleted", "x"}}));
    // The decode error arrives as its own type and is not wrapped, unlike a refusal in the other
    // tag operations.
    EXPECT_THROW(await(source()->softDeleteBatch({"a"}, QString())), JsonTypeError);
    EXPECT_EQ(server.requestCount(), 1);
}

class SyncRemoteSourceTest : public test::RemoteSourceTest {};

TEST_F(SyncRemoteSourceTest, MapsConflictsAndWrapsEveryFailure) {
    MobileSyncRemoteSourceImpl source(client);
    server.enqueue("GET", api("/sync/conflicts"), ok(Json{{"data", {{{"id", "c1"}, {"user_id", "u"},
        {"entity_type", "link"}, {"entity_id", "l1"}, {"resolution", "pending"}, {"local_version", {{"v", 1}}}}}}}));
    const auto conflicts = await(source.getUnresolvedConflicts());
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].id, "c1");
    EXPECT_EQ(conflicts[0].entityId, "l1");
    EXPECT_EQ(conflicts[0].localVersion, (Json{{"v", 1}}));
    // The answer has no remote_version, and a missing one must read as an empty object, not as
    // null.
    EXPECT_EQ(conflicts[0].remoteVersion, Json::object());
    // The restriction to open conflicts is made by the server through this query value.
    EXPECT_EQ(server.requests()[0].query.queryItemValue("resolution"), "pending");

    server.enqueue("PATCH", api("/sync/conflicts/unknown"), apiError(404, "not_found", "No such conflict"));
    try {
        (void)await(source.resolveConflict(QStringLiteral("unknown"), QStringLiteral("local_wins")));
        FAIL();
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "Failed to resolve conflict");
        const auto cause = test::causeAs<QuorvelinApiException>(error.cause());
        ASSERT_TRUE(cause.has_value());
        EXPECT_EQ(cause->code(), QString("not_found"));
    }

    // A broken answer is wrapped as well: the conflict screens only know this one failure.
    server.enqueue("GET", api("/sync/conflicts"), ok(Json{{"data", {"x"}}}));
    // The list entry is a string where a conflict object is expected.
    EXPECT_THROW(await(source.getUnresolvedConflicts()), NetworkException);
}

class UserStateAndCatalogueTest : public test::RemoteSourceTest {};

// 501 states go out as 500 and 1, and the two answered counts are summed.
TEST_F(UserStateAndCatalogueTest, UserStateUpsertSlicesAndPageMaps) {
    MobileLinkUserStateRemoteSourceImpl source(client);
    server.setHandler([](const RecordedRequest& request) -> std::optional<FakeResponse> {
        return FakeResponse::json(200, Json{{"upserted", request.json()["records"].size()}});
    });
    std::vector<Json> states(501, Json{{"link_id", "l"}, {"is_read", true}, {"version", 1}});
    EXPECT_EQ(await(source.upsertBatch(states, QStringLiteral("w"))), 501);
    EXPECT_EQ(server.requestsTo(api("/link-user-state/batch")).size(), 2);
    EXPECT_EQ(await(source.upsertBatch({}, QString())), 0);

    // The handler from above is still installed, so the queued answer has to win over it. This
    // page lists its entries under "records", not "data".
    server.enqueue("GET", api("/link-user-state"), ok(Json{{"records", {{{"link_id", "l"}, {"is_read", 1},
        {"read_at", "2026-01-01T01:00:00+01:00"}}}}, {"server_time", "2026-01-02T00:00:00Z"}}));
    const RemoteSyncPage<> page = await(source.fetchChangesSinceWithMeta(clock->now(), QString()));
    ASSERT_EQ(page.records.size(), 1u);
    // Shows the normalising of a record: the number 1 becomes true, 01:00 at +01:00 becomes
    // midnight UTC, and the missing version becomes 1.
    EXPECT_EQ(page.records[0].dump(), R"({"link_id":"l","is_read":true,"read_at":"2026-01-01T00:00:00.000Z","version":1})");
    EXPECT_TRUE(page.serverTime.has_value());
}

TEST_F(UserStateAndCatalogueTest, CatalogueEntriesAreTheRecordMaps) {
    MobileCategoryRemoteSourceImpl source(client);
    server.enqueue("GET", api("/global-categories"), ok(Json{{"data", {{{"id", "g"}, {"canonical_key", "work"},
        {"name", " "}, {"translations", {{"de", "Arbeit"}}}}}}}));
    const auto entries = await(source.fetchGlobalCatalogue(QString()));
    ASSERT_EQ(entries.size(), 1u);
    // The name in the answer is a single blank, which counts as no name, so the canonical key
    // takes its place.
    EXPECT_EQ(entries[0]["name"], "work");
    // Not part of the answer: an entry without the flag counts as active.
    EXPECT_EQ(entries[0]["is_active"], true);
    // The empty locale passed above is replaced by "en" before the request is sent.
    EXPECT_EQ(server.requests()[0].query.queryItemValue("locale"), "en");
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// One stored id that cannot name a resource ("", ".", "..") is skipped (and logged); the others are
// still deleted, for links and tags alike, whether the batch call confirms them or the single
// calls have to.
struct BadIdCase {
    const char* name;
    // Selects the tag source and its paths when true, the link source otherwise.
    bool tags;
    bool batchShort; // the batch answer confirms one fewer, so single calls follow
};

class SoftDeleteBadIdTest : public test::RemoteSourceTest, public ::testing::WithParamInterface<BadIdCase> {};

// Six ids go in and three are unusable, so the server sees a, b and c and answers with 3
// requested. With batchShort it confirms 2, and three single deletes follow. Both routes must end
// in the same confirmed list, in input order.
TEST_P(SoftDeleteBadIdTest, SkipsTheBadIdAndDeletesTheRest) {
    const BadIdCase& c = GetParam();
    const QString resource = c.tags ? QStringLiteral("/tags") : QStringLiteral("/links");
    server.setHandler([&](const test::RecordedRequest& request) -> std::optional<test::FakeResponse> {
        if (request.method == "POST") {
            const auto requested = request.json()["ids"].size();
            return test::FakeResponse::json(200, Json{{"requested", requested},
                                                      {"soft_deleted", c.batchShort ? requested - 1 : requested}});
        }
        return test::FakeResponse::json(200, Json::object());
    });
    // Created before the delete call so that the entries written during it are captured.
    test::LogCapture log;
    const QStringList ids{"a", "", "b", "..", "c", "."};
    const QStringList confirmed =
        c.tags ? await(std::make_shared<MobileTagRemoteSource>(client)->softDeleteBatch(ids, QString()))
               : await(std::make_shared<MobileLinkRemoteSourceImpl>(client)->softDeleteBatch(ids, QString()));
    EXPECT_EQ(confirmed, (QStringList{"a", "b", "c"}));
    // The bad ids must already be gone from the batch body, otherwise the requested count would
    // include them.
    EXPECT_EQ(server.requestsTo(test::RemoteSourceTest::api(resource + QStringLiteral("/soft-delete-batch")))[0].json(),
              (Json{{"ids", {"a", "b", "c"}}}));
    // One entry per skipped id. The number is the same when single calls follow, so the fallback
    // must not log the bad ids again.
    EXPECT_EQ(log.withTag(QStringLiteral("SoftDelete")).size(), 3u);
}

// The four cases combine both sources with both routes, so a change to one source's fallback
// cannot hide behind the other.
INSTANTIATE_TEST_SUITE_P(Sources, SoftDeleteBadIdTest,
                         ::testing::Values(BadIdCase{"LinksBatch", false, false}, BadIdCase{"LinksSingles", false, true},
                                           BadIdCase{"TagsBatch", true, false}, BadIdCase{"TagsSingles", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
