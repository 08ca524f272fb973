/*
 * Feeds small JSON bodies to the mobile API records and checks the values that come out, the
 * errors raised and the JSON written back. The table-driven suites pass each row's text through
 * parse() into fromJson, or into a single helper, and compare one result; the later tests cover
 * one record type or page at a time. Three ways of reading show up: strict fields refuse a wrong
 * JSON type, tolerant ones convert or fall back to a default, and integers read in the
 * mobileApiJsonInt manner round real numbers but refuse text. Each test builds its own input, so
 * the tests can run in any order.
 */
#include "backend/network/mobile_api_models.h"
#include "backend/network/mobile_global_category_models.h"
#include "backend/network/mobile_sync_delta_models.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace qn {
namespace {

// Json::parse throws on malformed text, so a typo in a test body surfaces as a parse error and not
// as a decoding result.
Json parse(const char* text) {
    return Json::parse(text);
}

// Parts left out mean the start of the day, so utc(2024, 3, 1, 8) is 08:00:00.000. Fixing the zone
// to UTC keeps expected values independent of the time zone of the machine that runs the tests.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// ---------------------------------------------------------------------------------------------
// Answers that must fail to decode, with the kind of failure and, where the text matters, its text.

enum class Failure { Type, Format };

// One row of the failure table. The name becomes part of the generated test name, so it must be
// unique within the suite and made of letters and digits.
struct DecodeFailureCase {
    const char* name;
    // Type-erased, so that records with no common base can share one table.
    std::function<void(const Json&)> decode;
    const char* body;
    Failure failure;
    // Null means that just the kind of error is checked and its text is left open.
    const char* message = nullptr;
};

class DecodeFailureTest : public ::testing::TestWithParam<DecodeFailureCase> {};

// The outcome is decided by which handler catches the error. An exception of another type escapes
// both handlers and GoogleTest reports it as a failure of the row.
TEST_P(DecodeFailureTest, FailsWithTheExpectedError) {
    const DecodeFailureCase& c = GetParam();
    // Parsed outside the try block, so that an error from bad test input can't be mistaken for the
    // decode failure the row expects.
    const Json body = parse(c.body);
    try {
        c.decode(body);
        // FAIL records the failure and returns from the test body; it doesn't throw here, so the
        // handlers below don't see it.
        FAIL() << "decoded without error";
    } catch (const JsonFormatError& error) {
        // This handler comes first, so the two error types must stay unrelated: a JsonTypeError
        // derived from JsonFormatError would land here and fail the rows that expect
        // Failure::Type.
        EXPECT_EQ(c.failure, Failure::Format) << error.what();
        if (c.message != nullptr) {
            EXPECT_STREQ(error.what(), c.message);
        }
    } catch (const JsonTypeError& error) {
        EXPECT_EQ(c.failure, Failure::Type) << error.what();
        if (c.message != nullptr) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// R can't be deduced from an argument, so each row names it, as in decoder<MobileTagRecord>(). Any
// type with a static fromJson taking a Json fits.
template <typename R>
std::function<void(const Json&)> decoder() {
    // The decoded record is thrown away, because these rows care just about the exception.
    return [](const Json& body) { (void)R::fromJson(body); };
}

// Similar input can fail in different ways: a text in meta.count is a type error, while a text in
// member_count is a format error that quotes the value. Whole-valued reals also differ: "upserted"
// refuses 2.0, but "requested" accepts 3.0 in a later suite. 9223372036854775808.0 is 2^63, one
// more than a signed 64-bit integer holds. The time rows sit past 8640000000000000 ms on either
// side of the epoch, the last instants accepted by the time text suite. The closing lambda turns
// each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Records, DecodeFailureTest,
    ::testing::Values(
        DecodeFailureCase{"LinksPageCursorNumber", decoder<MobileLinksPage>(), R"({"meta":{"next_cursor":5}})", Failure::Type},
        DecodeFailureCase{"LinksPageCountText", decoder<MobileLinksPage>(), R"({"meta":{"count":"3"}})", Failure::Type},
        DecodeFailureCase{"LinksPageMetaArray", decoder<MobileLinksPage>(), R"({"meta":[]})", Failure::Type},
        DecodeFailureCase{"LinksPageDataElementText", decoder<MobileLinksPage>(), R"({"data":["x"]})", Failure::Type},
        DecodeFailureCase{"LinksPageNotAnObject", decoder<MobileLinksPage>(), R"([1])", Failure::Type},
        DecodeFailureCase{"TagsPageMaxUpdatedNumber", decoder<MobileTagsPage>(), R"({"meta":{"max_updated_at":1}})", Failure::Type},
        DecodeFailureCase{"SoftDeleteRequestedText", decoder<MobileBatchSoftDeleteResponse>(), R"({"requested":"3"})", Failure::Type},
        DecodeFailureCase{"UpsertDataArray", decoder<MobileBatchUpsertResponse>(), R"({"data":[]})", Failure::Type},
        DecodeFailureCase{"UpsertCountReal", decoder<MobileBatchUpsertResponse>(), R"({"upserted":2.0})", Failure::Type},
        DecodeFailureCase{"UserStateVersionReal", decoder<MobileLinkUserStateRecord>(), R"({"link_id":"a","version":2.0})", Failure::Type},
        DecodeFailureCase{"UserStateWithoutLinkId", decoder<MobileLinkUserStateRecord>(), R"({"is_read":true})", Failure::Type},
        DecodeFailureCase{"UserStateBatchUpsertedText", decoder<MobileLinkUserStateBatchResponse>(), R"({"upserted":"1"})", Failure::Type},
        DecodeFailureCase{"MediaWithoutSize", decoder<MobileMediaRecord>(), R"({"path":"u/a.png","mime_type":"image/png"})", Failure::Type},
        DecodeFailureCase{"MediaSizeReal", decoder<MobileMediaRecord>(), R"({"path":"u/a","size_bytes":1.5,"mime_type":"x"})", Failure::Type},
        DecodeFailureCase{"SignedUrlMissing", decoder<MobileSignedUrl>(), R"({"expires_at":"2024-01-01"})", Failure::Type},
        DecodeFailureCase{"IdRecordNumber", decoder<MobileIdRecord>(), R"({"id":5})", Failure::Type},
        DecodeFailureCase{"IdPageCountText", decoder<MobileIdRecordsPage>(), R"({"data":[],"meta":{"count":"1"}})", Failure::Type},
        DecodeFailureCase{"StatusSuggestedCategoryNumber", decoder<MobileLinkStatus>(), R"({"suggested_category_name":1})", Failure::Type},
        DecodeFailureCase{"StatusTitleNumber", decoder<MobileLinkStatus>(), R"({"suggested_title":1})", Failure::Type},
        DecodeFailureCase{"TeamMemberCountText", decoder<MobileTeamRecord>(), R"({"id":"t","member_count":"3"})", Failure::Format,
                          "Expected int-compatible JSON value, got 3"},
        DecodeFailureCase{"TeamWithoutId", decoder<MobileTeamRecord>(), R"({"name":"x"})", Failure::Type},
        DecodeFailureCase{"TeamDetailWithoutData", decoder<MobileTeamDetailResponse>(), R"({})", Failure::Type},
        DecodeFailureCase{"TeamDetailDataArray", decoder<MobileTeamDetailResponse>(), R"({"data":[]})", Failure::Type},
        DecodeFailureCase{"DeviceResolveWithoutPlatform", decoder<DeviceResolveResponse>(), R"({"device_id":"d"})", Failure::Type},
        DecodeFailureCase{"DeviceNameNumber", decoder<MobileDeviceRecord>(), R"({"id":"d","device_name":1})", Failure::Type},
        DecodeFailureCase{"ProfileDisplayNameNumber", decoder<MobileProfileRecord>(), R"({"id":"p","user_id":"u","display_name":5})", Failure::Type},
        DecodeFailureCase{"InviteWithoutCreator", decoder<MobileInviteListItem>(), R"({"id":"i"})", Failure::Type},
        DecodeFailureCase{"InviteUsesBoolean", decoder<MobileInviteListItem>(), R"({"id":"i","created_by":"u","uses":true})", Failure::Format,
                          "Expected int-compatible JSON value, got true"},
        DecodeFailureCase{"CreateInviteWithoutToken", decoder<MobileCreateInviteResponse>(), R"({"deep_link":"d","qr_payload":"q","invite_id":"i"})", Failure::Type},
        DecodeFailureCase{"AcceptWithoutWorkspace", decoder<MobileAcceptInviteResponse>(), R"({"role":"member"})", Failure::Type},
        DecodeFailureCase{"ConflictLocalVersionArray", decoder<MobileSyncConflict>(),
                          R"({"id":"c","user_id":"u","entity_type":"link","entity_id":"l","resolution":"pending","local_version":[]})", Failure::Type},
        DecodeFailureCase{"ConflictWithoutResolution", decoder<MobileSyncConflict>(),
                          R"({"id":"c","user_id":"u","entity_type":"link","entity_id":"l"})", Failure::Type},
        DecodeFailureCase{"ImportItemsObject", decoder<MobileLinksImportResponse>(), R"({"items":{}})", Failure::Type},
        DecodeFailureCase{"ImportCountText", decoder<MobileLinksImportResponse>(), R"({"imported":"2"})", Failure::Format},
        DecodeFailureCase{"ImportItemUrlNumber", decoder<MobileLinksImportResponse>(), R"({"items":[{"url":1}]})", Failure::Type},
        DecodeFailureCase{"DeltaTruncatedText", decoder<MobileSyncDeltaPage>(), R"({"truncated":{"links":"true"}})", Failure::Type},
        DecodeFailureCase{"DeltaTruncatedNumber", decoder<MobileSyncDeltaPage>(), R"({"truncated":{"deleted_tags":1}})", Failure::Type},
        DecodeFailureCase{"CataloguePageElementText", decoder<MobileGlobalCategoriesPage>(), R"({"data":["x"]})", Failure::Type},
        DecodeFailureCase{"CataloguePageMetaCountText", decoder<MobileGlobalCategoriesPage>(), R"({"data":[],"meta":{"count":"1"}})", Failure::Type},
        DecodeFailureCase{"CataloguePageMetaArray", decoder<MobileGlobalCategoriesPage>(), R"({"meta":[]})", Failure::Type},
        DecodeFailureCase{"DevicesPageCountText", decoder<MobileDevicesPage>(), R"({"data":[],"meta":{"count":"2"}})", Failure::Type},
        DecodeFailureCase{"DeviceWithoutId", decoder<MobileDeviceRecord>(), R"({"platform":"windows"})", Failure::Type,
                          "Expected a JSON text for \"id\", got null"},
        DecodeFailureCase{"ProfileWithoutUserId", decoder<MobileProfileRecord>(), R"({"id":"p"})", Failure::Type},
        DecodeFailureCase{"MemberWithoutUserId", decoder<MobileMemberListResponse>(), R"({"data":[{"role":"owner"}]})", Failure::Type},
        DecodeFailureCase{"MediaMimeTypeNumber", decoder<MobileMediaRecord>(), R"({"path":"u/a","size_bytes":1,"mime_type":1})", Failure::Type},
        DecodeFailureCase{"UserStatePageElementNumber", decoder<MobileLinkUserStatePage>(), R"({"records":[1]})", Failure::Type},
        DecodeFailureCase{"ConflictsPageMetaArray", decoder<MobileSyncConflictsPage>(), R"({"data":[],"meta":[]})", Failure::Type},
        DecodeFailureCase{"SoftDeleteBeyondInt64", decoder<MobileBatchSoftDeleteResponse>(), R"({"soft_deleted":9223372036854775808.0})", Failure::Type},
        // Tolerant time fields still refuse epoch milliseconds that no date-time can hold.
        DecodeFailureCase{"LinkCreatedAtBeyondRange", decoder<MobileLinkRecord>(), R"({"created_at":1e17})", Failure::Format,
                          "Cannot read \"created_at\": Epoch milliseconds outside the range of a date-time"},
        DecodeFailureCase{"LinksPageRecordTimeBeyondRange", decoder<MobileLinksPage>(),
                          R"({"data":[{"id":"a","user_id":"u","updated_at":8640000000000001}]})", Failure::Format},
        DecodeFailureCase{"TagDeletedAtBeyondRange", decoder<MobileTagRecord>(), R"({"deleted_at":-8640000000000001})", Failure::Format},
        DecodeFailureCase{"UserStateReadAtBeyondRange", decoder<MobileLinkUserStateRecord>(), R"({"link_id":"l","read_at":1e300})", Failure::Format},
        DecodeFailureCase{"DeviceLastSeenBeyondRange", decoder<MobileDeviceRecord>(), R"({"id":"d","last_seen_at":18446744073709551615})", Failure::Format},
        DecodeFailureCase{"DeltaServerTimeBeyondRange", decoder<MobileSyncDeltaPage>(), R"({"server_time":9e15})", Failure::Format}),
    [](const ::testing::TestParamInfo<DecodeFailureCase>& info) { return std::string(info.param.name); });

// Pins the full wording for a strict field: the key, the wanted type and the type found. The
// message says "number" and not 5, unlike the int-compatible message, which prints the value
// itself.
TEST(DecodeErrorMessage, NamesTheKeyAndTheTypeFound) {
    try {
        (void)MobileProfileRecord::fromJson(parse(R"({"id":"p","user_id":"u","display_name":5})"));
        FAIL();
    } catch (const JsonTypeError& error) {
        EXPECT_STREQ(error.what(), "Expected a JSON text for \"display_name\", got number");
    }
}

// Both fields accept loosely typed input, but infinity has no integer and NaN no instant. The
// decode must then raise an error and not quietly use the default.
TEST(DecodeErrorMessage, NonFiniteNumberInATolerantFieldFailsTheDecode) {
    // The parser refuses such literals, but a caller can hand over a built value.
    Json link = parse(R"({"id":"l"})");
    // Assigning through the key adds the field, since the parsed object holds just an id.
    link["version"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW((void)MobileLinkRecord::fromJson(link), JsonFormatError);
    // link_id has to be there: leaving it out raises a JsonTypeError of its own, and the check
    // below waits for a JsonFormatError about the time.
    Json state = parse(R"({"link_id":"l"})");
    state["updated_at"] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW((void)MobileLinkUserStateRecord::fromJson(state), JsonFormatError);
}

// ---------------------------------------------------------------------------------------------
// Strict numbers: any JSON number, real ones cut toward zero, within 64 bits.

struct StrictNumberCase {
    // The complete answer body, not just the number, so that a missing key can be a row too.
    const char* body;
    std::int64_t requested;
};

class StrictNumberTest : public ::testing::TestWithParam<StrictNumberCase> {};

// Goes through the "requested" field of a real record, so the number reader is tested together
// with the lookup of its key.
TEST_P(StrictNumberTest, CutsTowardZero) {
    EXPECT_EQ(MobileBatchSoftDeleteResponse::fromJson(parse(GetParam().body)).requested, GetParam().requested);
}

// A missing key and an explicit null both count as 0. -2.9 gives -2, where rounding down would
// give -3. The smallest 64-bit value can be written as a real because -2^63 is exact in a double;
// the largest is written as an integer, since 2^63 - 1 as a double would become 2^63 and be out of
// range.
INSTANTIATE_TEST_SUITE_P(
    Values, StrictNumberTest,
    ::testing::Values(StrictNumberCase{R"({})", 0}, StrictNumberCase{R"({"requested":null})", 0},
                      StrictNumberCase{R"({"requested":3.0})", 3}, StrictNumberCase{R"({"requested":-2.9})", -2},
                      StrictNumberCase{R"({"requested":1e3})", 1000},
                      StrictNumberCase{R"({"requested":-9223372036854775808.0})", std::numeric_limits<std::int64_t>::min()},
                      StrictNumberCase{R"({"requested":9223372036854775807})", std::numeric_limits<std::int64_t>::max()}));

// ---------------------------------------------------------------------------------------------
// Time texts written back: UTC, milliseconds, final Z; years beyond four digits in expanded form.

struct TimeTextCase {
    // May carry any time zone or offset; comparisons of QDateTime go by instant.
    QDateTime time;
    const char* text;
};

class TimeTextTest : public ::testing::TestWithParam<TimeTextCase> {};

// Sends one instant round the full circle: epoch milliseconds are decoded, written as text by
// toJson, and that text is decoded again. Reading back must therefore cope with the signed
// six-digit years that writing can produce.
TEST_P(TimeTextTest, WritesAndReadsBackTheSameInstant) {
    const TimeTextCase& c = GetParam();
    Json media = parse(R"({"path":"u/a","size_bytes":1,"mime_type":"image/png"})");
    // Milliseconds carry no offset, so on this path the record no longer knows which zone the
    // row's time was given in.
    media["created_at"] = c.time.toMSecsSinceEpoch();
    const Json written = MobileMediaRecord::fromJson(media).toJson();
    EXPECT_EQ(written["created_at"], c.text);
    // Equality compares instants, so the row given at two hours east of UTC still matches the UTC
    // value read back.
    EXPECT_EQ(MobileMediaRecord::fromJson(written).createdAt, c.time);
    // Called with the time as given, offset included, which makes this the check that the writer
    // itself converts to UTC.
    EXPECT_EQ(mobile_json::timeText(c.time), c.text);
}

// Reaches instants that are awkward to state as a calendar date, such as those in year 0 and
// before.
QDateTime fromMs(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// 253402300799999 is the last millisecond of year 9999; one more switches to a sign and six
// digits. The same switch happens going down from year 0000 to -000001. QDate has no year 0 and
// calls that year -1, so a year copied straight from QDate would be one off there. The outer rows
// are 100,000,000 days from the epoch. 12:20:30 at an offset of 7200 seconds becomes 10:20:30Z.
INSTANTIATE_TEST_SUITE_P(
    Values, TimeTextTest,
    ::testing::Values(TimeTextCase{fromMs(0), "1970-01-01T00:00:00.000Z"},
                      TimeTextCase{utc(2024, 5, 1, 10, 20, 30, 5), "2024-05-01T10:20:30.005Z"},
                      TimeTextCase{QDateTime(QDate(2024, 5, 1), QTime(12, 20, 30), Qt::OffsetFromUTC, 7200),
                                   "2024-05-01T10:20:30.000Z"},
                      TimeTextCase{fromMs(-1), "1969-12-31T23:59:59.999Z"},
                      TimeTextCase{fromMs(253402300799999), "9999-12-31T23:59:59.999Z"},
                      TimeTextCase{fromMs(253402300800000), "+010000-01-01T00:00:00.000Z"},
                      TimeTextCase{fromMs(8640000000000000), "+275760-09-13T00:00:00.000Z"},
                      TimeTextCase{fromMs(-62167219200000), "0000-01-01T00:00:00.000Z"},
                      TimeTextCase{fromMs(-62167219200001), "-000001-12-31T23:59:59.999Z"},
                      TimeTextCase{fromMs(-8640000000000000), "-271821-04-20T00:00:00.000Z"}));

// ---------------------------------------------------------------------------------------------
// mobileApiJsonInt

struct JsonIntCase {
    const char* json; // nullptr: absent
    std::optional<std::int64_t> expected; // nullopt: fails
    // Must be set on rows whose expected value is nullopt, because EXPECT_STREQ counts a null
    // pointer as different from any real text.
    const char* message = nullptr;
};

class MobileApiJsonIntTest : public ::testing::TestWithParam<JsonIntCase> {};

// Success and failure share one table: a row either names the number to get or the exact error
// text.
TEST_P(MobileApiJsonIntTest, ReadsOrFails) {
    const JsonIntCase& c = GetParam();
    const Json value = c.json ? parse(c.json) : Json();
    // A null pointer stands for a key that isn't there, which is a different input from a JSON
    // null, though both must give 0. The value is a named local so that the pointer stays valid
    // through the call.
    const Json* pointer = c.json ? &value : nullptr;
    if (c.expected) {
        EXPECT_EQ(mobileApiJsonInt(pointer), *c.expected);
    } else {
        try {
            (void)mobileApiJsonInt(pointer);
            FAIL() << "no error for " << c.json;
        } catch (const JsonFormatError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// Halves go away from zero: 4.5 gives 5, 2.5 gives 3 and -2.5 gives -3, so neither cutting nor
// rounding to even would pass. Text is refused even when it holds digits, and the message shows it
// without quotes. Numbers beyond 64 bits are refused rather than clamped; 2^63 is printed as
// 9223372036854776000.0 because the message uses the short form of the double.
INSTANTIATE_TEST_SUITE_P(
    Values, MobileApiJsonIntTest,
    ::testing::Values(JsonIntCase{nullptr, 0}, JsonIntCase{"null", 0}, JsonIntCase{"7", 7}, JsonIntCase{"-7", -7},
                      JsonIntCase{"4.5", 5}, JsonIntCase{"2.5", 3}, JsonIntCase{"-2.5", -3}, JsonIntCase{"2.4", 2},
                      JsonIntCase{"\"5\"", std::nullopt, "Expected int-compatible JSON value, got 5"},
                      JsonIntCase{"false", std::nullopt, "Expected int-compatible JSON value, got false"},
                      JsonIntCase{"[1]", std::nullopt, "Expected int-compatible JSON value, got [1]"},
                      JsonIntCase{"-9223372036854775808.0", std::numeric_limits<std::int64_t>::min()},
                      JsonIntCase{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                      JsonIntCase{"9223372036854775808.0", std::nullopt,
                                  "Expected int-compatible JSON value, got 9223372036854776000.0"},
                      JsonIntCase{"1e300", std::nullopt, "Expected int-compatible JSON value, got 1e+300"},
                      JsonIntCase{"18446744073709551615", std::nullopt,
                                  "Expected int-compatible JSON value, got 18446744073709551615"}));

// ---------------------------------------------------------------------------------------------
// Links

struct AiTagsCase {
    // Just the value of "ai_tags"; the test puts it into a link object.
    const char* json;
    QStringList expected;
};

class AiTagsTest : public ::testing::TestWithParam<AiTagsCase> {};

// Wrapping the value in a link checks the tag reading where it is used, with the other link fields
// left to their defaults.
TEST_P(AiTagsTest, ReadsTheTags) {
    Json object = parse(R"({"id":"l"})");
    object["ai_tags"] = parse(GetParam().json);
    EXPECT_EQ(MobileLinkRecord::fromJson(object).aiTags, GetParam().expected);
}

// A text is split at commas, its parts trimmed and empty parts dropped. An array keeps the spaces
// inside its elements, so " spaced " stays as it is, while numbers and booleans turn into text and
// null or empty elements vanish. Here 1.0 must stay "1.0" and not shrink to "1". Any other JSON
// type gives an empty list and no error.
INSTANTIATE_TEST_SUITE_P(
    Forms, AiTagsTest,
    ::testing::Values(AiTagsCase{R"("news, tech,,")", {"news", "tech"}},
                      AiTagsCase{R"("a, b,,c ")", {"a", "b", "c"}},
                      AiTagsCase{R"([null, "x", ""])", {"x"}},
                      AiTagsCase{R"([" spaced ", 1, true, 1.0])", {" spaced ", "1", "true", "1.0"}},
                      AiTagsCase{R"(5)", {}}, AiTagsCase{R"("   ")", {}}, AiTagsCase{R"({"a":1})", {}},
                      AiTagsCase{R"(null)", {}}));

// A link has no required key, unlike a team or a user state, which fail without their id. Missing
// times become the epoch and a missing version becomes 1, while optional fields stay absent
// instead of turning into empty text or 0.
TEST(MobileLinkRecordTest, EmptyObjectGivesTheDefaults) {
    const MobileLinkRecord r = MobileLinkRecord::fromJson(Json::object());
    EXPECT_EQ(r.id, "");
    EXPECT_EQ(r.sourceType, "manual");
    EXPECT_EQ(r.aiProcessingState, "none");
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.createdAt, utc(1970, 1, 1));
    EXPECT_EQ(r.updatedAt, utc(1970, 1, 1));
    EXPECT_FALSE(r.isFavorite);
    EXPECT_FALSE(r.title.has_value());
    EXPECT_FALSE(r.httpStatusCode.has_value());
}

// Ids may arrive as numbers, numbers as text and flags as 1 or "true", and the link must still
// decode. A null title stays absent.
TEST(MobileLinkRecordTest, ReadsLooseTypes) {
    const MobileLinkRecord r = MobileLinkRecord::fromJson(parse(
        R"({"id":12,"version":"3","is_favorite":1,"is_private":"true","http_status_code":"404",
            "created_at":"2024-03-01T10:00:00+02:00","deleted_at":86400000,"title":null})"));
    EXPECT_EQ(r.id, "12");
    EXPECT_EQ(r.version, 3);
    EXPECT_TRUE(r.isFavorite);
    EXPECT_TRUE(r.isPrivate);
    EXPECT_EQ(r.httpStatusCode, 404);
    // 10:00 at +02:00 is 08:00 in UTC.
    EXPECT_EQ(r.createdAt, utc(2024, 3, 1, 8));
    // A bare number is epoch milliseconds: 86400000 is exactly one day.
    EXPECT_EQ(r.deletedAt, utc(1970, 1, 2));
    EXPECT_FALSE(r.title.has_value());
}

// workspace_id comes first in the input and last in the output, which shows that toJson sets the
// order itself. Consumers of the written object, and the comparison below, rely on that order.
TEST(MobileLinkRecordTest, ToJsonWritesEveryKeyInOrderAndWorkspaceLast) {
    MobileLinkRecord r = MobileLinkRecord::fromJson(parse(
        R"({"workspace_id":"w","id":"l","user_id":"u","url":"https://a.example","ai_tags":"x,y",
            "created_at":"2024-05-01T10:20:30.5Z","updated_at":"2024-05-01T10:20:30Z","version":2})"));
    const Json json = r.toJson();
    std::vector<std::string> keys;
    // Iteration follows the order of insertion only if Json keeps it; a key-sorted object type
    // would fail this test.
    for (auto it = json.begin(); it != json.end(); ++it) {
        keys.push_back(it.key());
    }
    const std::vector<std::string> expected = {
        "id", "user_id", "url", "title", "description", "content_summary", "category_id", "source_type", "ai_tags",
        "is_favorite", "is_private", "ai_processing_state", "ai_processed_at", "created_at", "updated_at", "is_deleted",
        "deleted_at", "version", "content_hash", "remote_media_path", "raw_information", "ai_model_used",
        "last_health_check_at", "http_status_code", "content_format", "content_access", "created_by_device_id",
        "content_language", "body_hash", "content_edited", "workspace_id"};
    EXPECT_EQ(keys, expected);
    // Half a second given as ".5" is padded to three digits.
    EXPECT_EQ(json["created_at"], "2024-05-01T10:20:30.500Z");
    EXPECT_EQ(json["updated_at"], "2024-05-01T10:20:30.000Z");
    // Tags that came in as comma-separated text go out as an array, so the written form differs
    // from the input while the record stays equal.
    EXPECT_EQ(json["ai_tags"], parse(R"(["x","y"])"));
    // An absent optional field is written as null, so its key remains.
    EXPECT_TRUE(json["title"].is_null());
    EXPECT_EQ(json["version"], 2);
    // Reading the written object back gives the same record.
    EXPECT_EQ(MobileLinkRecord::fromJson(json), r);

    // The workspace is the exception to that: without a value its key is left out altogether.
    r.workspaceId.reset();
    EXPECT_FALSE(r.toJson().contains("workspace_id"));
}

// A link on a page needs both an id and a user_id, so of the three links just the first survives;
// the others are dropped without an error. Tags have no such filter, and a tag without an owner
// keeps an empty userId.
TEST(MobileLinksPageTest, DropsLinksWithoutOwnerButTagsPageKeepsThem) {
    const Json body = parse(R"({"data":[{"id":"a","user_id":"u"},{"id":"b"},{"user_id":"u"}],
        "link_locale_text":[{"link_id":"a"}, 3, null], "cleared_link_locale_text":["x", null, "", 4],
        "server_time":"2024-01-01T00:00:00Z"})");
    const MobileLinksPage page = MobileLinksPage::fromJson(body);
    ASSERT_EQ(page.data.size(), 1u);
    EXPECT_EQ(page.data[0].id, "a");
    EXPECT_FALSE(page.hasMore.has_value());
    EXPECT_FALSE(page.nextCursor.has_value());
    // Elements that aren't objects, here 3 and null, are skipped.
    ASSERT_EQ(page.linkLocaleText.size(), 1u);
    EXPECT_EQ(page.linkLocaleText[0]["link_id"], "a");
    // The null and the empty text are dropped, and the number 4 is turned into text.
    EXPECT_EQ(page.clearedLinkLocaleText, (QStringList{"x", "4"}));
    EXPECT_EQ(page.serverTime, utc(2024, 1, 1));

    // has_more accepts the text "true", though count in the same meta object must be a real
    // number.
    const MobileTagsPage tags = MobileTagsPage::fromJson(parse(R"({"data":[{"id":"t"}],
        "meta":{"has_more":"true","next_cursor":"c2","count":1,"max_updated_at":"2024"}})"));
    ASSERT_EQ(tags.data.size(), 1u);
    EXPECT_EQ(tags.data[0].userId, "");
    EXPECT_EQ(tags.hasMore, true);
    EXPECT_EQ(tags.nextCursor, "c2");
}

// Of five entries three remain. One with an empty dropped_id and one that isn't an object are
// dropped, since they name no link. An empty or missing existing_id doesn't remove the entry; it
// becomes nullopt.
TEST(MobileBatchUpsertResponseTest, ReadsDataOrBodyAndFiltersCollisions) {
    const auto fromBody = MobileBatchUpsertResponse::fromJson(parse(R"({"upserted":4,
        "content_hash_collisions":[{"dropped_id":"d1","existing_id":"e1"},{"dropped_id":"","existing_id":"e2"},
                                   "junk",{"dropped_id":"d3","existing_id":""},{"dropped_id":"d4"}]})"));
    EXPECT_EQ(fromBody.upserted, 4);
    ASSERT_EQ(fromBody.contentHashCollisions.size(), 3u);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(fromBody.contentHashCollisions[0], (MobileContentHashCollision{"d1", QString("e1")}));
    EXPECT_EQ(fromBody.contentHashCollisions[1], (MobileContentHashCollision{"d3", std::nullopt}));
    EXPECT_EQ(fromBody.contentHashCollisions[2], (MobileContentHashCollision{"d4", std::nullopt}));

    // When "data" is an object it wins over the body around it, so 2 is read and the outer 9
    // ignored.
    const auto fromData = MobileBatchUpsertResponse::fromJson(parse(R"({"upserted":9,"data":{"upserted":2}})"));
    EXPECT_EQ(fromData.upserted, 2);
    EXPECT_EQ(MobileBatchUpsertResponse::fromJson(Json::object()).upserted, 0);
}

// These counts are cut, so 2.9 gives 2, whereas a team's member_count of 2.6 is rounded to 3. The
// two readers can't be swapped.
TEST(MobileBatchSoftDeleteResponseTest, CutsRealNumbersTowardZero) {
    const auto r = MobileBatchSoftDeleteResponse::fromJson(parse(R"({"requested":3.0,"soft_deleted":2.9})"));
    EXPECT_EQ(r.requested, 3);
    EXPECT_EQ(r.softDeleted, 2);
    EXPECT_EQ(MobileBatchSoftDeleteResponse::fromJson(Json::object()), (MobileBatchSoftDeleteResponse{0, 0}));
}

// Unlike a link, a user state leaves absent times out of its JSON instead of writing null. The
// exact dump would reveal any extra key.
TEST(MobileLinkUserStateRecordTest, DefaultsAndWritesOnlyPresentTimes) {
    const auto r = MobileLinkUserStateRecord::fromJson(parse(R"({"link_id":"l","is_read":"1","read_at":"2024-02-03T04:05:06Z"})"));
    EXPECT_EQ(r.version, 1);
    EXPECT_TRUE(r.isRead);
    EXPECT_EQ(r.toJson().dump(), R"({"link_id":"l","is_read":true,"read_at":"2024-02-03T04:05:06.000Z","version":1})");
}

// Null becomes an empty text and isn't dropped as in ai_tags, so each name keeps its index.
TEST(MobileLinkStatusTest, KeepsEveryTagNamePosition) {
    const auto status = MobileLinkStatus::fromJson(parse(R"({"suggested_tag_names":[null,1,"a"],"suggested_category_name":"c"})"));
    EXPECT_EQ(status.id, "");
    EXPECT_EQ(status.aiProcessingState, "none");
    EXPECT_EQ(status.suggestedTagNames, (QStringList{"", "1", "a"}));
    // A text isn't split at commas here; anything but a list of names, such as "a,b", gives an
    // empty list.
    EXPECT_TRUE(MobileLinkStatus::fromJson(parse(R"({"suggested_tag_names":"a,b"})")).suggestedTagNames.isEmpty());
}

// Comparing whole dumps fixes the key order, the nulls and the defaults at once. Adding or moving
// a field in one of these toJson methods needs the matching text changed here.
TEST(RecordToJsonTest, WritesKeysInOrder) {
    const auto tag = MobileTagRecord::fromJson(parse(R"({"id":"t","user_id":"u","name":"n","created_by_device_id":"d","version":2})"));
    EXPECT_EQ(tag.toJson().dump(),
              R"({"id":"t","user_id":"u","name":"n","created_by_device_id":"d","created_at":"1970-01-01T00:00:00.000Z",)"
              R"("updated_at":"1970-01-01T00:00:00.000Z","is_deleted":false,"deleted_at":null,"version":2})");

    // deleted_at of 0 is a real time, the epoch, and must not be taken for "not deleted"; a tag
    // without the key writes null instead.
    const auto category = MobileCategoryRecord::fromJson(parse(R"({"id":"c","name":"n","workspace_id":"w","deleted_at":0})"));
    EXPECT_EQ(category.toJson().dump(),
              R"({"id":"c","user_id":"","name":"n","icon":null,"color":null,"workspace_id":"w",)"
              R"("created_at":"1970-01-01T00:00:00.000Z","updated_at":"1970-01-01T00:00:00.000Z","is_deleted":false,)"
              R"("deleted_at":"1970-01-01T00:00:00.000Z","version":1})");

    const auto media = MobileMediaRecord::fromJson(parse(R"({"path":"u/a.png","size_bytes":12,"mime_type":"image/png"})"));
    EXPECT_EQ(media.toJson().dump(),
              R"({"path":"u/a.png","size_bytes":12,"mime_type":"image/png","created_at":"1970-01-01T00:00:00.000Z"})");

    // A device without an owner writes user_id as null, while a category without one writes an
    // empty text.
    const auto device = MobileDeviceRecord::fromJson(parse(R"({"id":"d","platform":"windows","last_seen_at":"2024-01-01T00:00:00Z"})"));
    EXPECT_EQ(device.toJson().dump(),
              R"({"id":"d","user_id":null,"device_name":null,"platform":"windows","push_token":null,"alias":null,)"
              R"("last_seen_at":"2024-01-01T00:00:00.000Z","created_at":"1970-01-01T00:00:00.000Z",)"
              R"("updated_at":"1970-01-01T00:00:00.000Z"})");

    const auto profile = MobileProfileRecord::fromJson(parse(R"({"id":"p","user_id":"u","display_name":"Ann"})"));
    EXPECT_EQ(profile.toJson().dump(),
              R"({"id":"p","user_id":"u","display_name":"Ann","avatar_url":null,)"
              R"("created_at":"1970-01-01T00:00:00.000Z","updated_at":"1970-01-01T00:00:00.000Z"})");

    // Progress counts are read loosely: the text "2" and the real 5.0 both come out as plain
    // integers.
    EXPECT_EQ(MobileDissolveProgress::fromJson(parse(R"({"done":"2","total":5.0})")).toJson().dump(),
              R"({"status":"","done":2,"total":5})");
}

// ---------------------------------------------------------------------------------------------
// Account side

TEST(MobileTeamRecordTest, DefaultsAndRounding) {
    // member_count is read in the mobileApiJsonInt manner, so 2.6 rounds to 3, and max_team_size
    // falls back to 0 when missing.
    const auto team = MobileTeamRecord::fromJson(parse(R"({"id":"t","member_count":2.6})"));
    EXPECT_EQ(team.role, "member");
    EXPECT_EQ(team.name, "");
    EXPECT_EQ(team.memberCount, 3);
    EXPECT_EQ(team.maxTeamSize, 0);
    // A list answer without "data" is an empty list, whereas a detail answer without it is an
    // error, as there is no team to return.
    EXPECT_TRUE(MobileTeamListResponse::fromJson(Json::object()).data.empty());
    EXPECT_EQ(MobileTeamDetailResponse::fromJson(parse(R"({"data":{"id":"t","role":"owner"}})")).data.role, "owner");
}

// "bound" holds a text that is no sensible flag; the decode must succeed whatever it contains.
TEST(DeviceResolveResponseTest, IgnoresBound) {
    EXPECT_EQ(DeviceResolveResponse::fromJson(parse(R"({"device_id":"d","platform":"windows","bound":"whatever"})")).deviceId, "d");
}

// A null revocation time means the invite is still open. A text that can't be read as a time
// becomes the epoch and not an absent value, so such an invite still counts as revoked.
TEST(MobileInviteListItemTest, RevocationTime) {
    const auto open = MobileInviteListItem::fromJson(parse(R"({"id":"i","created_by":"u","revoked_at":null})"));
    EXPECT_FALSE(open.revokedAt.has_value());
    const auto word = MobileInviteListItem::fromJson(parse(R"({"id":"i","created_by":"u","revoked_at":"soon"})"));
    EXPECT_EQ(word.revokedAt, utc(1970, 1, 1));
}

// The number 7 among the items is skipped, but "items" being something other than a list fails the
// decode. A real count of 1.5 rounds to 2, and a missing count is 0.
TEST(MobileLinksImportResponseTest, SkipsNonObjectItemsAndDefaultsCounts) {
    const auto r = MobileLinksImportResponse::fromJson(parse(R"({"items":[{"url":"https://a","got_content":1},7],"skipped":1.5})"));
    EXPECT_EQ(r.imported, 0);
    EXPECT_EQ(r.skipped, 2);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].url, "https://a");
    EXPECT_TRUE(r.items[0].gotContent);
}

// A missing version becomes an empty object rather than null, so callers can look up keys in it.
// An array in its place is refused.
TEST(MobileSyncConflictTest, MissingVersionsAreEmptyObjects) {
    const auto c = MobileSyncConflict::fromJson(
        parse(R"({"id":"c","user_id":"u","entity_type":"link","entity_id":"l","resolution":"pending","remote_version":{"v":2}})"));
    EXPECT_EQ(c.localVersion, Json::object());
    EXPECT_EQ(c.remoteVersion, parse(R"({"v":2})"));
}

// The not-found error is one shared object, so the addresses must match between calls. Both text
// forms put the status code in parentheses before the message.
TEST(MobileApiExceptionTest, NotFoundTextForm) {
    const MobileApiNotFoundException& shared = MobileApiNotFoundException::instance();
    EXPECT_EQ(shared.toString(), "MobileApiException(404): Resource not found");
    EXPECT_EQ(&shared, &MobileApiNotFoundException::instance());
    EXPECT_STREQ(MobileApiException("boom", 500).what(), "MobileApiException(500): boom");
}

// ---------------------------------------------------------------------------------------------
// Sync delta and catalogue

TEST(MobileSyncDeltaPageTest, MissingPartsDecodeEmpty) {
    // Parts of the wrong type are ignored at the top level: an array for "truncated" leaves the
    // flags at their defaults, and a text for "link_user_state" gives an empty list. Inside a
    // proper "truncated" object a flag that isn't a boolean does fail.
    const auto page = MobileSyncDeltaPage::fromJson(parse(R"({"truncated":[],"links":[{"id":"a"},1,{"id":"b"}],
        "deleted":{"tags":[7,null,""]},"link_user_state":"x"})"));
    EXPECT_EQ(page.truncated, MobileSyncDeltaTruncated{});
    ASSERT_EQ(page.links.size(), 2u);
    // Links stay raw JSON objects here, and skipping the number 1 moves "b" to index 1.
    EXPECT_EQ(page.links[1]["id"], "b");
    EXPECT_TRUE(page.linkUserState.empty());
    // Deleted ids follow the usual list rule: 7 becomes "7", while null and empty text disappear.
    EXPECT_EQ(page.deleted.tags, QStringList{"7"});
    EXPECT_TRUE(page.deleted.links.isEmpty());
    EXPECT_FALSE(page.serverTime.has_value());

    // Flags for tables and for their deletions are separate keys; those not mentioned stay false.
    const auto flags = MobileSyncDeltaPage::fromJson(parse(R"({"truncated":{"tags":true,"deleted_links":false}})"));
    EXPECT_TRUE(flags.truncated.tags);
    EXPECT_FALSE(flags.truncated.links);
}

// A blank name falls back to canonical_key, and a missing is_active means active. Translations
// that are empty, null or a list are dropped, while the number 1 is kept as text. The dump shows
// that dropped languages don't come back when the record is written.
TEST(MobileGlobalCategoryRecordTest, NameActiveAndTranslations) {
    const auto r = MobileGlobalCategoryRecord::fromJson(parse(
        R"({"id":"g","canonical_key":"work","name":"   ","translations":{"de":"Arbeit","fr":"","it":null,"es":[],"pt":1}})"));
    EXPECT_TRUE(r.isActive);
    EXPECT_EQ(r.name, "work");
    ASSERT_EQ(r.translations.size(), 2u);
    EXPECT_EQ(r.translations[0], (std::pair<QString, QString>{"de", "Arbeit"}));
    EXPECT_EQ(r.translations[1], (std::pair<QString, QString>{"pt", "1"}));
    EXPECT_EQ(r.toJson().dump(),
              R"({"id":"g","canonical_key":"work","is_active":true,"merged_into_id":null,"name":"work",)"
              R"("translations":{"de":"Arbeit","pt":"1"}})");

    // A name with visible characters is trimmed and kept, so " Work " becomes "Work" and not the
    // key "work".
    const auto inactive = MobileGlobalCategoryRecord::fromJson(parse(R"({"canonical_key":"work","name":" Work ","is_active":0})"));
    EXPECT_FALSE(inactive.isActive);
    EXPECT_EQ(inactive.name, "Work");
}

} // namespace
} // namespace qn
