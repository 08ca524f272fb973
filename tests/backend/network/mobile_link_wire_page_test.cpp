#include "backend/network/http_client.h"
#include "backend/network/mobile_api_json.h"
#include "backend/network/mobile_link_wire_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

namespace qn {
namespace {

// A JSON value written out with the kind of every number, so an unsigned 1 and a signed 1 differ.
std::string typedText(const Json& value) {
    switch (value.type()) {
    case Json::value_t::object: {
        std::string out = "{";
        for (auto it = value.begin(); it != value.end(); ++it) {
            out += Json(it.key()).dump() + ":" + typedText(it.value()) + ",";
        }
        return out + "}";
    }
    case Json::value_t::array: {
        std::string out = "[";
        for (const Json& element : value) {
            out += typedText(element) + ",";
        }
        return out + "]";
    }
    case Json::value_t::number_unsigned:
        return value.dump() + "u";
    case Json::value_t::number_float:
        return value.dump() + "f";
    default:
        return value.dump();
    }
}

std::string typedText(const std::vector<Json>& values) {
    std::string out;
    for (const Json& value : values) {
        out += typedText(value) + "\n";
    }
    return out;
}

// The page as the general decode reads it: the body parsed whole, every record read as a
// MobileLinkRecord and written back.
MobileLinkWirePage generalRead(const std::string& text) {
    return MobileLinkWirePage::fromJson(decodeResponseBody(QByteArray::fromStdString(text)));
}

MobileLinkWirePage decoderRead(const std::string& text) {
    MobileLinkWirePageDecoder decoder;
    const Json body = decoder.decode(QByteArray::fromStdString(text));
    return decoder.page(body);
}

void expectSamePage(const MobileLinkWirePage& got, const MobileLinkWirePage& want) {
    EXPECT_EQ(typedText(got.records), typedText(want.records));
    EXPECT_EQ(got.hasMore, want.hasMore);
    EXPECT_EQ(got.nextCursor, want.nextCursor);
    EXPECT_EQ(typedText(got.linkLocaleText), typedText(want.linkLocaleText));
    EXPECT_EQ(got.clearedLinkLocaleText, want.clearedLinkLocaleText);
    EXPECT_EQ(got.serverTime, want.serverTime);
}

const std::string kTypical =
    R"({"id":"l1","user_id":"u1","workspace_id":"w1","url":"https://a.example/x","title":"Title",)"
    R"("description":"About it","content_summary":"Sum","source_type":"manual","ai_tags":"tag-1,tag-2",)"
    R"("is_favorite":true,"is_private":false,"is_deleted":false,"version":3,)"
    R"("created_at":"2025-06-01T10:00:00.000Z","updated_at":"2025-06-02T10:00:00.123Z",)"
    R"("ai_processing_state":"completed","ai_model_used":"m","content_hash":"h1","content_language":"en",)"
    R"("content_format":"article","http_status_code":200,"is_read":true})";

std::string page(const std::string& records, const std::string& extra = {}) {
    return R"({"data":[)" + records + "]" + extra + "}";
}

std::string record(const std::string& fields) { return R"({"id":"l1","user_id":"u1",)" + fields + "}"; }

// ---------------------------------------------------------------------------------------------
// Answers the quick read takes: it gives exactly what the general decode gives, whatever shape
// the fields have (fields of an unusual shape are read the general way, record by record).

struct QuickCase {
    const char* name;
    std::string body;
};

void PrintTo(const QuickCase& c, std::ostream* os) { *os << c.name; }

class QuickReadTest : public ::testing::TestWithParam<QuickCase> {};

TEST_P(QuickReadTest, GivesWhatTheGeneralDecodeGives) {
    const std::string& text = GetParam().body;
    ASSERT_TRUE(readMobileLinkWireText(text.data(), text.data() + text.size()).has_value());
    expectSamePage(decoderRead(text), generalRead(text));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, QuickReadTest,
    ::testing::Values(
        QuickCase{"Typical", page(kTypical)},
        QuickCase{"OnlyIdAndOwnerTakeTheDefaults", page(R"({"id":"l1","user_id":"u1"})")},
        QuickCase{"EveryFieldNull",
                  page(record(R"("url":null,"title":null,"source_type":null,"ai_tags":null,"is_favorite":null,)"
                              R"("ai_processing_state":null,"created_at":null,"deleted_at":null,"version":null,)"
                              R"("http_status_code":null,"workspace_id":null,"content_edited":null)"))},
        QuickCase{"NumbersAndFlagsAsTexts",
                  page(record(R"("url":5,"title":true,"version":"7","is_favorite":"TRUE","is_private":1,)"
                              R"("http_status_code":"404","category_id":2.5)"))},
        QuickCase{"IdAsANumber", page(R"({"id":12,"user_id":"u1"})")},
        QuickCase{"RealAndHugeNumbers",
                  page(record(R"("version":3.9)") + "," +
                       R"({"id":"l2","user_id":"u1","version":18446744073709551615,"http_status_code":-3})")},
        QuickCase{"TimesOfEveryShape",
                  page(record(R"("created_at":"2025-06-02T10:00:00Z","updated_at":"2025-06-02T12:00:00.000+02:00")") +
                       "," + R"({"id":"l2","user_id":"u1","created_at":"2025-02-30T10:00:00.000Z",)"
                             R"("updated_at":"2024-02-29T23:59:59.999Z","deleted_at":"soon"})" +
                       "," + R"({"id":"l3","user_id":"u1","created_at":"0001-01-01T00:00:00.000Z",)"
                             R"("updated_at":"9999-12-31T23:59:59.999Z","ai_processed_at":1700000000000})" +
                       "," + R"({"id":"l4","user_id":"u1","created_at":"2023-02-29T10:00:00.000Z",)"
                             R"("updated_at":"2025-06-02T10:00:60.000Z","last_health_check_at":"0000-01-01T00:00:00.000Z"})" +
                       "," + R"({"id":"l5","user_id":"u1","created_at":"2025-13-01T10:00:00.000Z",)"
                             R"("updated_at":" 2025-06-02T10:00:00.000Z","deleted_at":"2025-06-02t10:00:00.000z"})")},
        QuickCase{"TagsOfEveryShape",
                  page(record(R"("ai_tags":"a")") + "," + R"({"id":"l2","user_id":"u1","ai_tags":" a , b "})" +
                       "," + R"({"id":"l3","user_id":"u1","ai_tags":"a,,b"})" + "," +
                       R"({"id":"l4","user_id":"u1","ai_tags":",a,"})" + "," +
                       R"({"id":"l5","user_id":"u1","ai_tags":""})" + "," +
                       R"({"id":"l6","user_id":"u1","ai_tags":["x","",3,null]})" + "," +
                       R"({"id":"l7","user_id":"u1","ai_tags":"Äpfel,b\tc"})")},
        QuickCase{"RepeatedKeyTakesTheLastValue", page(record(R"("title":"first","title":"second","title":7)"))},
        QuickCase{"NestedValuesOfKnownAndUnknownKeys",
                  page(record(R"("extra":{"deep":[1,{"x":[2,3]}],"s":"t"},"title":{"a":[1]},)"
                              R"("description":[],"more":[[],[{}]],"url":"u")"))},
        QuickCase{"LinksWithoutIdOrOwnerAreLeftOut",
                  page(R"({"user_id":"u1"},{"id":"","user_id":"u1"},{"id":"l1","user_id":""},)"
                       R"({"id":"l2","user_id":null},{"id":"l3","user_id":"u1"},{"id":0,"user_id":false})")},
        QuickCase{"TextsOutsideAscii", page(record(R"("title":"Äpfel \u00e9\u0000 日本","url":"\ud83d\ude00")"))},
        QuickCase{"PageMetaAndTextsAroundTheRecords",
                  R"({"meta":{"has_more":true,"next_cursor":"500","count":1},"link_locale_text":[{"link_id":"l1",)"
                  R"("locale":"de"},3],"data":[)" + kTypical +
                      R"(],"server_time":"2025-06-03T00:00:00Z","cleared_link_locale_text":["a",null,"",2],"x":{"y":[1]}})"},
        QuickCase{"RepeatedBodyKeysTakeTheLastValue",
                  page(kTypical, R"(,"server_time":"2025-01-01T00:00:00Z","server_time":"2025-02-01T00:00:00Z")")},
        QuickCase{"NoDataAtAll", R"({"meta":{"has_more":false}})"},
        QuickCase{"EmptyData", page("")}));

// ---------------------------------------------------------------------------------------------
// Answers the quick read leaves to the general decode: the decoder then gives the same page, or
// fails with the same error.

class GeneralReadTest : public ::testing::TestWithParam<QuickCase> {};

TEST_P(GeneralReadTest, DecoderGivesWhatTheGeneralDecodeGives) {
    const std::string& text = GetParam().body;
    EXPECT_FALSE(readMobileLinkWireText(text.data(), text.data() + text.size()).has_value());
    std::optional<MobileLinkWirePage> want;
    std::string wantError;
    try {
        want = generalRead(text);
    } catch (const std::exception& e) {
        wantError = std::string(typeid(e).name()) + ": " + e.what();
    }
    try {
        const MobileLinkWirePage got = decoderRead(text);
        ASSERT_TRUE(want.has_value()) << "expected " << wantError;
        expectSamePage(got, *want);
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(typeid(e).name()) + ": " + e.what(), wantError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, GeneralReadTest,
    ::testing::Values(QuickCase{"DataIsAnObject", R"({"data":{"id":"l1","user_id":"u1"}})"},
                      QuickCase{"DataIsNull", R"({"data":null,"meta":{"has_more":false}})"},
                      QuickCase{"RecordIsNotAnObject", page(kTypical + ",3")},
                      QuickCase{"DataTwice", page(kTypical, R"(,"data":[])")},
                      QuickCase{"BodyIsAList", "[" + kTypical + "]"},
                      QuickCase{"BodyIsText", R"("busy")"},
                      QuickCase{"NotJson", "<html>busy</html>"},
                      QuickCase{"CutShort", page(kTypical).substr(0, 60)},
                      QuickCase{"TimeBeyondTheRange", page(record(R"("created_at":1e300)"))},
                      QuickCase{"NestedTooDeep", page(record(R"("x":)" + std::string(300, '[') +
                                                             std::string(300, ']')))}));

TEST(MobileLinkWirePageDecoderTest, MalformedMetaAroundReadableRecordsFailsTheSameWay) {
    const std::string text = page(kTypical, R"(,"meta":{"count":"1"})");
    EXPECT_THROW(generalRead(text), JsonTypeError);
    EXPECT_THROW(decoderRead(text), JsonTypeError);
}

TEST(MobileLinkWirePageDecoderTest, EmptyAnswerIsNoBody) {
    MobileLinkWirePageDecoder decoder;
    EXPECT_TRUE(decoder.decode(QByteArray()).is_null());
}

TEST(MobileLinkWirePageDecoderTest, KeepsNoRecordsFromAnEarlierAnswer) {
    MobileLinkWirePageDecoder decoder;
    (void)decoder.decode(QByteArray::fromStdString(page(kTypical)));
    const Json body = decoder.decode(QByteArray("{\"data\":null}"));
    EXPECT_TRUE(decoder.page(body).records.empty());
}

} // namespace
} // namespace qn
