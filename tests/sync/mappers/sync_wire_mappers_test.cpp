// The sync wire records of links, tags, devices and read state, both ways.

#include "sync/mappers/sync_wire_mappers.h"
#include "core/utils/record_version.h"
#include "sync/remote_fk_sanitizer.h"

#include <gtest/gtest.h>

#include <limits>

namespace qn {
namespace {

// The read state case whose workspace is the user's own id spells "user-1" out as a literal, so
// changing this value alone would turn that case into a team link and fail it.
const QString kUserId = QStringLiteral("user-1");
const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

// Base row that the link tests alter one field at a time. It leaves the workspace, category,
// language, AI outputs and read time unset, so a test that needs one of them has to set it first.
LinkEntry linkRow() {
    LinkEntry row;
    row.id = QStringLiteral("l1");
    row.userId = kUserId;
    row.url = QStringLiteral("https://example.com/a");
    row.title = QStringLiteral("A");
    row.sourceType = QStringLiteral("manual");
    // A finished state matters here: the AI outputs are unset, and only a finished state has them
    // written as null. With "pending" the key list test would miss description, content_summary,
    // ai_tags, content_format and content_access.
    row.aiProcessingState = QStringLiteral("completed");
    row.version = 3;
    row.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    row.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
    return row;
}

// Returns the keys in the object's own iteration order. The lists it is compared with are not
// alphabetical, so these tests pin the order in which the mappers insert keys as well as the set
// of keys.
QStringList keysOf(const Json& o) {
    QStringList keys;
    for (auto it = o.begin(); it != o.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    return keys;
}

TEST(LinkEntryToRemote, WritesTheWireKeysInOrder) {
    LinkEntry row = linkRow();
    row.workspaceId = QStringLiteral("ws-team");
    row.categoryId = QStringLiteral("c1");
    // Needed for the full list below, because an empty language drops its key. Other unset fields,
    // such as deleted_at, are expected as keys even though this row holds no value for them.
    row.contentLanguage = QStringLiteral("de");
    const Json o = LinkEntryToRemote::toRemoteMap(row);
    EXPECT_EQ(keysOf(o), (QStringList{"id", "user_id", "workspace_id", "url", "title", "description", "content_summary",
                                      "category_id", "source_type", "remote_media_path", "ai_tags", "is_favorite",
                                      "is_private", "is_deleted", "deleted_at", "version", "created_at", "updated_at",
                                      "raw_information", "content_hash", "content_language", "last_health_check_at",
                                      "http_status_code", "content_format", "content_access",
                                      "created_by_device_id"}));
    EXPECT_EQ(o["updated_at"], "2026-01-01T10:00:00.000Z");
    EXPECT_EQ(o["version"], 3);
}

// One processing state and whether a value not held here still gets its key. The flag serves both
// tests of the suite: category_id in the first, the five AI outputs in the second.
struct CategoryKeyCase {
    const char* state;
    bool keyPresent;
};

class LinkCategoryKeyTest : public ::testing::TestWithParam<CategoryKeyCase> {};

TEST_P(LinkCategoryKeyTest, NoCategoryIsSentAsNullOnlyOnceProcessingFinished) {
    LinkEntry row = linkRow();
    row.aiProcessingState = QString::fromLatin1(GetParam().state);
    const Json o = LinkEntryToRemote::toRemoteMap(row);
    EXPECT_EQ(o.contains("category_id"), GetParam().keyPresent);
    // The value is looked at only when the key is there, since indexing a const object by a
    // missing key is not allowed. Absent and null are different answers: null states that there is
    // no value, absence says nothing about it.
    if (GetParam().keyPresent) {
        EXPECT_TRUE(o["category_id"].is_null());
    }
}

// The other AI outputs the server fills follow the category's rule; a value held here always goes,
// and the processing keys never do.
TEST_P(LinkCategoryKeyTest, EveryAiOutputNotHeldStaysOutWhileProcessingIsUnfinished) {
    LinkEntry row = linkRow();
    row.aiProcessingState = QString::fromLatin1(GetParam().state);
    for (const char* key : {"description", "content_summary", "ai_tags", "content_format", "content_access"}) {
        const Json o = LinkEntryToRemote::toRemoteMap(row);
        EXPECT_EQ(o.contains(key), GetParam().keyPresent) << key;
        if (GetParam().keyPresent) {
            EXPECT_TRUE(o[key].is_null()) << key;
        }
    }
    // From here each output is held locally, so the expectations no longer depend on the
    // parameter: even a "pending" row has to send all five.
    row.description = QStringLiteral("d");
    row.contentSummary = QStringLiteral("s");
    row.aiTags = QStringLiteral("t");
    row.contentFormat = QStringLiteral("plain");
    row.contentAccess = QStringLiteral("open");
    // Set so that the missing ai_model_used below shows the key is withheld, not merely left out
    // for want of a value.
    row.aiModelUsed = QStringLiteral("m");
    const Json o = LinkEntryToRemote::toRemoteMap(row);
    EXPECT_EQ(o["description"], "d");
    EXPECT_EQ(o["content_summary"], "s");
    EXPECT_EQ(o["ai_tags"], "t");
    EXPECT_EQ(o["content_format"], "plain");
    EXPECT_EQ(o["content_access"], "open");
    EXPECT_FALSE(o.contains("ai_model_used"));
    EXPECT_FALSE(o.contains("ai_processing_state"));
}

// " PROCESSING " shows that the state is trimmed and compared without regard to case. "failed"
// counts as unfinished and holds the keys back, while "partial" and "none" count as finished and
// send null.
INSTANTIATE_TEST_SUITE_P(Cases, LinkCategoryKeyTest,
                         ::testing::Values(CategoryKeyCase{"pending", false}, CategoryKeyCase{" PROCESSING ", false},
                                           CategoryKeyCase{"pending_reprocess", false},
                                           CategoryKeyCase{"completed", true}, CategoryKeyCase{"failed", false},
                                           CategoryKeyCase{"partial", true}, CategoryKeyCase{"none", true}));

struct ReadStateCase {
    const char* name;
    std::optional<QString> workspaceId;
    bool read;
    bool readAtSet;
    bool carriesIsRead;
    bool carriesReadAt;
};

class LinkReadStateBoundaryTest : public ::testing::TestWithParam<ReadStateCase> {};

TEST_P(LinkReadStateBoundaryTest, OnlyPersonalLinksCarryTheReadState) {
    const ReadStateCase& c = GetParam();
    LinkEntry row = linkRow();
    row.workspaceId = c.workspaceId;
    row.isRead = c.read;
    if (c.readAtSet) {
        row.readAt = kNow;
    }
    const Json o = LinkEntryToRemote::toRemoteMap(row);
    // A pushed record never carries the read state: it may be one pulled from the server, and the
    // user's own toggles go through the read-state exchange with their own times.
    EXPECT_FALSE(o.contains("is_read"));
    EXPECT_FALSE(o.contains("read_at"));
    // Personal or team is decided from the workspace alone: none, an empty one or the user's own
    // id is personal, and "ws-team" is a team. The row's read flag and time play no part in it.
    EXPECT_EQ(isTeamWorkspaceLink(c.workspaceId, kUserId), !c.carriesIsRead);
}

// The empty workspace is an optional that holds empty text, which is not the same as nullopt. Both
// have to come out as personal.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkReadStateBoundaryTest,
    ::testing::Values(ReadStateCase{"NoWorkspace", std::nullopt, true, true, true, true},
                      ReadStateCase{"EmptyWorkspace", QString(""), false, false, true, false},
                      ReadStateCase{"UserIdAsWorkspace", QStringLiteral("user-1"), true, false, true, false},
                      ReadStateCase{"TeamWorkspace", QStringLiteral("ws-team"), true, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The row is in a finished state, so the processing rule is not what drops the key. An empty
// language is omitted outright, where an empty category would be sent as null.
TEST(LinkEntryToRemote, EmptyContentLanguageIsLeftOut) {
    LinkEntry row = linkRow();
    row.contentLanguage = QString();
    EXPECT_FALSE(LinkEntryToRemote::toRemoteMap(row).contains("content_language"));
}

// Title and url are Json rather than text because the fallback has to cope with null and with
// numbers, as the cases below show.
struct TitleCase {
    const char* name;
    Json title;
    Json url;
    const char* expected;
};

class SyncLinkTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(SyncLinkTitleTest, Fallback) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(syncLinkTitleFallback(&c.title, &c.url),
              QString::fromUtf8(c.expected));
}

// The order is trimmed title, then the url's host, then "Untitled". "example.org/x" has no scheme,
// so it yields no host and ends at "Untitled"; the number 42 is taken as the text "42".
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncLinkTitleTest,
    ::testing::Values(TitleCase{"Trimmed", Json("  Hello "), Json(nullptr), "Hello"},
                      TitleCase{"BlankTitleTakesHost", Json("  "), Json("https://news.example.org/x"), "news.example.org"},
                      TitleCase{"NoSchemeNoHost", Json(nullptr), Json("example.org/x"), "Untitled"},
                      TitleCase{"NoUrl", Json(nullptr), Json(nullptr), "Untitled"},
                      TitleCase{"NumberTitle", Json(42), Json(nullptr), "42"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncLinkMapper, ReadsLenientValuesAndStampsSyncedAt) {
    // Nearly every value has an awkward type or form. The number 42 becomes the id "42", the text
    // "7" the version 7, and 1000 is read as milliseconds, one second after the epoch. Source type
    // and processing state are missing, to exercise their defaults.
    const Json record{{"id", 42},
                      {"user_id", "user-1"},
                      {"title", ""},
                      {"url", "https://host.example/p"},
                      {"version", "7"},
                      {"is_favorite", "TRUE"},
                      {"is_private", "yes"},
                      {"created_at", 1000},
                      {"updated_at", "not a date"},
                      {"ai_tags", Json::array({"a", "b"})},
                      {"http_status_code", "404"}};
    const LinksCompanion c = SyncLinkMapper::toLinksCompanion(record, kNow);
    EXPECT_EQ(c.id.value(), QStringLiteral("42"));
    EXPECT_EQ(c.title.value(), QStringLiteral("host.example"));
    EXPECT_EQ(c.version.value(), 7);
    EXPECT_TRUE(c.isFavorite.value());
    // Only some texts count as true: "TRUE" does, in capitals, but "yes" reads as false.
    EXPECT_FALSE(c.isPrivate.value());
    EXPECT_EQ(c.createdAt.value(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    // An unreadable time becomes the epoch instead of failing the record, which makes it older
    // than any real edit.
    EXPECT_EQ(c.updatedAt.value(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_FALSE(c.aiTags.value().has_value());
    EXPECT_EQ(c.httpStatusCode.value(), 404);
    EXPECT_EQ(c.sourceType.value(), QStringLiteral("manual"));
    EXPECT_EQ(c.aiProcessingState.value(), QStringLiteral("none"));
    EXPECT_EQ(c.syncedAt.value(), kNow);
    // Local-only columns and the read state stay unset, so a replace keeps them.
    EXPECT_FALSE(c.localMediaPath.present());
    EXPECT_FALSE(c.isRead.present());
    EXPECT_FALSE(c.readAt.present());
    EXPECT_FALSE(c.syncBlockedReason.present());
    EXPECT_FALSE(c.aiProcessingError.present());
}

TEST(SyncLinkMapper, VersionThatIsNoIntegerIsOne) {
    // The null entry stands for a record without a version key, not for one whose version is null;
    // the check in the loop leaves the key out for it.
    for (const Json& v : {Json("seven"), Json::array({1}), Json()}) {
        Json record{{"id", "x"}};
        if (!v.is_null()) {
            record["version"] = v;
        }
        EXPECT_EQ(SyncLinkMapper::toLinksCompanion(record, kNow).version.value(), 1);
    }
}

TEST(SyncMappers, VersionAboveTheLargestAnEditCanPassIsRefused) {
    // The bound has to hold for each form a number can arrive in: signed, text and unsigned. The
    // last value, 18446744073709551615, would turn into -1 if simply cast to qint64 and so slip
    // under an upper limit.
    for (const Json& v : {Json(kMaxRecordVersion + 1), Json(std::numeric_limits<qint64>::max()),
                          Json("9223372036854775807"), Json(std::numeric_limits<std::uint64_t>::max())}) {
        const Json record{{"id", "x"}, {"version", v}};
        // Too large a version throws, unlike one that is no integer, which falls back to 1. Code
        // that maps server records has to expect the exception.
        EXPECT_THROW(SyncLinkMapper::toLinksCompanion(record, kNow), std::out_of_range) << v.dump();
        EXPECT_THROW(SyncTagMapper::toTagsCompanion(record), std::out_of_range) << v.dump();
    }
    // The limit itself is still accepted, so the comparison must stay strictly greater than.
    const Json largest{{"id", "x"}, {"version", kMaxRecordVersion}};
    EXPECT_EQ(SyncLinkMapper::toLinksCompanion(largest, kNow).version.value(), kMaxRecordVersion);
}

TEST(TagMappers, RoundTripAndNameRules) {
    Tag row;
    row.id = QStringLiteral("t1");
    row.userId = kUserId;
    row.name = QStringLiteral("Work");
    row.createdAt = kNow;
    const Json o = TagToRemote::toRemoteMap(row);
    EXPECT_EQ(keysOf(o), (QStringList{"id", "user_id", "name", "updated_at", "is_deleted", "deleted_at", "version",
                                      "created_at", "created_by_device_id"}));
    // An unset time is written as null and its key stays in the record.
    EXPECT_TRUE(o["updated_at"].is_null());
    // Starting from the pushed record shows that what goes out can be read back in. Only the name
    // changes between the checks, and blank and missing names end alike.
    Json blank = o;
    blank["name"] = "   ";
    EXPECT_EQ(SyncTagMapper::toTagsCompanion(blank).name.value(), QStringLiteral("Unnamed"));
    blank.erase("name");
    EXPECT_EQ(SyncTagMapper::toTagsCompanion(blank).name.value(), QStringLiteral("Unnamed"));
    blank["name"] = "  Trim me  ";
    EXPECT_EQ(SyncTagMapper::toTagsCompanion(blank).name.value(), QStringLiteral("Trim me"));
}

TEST(DeviceMappers, PresentKeysOnly) {
    const DevicesCompanion without = SyncDeviceMapper::toDevicesCompanion(Json{{"id", "d1"}, {"user_id", nullptr}});
    EXPECT_FALSE(without.platform.present());
    // A null user_id leaves the column unset, while a null platform further down is stored as
    // null. The two keys follow different rules for the same input.
    EXPECT_FALSE(without.userId.present());
    const DevicesCompanion withNull =
        SyncDeviceMapper::toDevicesCompanion(Json{{"id", "d1"}, {"user_id", "u"}, {"platform", nullptr}});
    // A column has two layers: present() tells whether it is written at all, and the optional
    // inside tells whether it is written as null. Asserting presence first keeps the next line
    // from reading an unset column.
    ASSERT_TRUE(withNull.platform.present());
    EXPECT_FALSE(withNull.platform.value().has_value());
    EXPECT_EQ(withNull.userId.value(), QStringLiteral("u"));
    EXPECT_FALSE(withNull.lastSyncAt.present());
}

TEST(ReadStateMappers, OutAndIn) {
    LinkEntry row = linkRow();
    row.isRead = true;
    // The row has no read time yet, so read_at is left out instead of being sent as null. Once it
    // is set, the key appears between is_read and updated_at.
    Json o = LinkEntryReadStateToRemote::toLinkUserStateRemoteMap(row);
    EXPECT_EQ(keysOf(o), (QStringList{"link_id", "is_read", "updated_at", "version"}));
    row.readAt = kNow;
    o = LinkEntryReadStateToRemote::toLinkUserStateRemoteMap(row);
    EXPECT_EQ(keysOf(o), (QStringList{"link_id", "is_read", "read_at", "updated_at", "version"}));
    const LinksCompanion in = LinkUserStateMapper::toReadStateCompanion(Json{{"link_id", "l1"}, {"is_read", 1}});
    EXPECT_EQ(in.id.value(), QStringLiteral("l1"));
    EXPECT_TRUE(in.isRead.value());
    ASSERT_TRUE(in.readAt.present());
    EXPECT_FALSE(in.readAt.value().has_value()) << "a missing read_at clears it";
    // Other columns stay unset, so applying a read state does not overwrite the link's content.
    EXPECT_FALSE(in.title.present());
}

// Two conditions must both hold before the read state is merged. The first record fails on its
// team workspace, the second is personal but has no is_read, and the third passes because a
// missing workspace counts as personal.
TEST(MergePersonalReadState, OnlyPersonalRecordsThatCarryIsRead) {
    const LinksCompanion base;
    EXPECT_FALSE(mergePersonalReadStateFromLinkJson(base, Json{{"workspace_id", "ws-team"}, {"is_read", true}}, kUserId)
                     .isRead.present());
    EXPECT_FALSE(mergePersonalReadStateFromLinkJson(base, Json{{"workspace_id", kUserId.toStdString()}}, kUserId)
                     .isRead.present());
    const LinksCompanion merged =
        mergePersonalReadStateFromLinkJson(base, Json{{"is_read", "1"}, {"read_at", nullptr}}, kUserId);
    EXPECT_TRUE(merged.isRead.value());
    EXPECT_FALSE(merged.readAt.value().has_value());
}

// The latest time comes second and an older one follows it, so taking the last readable record
// would fail. Null and garbage are passed over, not read as the epoch.
TEST(MaxRemoteUpdatedAt, SkipsUnreadableTimes) {
    const std::vector<Json> records{Json{{"updated_at", nullptr}}, Json{{"updated_at", "2026-01-02T00:00:00Z"}},
                                    Json{{"updated_at", "2026-01-01T00:00:00Z"}}, Json{{"updated_at", "garbage"}}};
    EXPECT_EQ(maxRemoteUpdatedAtFromMaps(records), QDateTime(QDate(2026, 1, 2), QTime(0, 0), Qt::UTC));
    // With no readable time at all the result is empty, so a caller can tell "nothing to go by"
    // from a real time.
    EXPECT_FALSE(maxRemoteUpdatedAtFromMaps({Json{{"updated_at", "x"}}, Json::object()}).has_value());
}

TEST(SanitizeRemoteLinkFks, ClearsOnlyUnknownReferencesAndNeverUnsetOnes) {
    LinksCompanion c;
    c.categoryId = std::optional<QString>(QStringLiteral("c9"));
    c.createdByDeviceId = std::optional<QString>(QStringLiteral("d9"));
    // Neither c9 nor d9 is among the known ids, so both references become null but stay present,
    // which means the null is written. The call below differs only in the ids it knows.
    const LinksCompanion cleared = sanitizeRemoteLinkFks(c, CategoryWorkspaces{{QStringLiteral("c1"), QString()}},
                                                           {QStringLiteral("d1")});
    ASSERT_TRUE(cleared.categoryId.present());
    EXPECT_FALSE(cleared.categoryId.value().has_value());
    EXPECT_FALSE(cleared.createdByDeviceId.value().has_value());
    const LinksCompanion kept = sanitizeRemoteLinkFks(c, CategoryWorkspaces{{QStringLiteral("c9"), QString()}},
                                                        {QStringLiteral("d9")});
    // Comparing the whole companion also shows that no other column was touched.
    EXPECT_EQ(kept, c);
    // An unset category must not turn into a present null, since that would wipe the category the
    // stored row already has.
    EXPECT_FALSE(sanitizeRemoteLinkFks(LinksCompanion{}, {}, {}).categoryId.present());
}

} // namespace
} // namespace qn
