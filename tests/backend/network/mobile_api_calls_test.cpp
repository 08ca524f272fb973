// Every operation of the mobile client as the server sees it: method, path, query and body.

#include "mobile_api_test_fixture.h"

#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/mobile_api_json.h"

#include <functional>

namespace qn::test {
namespace {

// Served in both shapes the tests need: as an element of a "data" list, for example for getLinks,
// and as the bare "data" object, for example for moveLink.
const Json kLink = {{"id", "l1"}, {"user_id", "u1"}, {"url", "https://example.org"}};
const Json kTeam = {{"id", "t1"}, {"name", "Team"}, {"role", "owner"}, {"member_count", 1},
                    {"created_at", "2024-01-01T00:00:00Z"}};
// Both versions are empty objects: the resolveConflict row needs a complete record to decode, not
// any particular content in it.
const Json kConflict = {{"id", "c1"},          {"user_id", "u1"},         {"entity_type", "link"},
                        {"entity_id", "l1"},   {"local_version", Json::object()},
                        {"remote_version", Json::object()}, {"resolution", "local_wins"},
                        {"created_at", "2024-01-01T00:00:00Z"}};

// One row of the table: the call to make, the request it must produce, and the answer the server
// gives. The answer has to be one the call can decode, since an exception thrown while reading it
// fails the row just as a wrong request does.
struct CallCase {
    const char* name;
    // Takes the client as an argument because the table is static and outlives every fixture,
    // while each test has its own client. The lambdas drop the result; only the request is
    // compared.
    std::function<QCoro::Task<>(MobileApiClient&)> call;
    // Used twice, with the path: to register the answer at the server and to compare with what
    // arrived.
    QByteArray method;
    QString path;                 // after the server root
    QByteArray query;             // the raw query string as sent
    std::optional<Json> body;     // nullopt: no body at all
    FakeResponse response;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CallCase. It makes a failing row show its name instead of a dump of the object's bytes.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

FakeResponse ok(const Json& body) { return FakeResponse::json(200, body); }


const std::vector<CallCase>& callCases() {
    // Built on the first call and kept for the whole run. The Json constants it copies are defined
    // above in the same file, so they are initialised before anything later in the file can ask
    // for the table.
    static const std::vector<CallCase> cases = {
        {"getLinks", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getLinks(QStringLiteral("w1")); },
         "GET", "/api/v1/mobile/links", "limit=500&locale=de&workspace_id=w1", std::nullopt,
         ok({{"data", Json::array({kLink})}, {"meta", {{"has_more", false}}}})},
        {"getLinksUpdatedAfter",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // An empty workspace leaves workspace_id out of the query altogether. The colons of
             // the timestamp are expected as %3A, and the locale is added although the call does
             // not name one.
             co_await c.getLinksUpdatedAfter(QStringLiteral("2024-01-01T00:00:00.000Z"), QString());
         },
         "GET", "/api/v1/mobile/links", "limit=500&updated_after=2024-01-01T00%3A00%3A00.000Z&locale=de",
         std::nullopt, ok({{"data", Json::array()}})},
        {"getLinkWireRecords",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getLinkWireRecords(QStringLiteral("w1")); }, "GET",
         "/api/v1/mobile/links", "limit=500&locale=de&workspace_id=w1", std::nullopt,
         ok({{"data", Json::array({kLink})}, {"meta", {{"has_more", false}}}})},
        {"getLinkWireRecordsUpdatedAfter",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Must send exactly what getLinksUpdatedAfter sends for the same arguments; the two
             // rows should be changed together.
             co_await c.getLinkWireRecordsUpdatedAfter(QStringLiteral("2024-01-01T00:00:00.000Z"), QString());
         },
         "GET", "/api/v1/mobile/links", "limit=500&updated_after=2024-01-01T00%3A00%3A00.000Z&locale=de",
         std::nullopt, ok({{"data", Json::array()}})},
        {"countLinksUpdatedAfterCapped",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Counting goes through the same list endpoint with the same limit of 500, but
             // without a locale. The plain "T" shows that the timestamp is passed on as given text
             // and not parsed.
             co_await c.countLinksUpdatedAfterCapped(QStringLiteral("T"), QStringLiteral("w1"));
         },
         "GET", "/api/v1/mobile/links", "limit=500&updated_after=T&workspace_id=w1", std::nullopt,
         ok({{"data", Json::array()}})},
        {"getDeletedLinkIds without workspace",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getDeletedLinkIds(QString()); }, "GET",
         "/api/v1/mobile/links", "is_deleted=true", std::nullopt, ok({{"data", {{{"id", "a"}}}}})},
        {"getDeletedLinkIds with workspace",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getDeletedLinkIds(QStringLiteral("w1")); }, "GET",
         "/api/v1/mobile/links", "is_deleted=true&workspace_id=w1", std::nullopt, ok({{"data", Json::array()}})},
        {"getLinkById", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getLinkById(QStringLiteral("l1")); },
         "GET", "/api/v1/mobile/links/l1", "", std::nullopt, ok({{"data", Json::array({kLink})}})},
        {"getLinkStatus", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getLinkStatus(QStringLiteral("l1")); },
         "GET", "/api/v1/mobile/links/l1/status", "", std::nullopt, ok({{"data", {{"id", "l1"}}}})},
        {"batchUpsertLinks without workspace",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The list of records travels wrapped in an object under "records", even when it
             // holds just one. With an empty workspace there is no query at all.
             co_await c.batchUpsertLinks({Json{{"id", "x"}}}, QString());
         },
         "POST", "/api/v1/mobile/links/batch", "", Json{{"records", {{{"id", "x"}}}}}, ok({{"upserted", 1}})},
        {"batchUpsertLinks with workspace",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The workspace goes into the query while the records stay in the body, in the order
             // given: x before y.
             co_await c.batchUpsertLinks({Json{{"id", "x"}}, Json{{"id", "y"}}}, QStringLiteral("w1"));
         },
         "POST", "/api/v1/mobile/links/batch", "workspace_id=w1", Json{{"records", {{{"id", "x"}}, {{"id", "y"}}}}},
         ok({{"upserted", 2}})},
        {"softDeleteLink", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.softDeleteLink(QStringLiteral("l1")); },
         "DELETE", "/api/v1/mobile/links/l1", "", std::nullopt, FakeResponse::empty(204)},
        {"batchSoftDeleteLinks",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Deleting a batch is a POST with the ids in the body, unlike softDeleteLink, which
             // is a DELETE naming its one link in the path.
             co_await c.batchSoftDeleteLinks({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("w1"));
         },
         "POST", "/api/v1/mobile/links/soft-delete-batch", "workspace_id=w1", Json{{"ids", {"a", "b"}}},
         ok({{"requested", 2}, {"soft_deleted", 2}})},
        {"copyLink",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The target workspace belongs in the body here, not in the query. The nullptr leaves
             // no key behind. The answer holds the link inside a list, whereas the moveLink row
             // gets it as a bare object, so both shapes are read once.
             co_await c.copyLink(QStringLiteral("l1"), nullptr, true, QStringLiteral("w2"));
         },
         "POST", "/api/v1/mobile/links/l1/copy", "",
         Json{{"target_workspace_id", "w2"}, {"preserve_private", true}}, ok({{"data", Json::array({kLink})}})},
        {"moveLink",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // A false flag must still be written out; the expected body would not match if
             // preserve_private were dropped.
             co_await c.moveLink(QStringLiteral("l1"), nullptr, false, QStringLiteral("w2"));
         },
         "POST", "/api/v1/mobile/links/l1/move", "",
         Json{{"target_workspace_id", "w2"}, {"preserve_private", false}}, ok({{"data", kLink}})},
        {"postLinkTranslation",
         [](MobileApiClient& c) -> QCoro::Task<> {
             co_await c.postLinkTranslation(QStringLiteral("l1"), QStringLiteral("fr"));
         },
         "POST", "/api/v1/mobile/links/l1/translation", "", Json{{"locale", "fr"}}, ok({{"locale", "fr"}})},
        {"postLinkLanguage",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The key is content_language, not the locale used for a translation. An answer with
             // status 200 and no body has to be accepted.
             co_await c.postLinkLanguage(QStringLiteral("l1"), QStringLiteral("de"));
         },
         "POST", "/api/v1/mobile/links/l1/language", "", Json{{"content_language", "de"}}, FakeResponse::empty(200)},
        {"postLinkSpeech",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // As with copying, the nullptr argument adds nothing to the body; only locale and
             // source are sent.
             co_await c.postLinkSpeech(QStringLiteral("l1"), nullptr, QStringLiteral("en"), QStringLiteral("summary"));
         },
         "POST", "/api/v1/mobile/links/l1/speech", "", Json{{"locale", "en"}, {"source", "summary"}},
         ok({{"signed_url", "https://cdn/a.mp3"}})},
        {"getTags", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getTags(QStringLiteral("w1")); }, "GET",
         "/api/v1/mobile/tags", "limit=500&workspace_id=w1", std::nullopt, ok({{"data", Json::array()}})},
        {"getTagsUpdatedAfter",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getTagsUpdatedAfter(QStringLiteral("T"), QString()); },
         "GET", "/api/v1/mobile/tags", "limit=500&updated_after=T", std::nullopt, ok({{"data", Json::array()}})},
        {"getDeletedTagIds",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getDeletedTagIds(QStringLiteral("w1")); }, "GET",
         "/api/v1/mobile/tags", "is_deleted=true&workspace_id=w1", std::nullopt, ok({{"data", Json::array()}})},
        {"batchUpsertTags",
         [](MobileApiClient& c) -> QCoro::Task<> {
             co_await c.batchUpsertTags({Json{{"id", "t"}}}, QStringLiteral("w1"));
         },
         "POST", "/api/v1/mobile/tags/batch", "workspace_id=w1", Json{{"records", {{{"id", "t"}}}}},
         ok({{"upserted", 1}})},
        {"softDeleteTag", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.softDeleteTag(QStringLiteral("t1")); },
         "DELETE", "/api/v1/mobile/tags/t1", "", std::nullopt, FakeResponse::empty(200)},
        {"batchSoftDeleteTags",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // A single id is still sent as a list, ["t1"], and the empty workspace again means no
             // query.
             co_await c.batchSoftDeleteTags({QStringLiteral("t1")}, QString());
         },
         "POST", "/api/v1/mobile/tags/soft-delete-batch", "", Json{{"ids", {"t1"}}}, ok({{"requested", 1}})},
        {"getGlobalCategories with empty locale",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getGlobalCategories(QString()); }, "GET",
         "/api/v1/mobile/global-categories", "locale=en", std::nullopt, ok({{"data", Json::array()}})},
        {"getGlobalCategories with a locale",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getGlobalCategories(QStringLiteral("zh-hant")); },
         "GET", "/api/v1/mobile/global-categories", "locale=zh-hant", std::nullopt, ok({{"data", Json::array()}})},
        {"getLinkUserStateUpdatedAfter",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // This endpoint gets no limit, unlike the link and tag lists, and its answer keeps
             // the rows under "records" instead of "data".
             co_await c.getLinkUserStateUpdatedAfter(QStringLiteral("T"), QStringLiteral("w1"));
         },
         "GET", "/api/v1/mobile/link-user-state", "updated_after=T&workspace_id=w1", std::nullopt,
         ok({{"records", Json::array()}})},
        {"batchUpsertLinkUserState",
         [](MobileApiClient& c) -> QCoro::Task<> {
             co_await c.batchUpsertLinkUserState({Json{{"link_id", "l1"}}}, QStringLiteral("w1"));
         },
         "POST", "/api/v1/mobile/link-user-state/batch", "workspace_id=w1", Json{{"records", {{{"link_id", "l1"}}}}},
         ok({{"upserted", 1}})},
        {"getSyncDelta with empty workspace",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The time is given at an offset of 7200 seconds, so 03:04:05 local has to be sent as
             // 01:04:05 UTC, with milliseconds and a Z. Unlike the list calls, this one keeps an
             // empty workspace in the query as "workspace_id=", and puts it first.
             co_await c.getSyncDelta(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 7200), QString());
         },
         "GET", "/api/v1/mobile/sync/delta", "workspace_id=&updated_after=2024-01-02T01%3A04%3A05.000Z&locale=de",
         std::nullopt, ok(Json::object())},
        {"getUnresolvedConflicts", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getUnresolvedConflicts(); },
         "GET", "/api/v1/mobile/sync/conflicts", "resolution=pending", std::nullopt, ok({{"data", Json::array()}})},
        {"resolveConflict",
         [](MobileApiClient& c) -> QCoro::Task<> {
             co_await c.resolveConflict(QStringLiteral("c1"), QStringLiteral("local_wins"));
         },
         "PATCH", "/api/v1/mobile/sync/conflicts/c1", "", Json{{"resolution", "local_wins"}}, ok({{"data", kConflict}})},
        {"postSyncLog",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Six arguments give seven keys. Both device_id and sync_id must be present as JSON
             // null, not left out; the device is still identified by the header that is checked
             // for every row.
             co_await c.postSyncLog(std::nullopt, Json{{"n", 1}}, QStringLiteral("sync_start"), true,
                                    QStringLiteral("info"), QStringLiteral("u1"));
         },
         "POST", "/api/v1/mobile/sync/log", "",
         Json{{"user_id", "u1"}, {"device_id", nullptr}, {"sync_id", nullptr}, {"event_type", "sync_start"},
              {"event_data", {{"n", 1}}}, {"severity", "info"}, {"is_debug", true}},
         FakeResponse::empty(201)},
        {"getMediaSignedUrl keeps the slashes of the stored path",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getMediaSignedUrl(QStringLiteral("u1/pic 1.jpg")); },
         "GET", "/api/v1/mobile/media/u1/pic 1.jpg", "", std::nullopt, ok({{"data", {{"signed_url", "https://x"}}}})},
        {"upsertDevice",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.upsertDevice(Json{{"id", "d1"}, {"platform", "windows"}}); },
         "POST", "/api/v1/mobile/devices", "", Json{{"id", "d1"}, {"platform", "windows"}},
         ok({{"data", {{"id", "d1"}}}})},
        {"getDevices", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getDevices(); }, "GET",
         "/api/v1/mobile/devices", "", std::nullopt, ok({{"data", Json::array()}})},
        {"postDevicesResolve with only the platform",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Empty strings count as not given: neither existing_device_id nor device_name may
             // appear in the body. The path lies outside the /mobile part that most other rows
             // share.
             co_await c.postDevicesResolve(QString(), QString(), QStringLiteral("windows"));
         },
         "POST", "/api/v1/devices/resolve", "", Json{{"platform", "windows"}},
         ok({{"device_id", "d9"}, {"platform", "windows"}})},
        {"postDevicesResolve with absent id and name",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Absent values must lead to the same body as the empty strings in the row before.
             co_await c.postDevicesResolve(std::nullopt, std::nullopt, QStringLiteral("windows"));
         },
         "POST", "/api/v1/devices/resolve", "", Json{{"platform", "windows"}},
         ok({{"device_id", "d9"}, {"platform", "windows"}})},
        {"postDevicesResolve with id and name",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The name comes first and the id second: "PC" ends up in device_name and "d0" in
             // existing_device_id. Both are strings, so swapping them would compile and only this
             // comparison would show it.
             co_await c.postDevicesResolve(QStringLiteral("PC"), QStringLiteral("d0"), QStringLiteral("windows"));
         },
         "POST", "/api/v1/devices/resolve", "",
         Json{{"platform", "windows"}, {"existing_device_id", "d0"}, {"device_name", "PC"}},
         ok({{"device_id", "d0"}, {"platform", "windows"}})},
        {"postPairingVerify",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The code is the first argument and the session the second, the reverse of the order
             // in the expected body. Both are strings here too, so the compiler would not notice a
             // swap.
             co_await c.postPairingVerify(QStringLiteral("123456789"), QStringLiteral("s1"));
         },
         "POST", "/api/v1/mobile/pairing/verify", "", Json{{"pairing_session_id", "s1"}, {"code", "123456789"}},
         FakeResponse::empty(200)},
        {"listTeams", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.listTeams(); }, "GET",
         "/api/v1/mobile/teams", "", std::nullopt, ok({{"data", Json::array({kTeam})}})},
        {"createTeam", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.createTeam(QStringLiteral("Team")); },
         "POST", "/api/v1/mobile/teams", "", Json{{"name", "Team"}}, ok({{"data", kTeam}})},
        {"deleteTeam", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.deleteTeam(QStringLiteral("t1")); },
         "DELETE", "/api/v1/mobile/teams/t1", "", std::nullopt, FakeResponse::empty(204)},
        {"dissolveTeam sends no body",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.dissolveTeam(QStringLiteral("t1")); }, "POST",
         "/api/v1/mobile/teams/t1/dissolve", "", std::nullopt, ok({{"status", "running"}, {"done", 1}, {"total", 3}})},
        {"listTeamMembers",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.listTeamMembers(QStringLiteral("t1")); }, "GET",
         "/api/v1/mobile/teams/t1/members", "", std::nullopt, ok({{"data", Json::array()}})},
        {"removeTeamMember",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Both ids become path segments, the team before the member, and the DELETE has no
             // body.
             co_await c.removeTeamMember(QStringLiteral("t1"), QStringLiteral("u2"));
         },
         "DELETE", "/api/v1/mobile/teams/t1/members/u2", "", std::nullopt, FakeResponse::empty(204)},
        {"listTeamInvites",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.listTeamInvites(QStringLiteral("t1")); }, "GET",
         "/api/v1/mobile/teams/t1/invites", "", std::nullopt, ok({{"data", Json::array()}})},
        {"createTeamInvite with empty role",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.createTeamInvite(QStringLiteral("t1"), QString()); },
         "POST", "/api/v1/mobile/teams/t1/invites", "", Json{{"role", ""}},
         ok({{"token", "tok"}, {"deep_link", "q://i"}, {"qr_payload", "q"}, {"invite_id", "i1"}})},
        {"previewInvite", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.previewInvite(QStringLiteral("tok")); },
         "GET", "/api/v1/mobile/invites/tok", "", std::nullopt, ok({{"team_name", "Team"}})},
        {"acceptInvite sends no body",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.acceptInvite(QStringLiteral("tok")); }, "POST",
         "/api/v1/mobile/invites/tok/accept", "", std::nullopt, ok({{"workspace_id", "t1"}})},
        {"createMergeTicket",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.createMergeTicket(QStringLiteral("google")); }, "POST",
         "/api/v1/mobile/account-link/tickets", "", Json{{"provider", "google"}}, ok({{"ticket_id", "tk1"}})},
        {"cancelMergeTicket",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.cancelMergeTicket(QStringLiteral("tk1")); }, "DELETE",
         "/api/v1/mobile/account-link/tickets/tk1", "", std::nullopt, FakeResponse::empty(204)},
        {"executeMergeTicket sends no body",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.executeMergeTicket(QStringLiteral("tk1")); }, "POST",
         "/api/v1/mobile/account-link/tickets/tk1/execute", "", std::nullopt, ok({{"status", "running"}})},
        {"getSettings", [](MobileApiClient& c) -> QCoro::Task<> { co_await c.getSettings(); }, "GET",
         "/api/v1/mobile/settings", "", std::nullopt, ok({{"data", {{"theme", "dark"}}}})},
        {"upsertSettings",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.upsertSettings(Json{{"theme", "dark"}}); }, "PUT",
         "/api/v1/mobile/settings", "", Json{{"theme", "dark"}}, ok({{"data", {{"theme", "dark"}}}})},
        {"updateProfile",
         [](MobileApiClient& c) -> QCoro::Task<> { co_await c.updateProfile(Json{{"display_name", "Ann"}}); }, "PATCH",
         "/api/v1/mobile/profile", "", Json{{"display_name", "Ann"}}, ok({{"data", {{"id", "p"}, {"user_id", "u1"}}}})},
        {"postLinksImport with only the flag",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // Each nullopt removes its key entirely, while the flag is sent even when it is
             // false.
             co_await c.postLinksImport(std::nullopt, false, std::nullopt, std::nullopt);
         },
         "POST", "/api/v1/mobile/links/import", "", Json{{"process_private", false}}, ok({{"imported", 0}})},
        {"postLinksImport with everything",
         [](MobileApiClient& c) -> QCoro::Task<> {
             // The last argument is an empty string, not nullopt, so workspace_id is sent as "".
             // Here only nullopt omits a key, in contrast to postDevicesResolve, which drops empty
             // strings as well.
             co_await c.postLinksImport(Json{{"links", Json::array()}}, true, QStringLiteral("https://s"), QString());
         },
         "POST", "/api/v1/mobile/links/import", "",
         Json{{"workspace_id", ""}, {"export", {{"links", Json::array()}}}, {"source_url", "https://s"},
              {"process_private", true}},
         ok({{"imported", 1}})},
    };
    return cases;
}

// The shared fixture supplies the server, the client and drive; WithParamInterface adds only
// GetParam, so the same fixture also serves the plain TEST_F tests below.
class MobileApiCallTest : public MobileApiTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(MobileApiCallTest, SendsMethodPathQueryAndBodyWithHeaders) {
    const CallCase& c = GetParam();
    // The answer has to be queued before the call is driven, because the call needs it to finish.
    // It is registered by method and path alone; the query is compared afterwards.
    server.enqueue(c.method, c.path, c.response);

    drive(c.call(*client));

    // An ASSERT, because first() on an empty list is undefined. Exactly one request also means
    // that no further page was fetched and nothing was repeated.
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest& r = server.requests().first();
    EXPECT_EQ(r.method, c.method);
    // This path is the decoded one, which is why the media row can expect a plain space in "pic
    // 1.jpg". Escaping is covered by the path value tests below, which compare rawPath.
    EXPECT_EQ(r.path, c.path);
    // Without a question mark indexOf gives -1 and the query counts as empty. For
    // "/api/v1/mobile/tags?limit=500" it gives 19, and the text from 20 on is compared. Raw bytes
    // are used so that parameter order and percent-encoding matter too.
    const qsizetype q = r.rawPath.indexOf('?');
    EXPECT_EQ(q < 0 ? QByteArray() : r.rawPath.mid(q + 1), c.query);
    if (c.body) {
        // Both sides are compared as parsed JSON, so the spacing of the text sent is irrelevant.
        EXPECT_EQ(r.json(), *c.body);
    } else {
        // Even "{}" or "null" would fail here: a row without a body demands zero bytes. The bytes
        // received are printed to show what was sent instead.
        EXPECT_TRUE(r.body.isEmpty()) << r.body.toStdString();
    }
    EXPECT_EQ(r.header("authorization"), "Bearer secret-access-token");
    EXPECT_EQ(r.header("x-quorvelin-device-id"), "device-1");
    // Expected on every row, also on the GET and DELETE requests that carry no body.
    EXPECT_EQ(r.header("content-type"), "application/json");
}

INSTANTIATE_TEST_SUITE_P(AllCalls, MobileApiCallTest, ::testing::ValuesIn(callCases()),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "getTags x" would become "getTags_x". Two rows must not
                             // turn into the same name, as duplicates are rejected when the tests
                             // are registered.
                             std::string name;
                             for (const char ch : std::string(info.param.name)) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative values, and char may be signed.
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// ---- Results and their edge cases ----

using MobileApiResultTest = MobileApiTest;

TEST_F(MobileApiResultTest, LinkByIdWithEmptyDataIsNotFound) {
    server.enqueue("GET", mobilePath("/links/l1"), FakeResponse::json(200, {{"data", Json::array()}}));
    try {
        drive(client->getLinkById(QStringLiteral("l1")));
        FAIL() << "expected MobileApiNotFoundException";
    } catch (const MobileApiNotFoundException& e) {
        // The server answered 200; the 404 comes from the client, which treats an empty list as a
        // missing link.
        EXPECT_EQ(e.statusCode(), 404);
        EXPECT_EQ(e.message(), QStringLiteral("Resource not found"));
    }
}

TEST_F(MobileApiResultTest, LinkByIdWithObjectDataFailsAsDecodeError) {
    // Only a list is accepted here. The link itself is complete, so it is the missing list around
    // it that causes the error, not a field.
    server.enqueue("GET", mobilePath("/links/l1"), FakeResponse::json(200, {{"data", kLink}}));
    EXPECT_THROW(drive(client->getLinkById(QStringLiteral("l1"))), JsonDecodeError);
}

TEST_F(MobileApiResultTest, LinkStatusWithoutDataIsNotFound) {
    // An object without any "data" key is enough to count as not found; it is not a decode error.
    server.enqueue("GET", mobilePath("/links/l1/status"), FakeResponse::json(200, Json::object()));
    EXPECT_THROW(drive(client->getLinkStatus(QStringLiteral("l1"))), MobileApiNotFoundException);
}

TEST_F(MobileApiResultTest, CopyWithNeitherListNorObjectIsNotFound) {
    // The empty list has no first element to take and is no object either, so there is no link to
    // return.
    server.enqueue("POST", mobilePath("/links/l1/copy"), FakeResponse::json(200, {{"data", Json::array()}}));
    EXPECT_THROW(drive(client->copyLink(QStringLiteral("l1"), nullptr, false, QStringLiteral("w"))),
                 MobileApiNotFoundException);
}

TEST_F(MobileApiResultTest, CopyWhoseFirstListElementIsNoRecordFailsAsDecodeError) {
    // The list is not empty, so this is not a missing link: its first element is the string "l1"
    // where an object is needed, and that is reported as malformed data.
    server.enqueue("POST", mobilePath("/links/l1/copy"), FakeResponse::json(200, {{"data", {"l1"}}}));
    EXPECT_THROW(drive(client->copyLink(QStringLiteral("l1"), nullptr, false, QStringLiteral("w"))), JsonDecodeError);
}

TEST_F(MobileApiResultTest, EmptyResolveBodyNamesTheFullAddress) {
    server.enqueue("POST", QStringLiteral("/api/v1/devices/resolve"), FakeResponse::empty(201));
    try {
        drive(client->postDevicesResolve(std::nullopt, std::nullopt, QStringLiteral("windows")));
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        // The message has the whole URL, server included, while the getDevices test below expects
        // only the path after the mobile root.
        EXPECT_EQ(e.message(),
                  QStringLiteral("Empty response body from ") + server.url(QStringLiteral("/api/v1/devices/resolve")));
        // The status is the one the server really sent, even though 201 by itself is a success.
        EXPECT_EQ(e.statusCode(), 201);
    }
}

TEST_F(MobileApiResultTest, EmptyBodyWhereOneIsNeededNamesThePath) {
    server.enqueue("GET", mobilePath("/devices"), FakeResponse::empty(200));
    try {
        drive(client->getDevices());
        FAIL() << "expected QuorvelinApiException";
    } catch (const QuorvelinApiException& e) {
        // The path appears as "/devices", without the /api/v1/mobile prefix that the server sees.
        EXPECT_EQ(e.message(), QStringLiteral("Empty response body from /devices"));
        EXPECT_EQ(e.statusCode(), 200);
    }
}

TEST_F(MobileApiResultTest, SettingsDataThatIsNotAnObjectFailsAsDecodeError) {
    server.enqueue("GET", mobilePath("/settings"), FakeResponse::json(200, {{"data", Json::array()}}));
    EXPECT_THROW(drive(client->getSettings()), JsonDecodeError);
}

TEST_F(MobileApiResultTest, UploadSendsTheFormFieldsInOrderAndIsNeverRetried) {
    // A 503 is the kind of temporary failure a client might try again, which makes it a fitting
    // answer to show that an upload is sent once only.
    server.enqueue("POST", mobilePath("/media/upload"), FakeResponse::json(503, Json::object()));
    EXPECT_THROW(drive(client->uploadMedia(QByteArray("PNGDATA"), QStringLiteral("a.png"), QStringLiteral("l1"),
                                           QString())),
                 QuorvelinApiException);
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest& r = server.requests().first();
    // Only the start is compared, since the test does not know which boundary will follow.
    EXPECT_TRUE(r.header("content-type").startsWith("multipart/form-data; boundary="));
    const QByteArray body = r.body;
    const qsizetype link = body.indexOf("name=\"link_id\"");
    const qsizetype name = body.indexOf("name=\"filename\"");
    const qsizetype file = body.indexOf("name=\"file\"; filename=\"a.png\"");
    // indexOf gives -1 for a missing part. With link at 0 or more and each later position greater
    // than the one before, none of the three can be missing, so this single check covers both
    // presence and order.
    EXPECT_TRUE(link >= 0 && name > link && file > name) << body.toStdString();
    EXPECT_TRUE(body.contains("PNGDATA"));
    // The empty workspace must drop the whole form part, not send it with an empty value.
    EXPECT_FALSE(body.contains("workspace_id"));
    // Together with the request count this shows that no wait before a second attempt was even
    // begun.
    EXPECT_TRUE(retryWaits().empty());
}

TEST_F(MobileApiResultTest, UploadReadsTheMediaRecordAndSendsTheWorkspace) {
    server.enqueue("POST", mobilePath("/media/upload"),
                   FakeResponse::json(200, {{"data",
                                             {{"path", "w1/a.png"},
                                              {"size_bytes", 7},
                                              {"mime_type", "image/png"},
                                              {"created_at", "2024-01-01T00:00:00Z"}}}}));
    const MobileMediaRecord record = drive(
        client->uploadMedia(QByteArray("PNGDATA"), QStringLiteral("a.png"), QStringLiteral("l1"), QStringLiteral("w1")));
    // The path comes from the answer, "w1/a.png", and not from the file name "a.png" that was
    // sent.
    EXPECT_EQ(record.path, QStringLiteral("w1/a.png"));
    EXPECT_TRUE(server.requests().first().body.contains("name=\"workspace_id\""));
}

// ---- Path values from outside ----

struct PathValueCase {
    const char* name;
    QString value;
    QByteArray rawPath;   // as sent; empty: refused before sending
};

void PrintTo(const PathValueCase& c, std::ostream* os) { *os << c.name; }

class MobileApiPathValueTest : public MobileApiTest, public ::testing::WithParamInterface<PathValueCase> {};

TEST_P(MobileApiPathValueTest, EncodesEachSegmentAndRefusesDotSegments) {
    const PathValueCase& c = GetParam();
    // A handler that answers whatever the path is takes the place of a queued answer, so a wrongly
    // encoded path shows up in the rawPath comparison instead of as an unanswered request.
    server.setHandler([](const RecordedRequest&) { return FakeResponse::json(200, {{"team_name", "T"}}); });
    if (c.rawPath.isEmpty()) {
        EXPECT_THROW(drive(client->previewInvite(c.value)), ValidationException);
        // The count of zero proves that the value was refused before anything was sent, not after
        // an answer came back.
        EXPECT_EQ(server.requestCount(), 0);
        return;
    }
    drive(client->previewInvite(c.value));
    ASSERT_EQ(server.requestCount(), 1);
    // The raw path is needed because decoding would turn %2F back into a slash and hide the
    // difference. "../../teams" must stay one segment, "..%2F..%2Fteams"; it is not refused, since
    // the value as a whole is neither "." nor "..".
    EXPECT_EQ(server.requests().first().rawPath, c.rawPath);
}

// Percent-encoding leaves dots as they are, so "." and ".." would remain dot segments that URL
// handling may resolve to another path, and an empty value would leave no segment at all. That is
// why these three are refused instead of encoded.
INSTANTIATE_TEST_SUITE_P(Values, MobileApiPathValueTest,
                         ::testing::Values(PathValueCase{"plain", "abc-123", "/api/v1/mobile/invites/abc-123"},
                                           PathValueCase{"slash", "../../teams", "/api/v1/mobile/invites/..%2F..%2Fteams"},
                                           PathValueCase{"query", "a?x=1#f", "/api/v1/mobile/invites/a%3Fx%3D1%23f"},
                                           PathValueCase{"dotdot", "..", ""}, PathValueCase{"dot", ".", ""},
                                           PathValueCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MobileApiResultTest, MediaPathWithEmptyOrDotSegmentIsRefused) {
    // Unlike an invite token, a media path keeps its slashes, so the rule applies to each segment
    // between them: here the second is "..", and in the next line it is empty.
    EXPECT_THROW(drive(client->getMediaSignedUrl(QStringLiteral("u1/../other/a.jpg"))), ValidationException);
    EXPECT_THROW(drive(client->getMediaSignedUrl(QStringLiteral("u1//a.jpg"))), ValidationException);
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
} // namespace qn::test
