// Reading and writing the extension views' models, the catalogue language and the error texts.

#include "backend/extension/ext_api_client.h"
#include "backend/extension/ext_api_models.h"
#include "backend/network/mobile_api_json.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// Base record for the link tests. It leaves out title, is_private and several other keys, gives
// tag_names a wrong type and created_at a +02:00 offset, so a single read shows defaults,
// tolerance and time conversion. The required-key cases spoil one key of it at a time, so the
// record itself has to stay readable.
Json fullLink() {
    return Json{{"id", "l1"},
                {"source_type", "web"},
                {"is_favorite", true},
                {"ai_processing_state", "done"},
                {"tag_ids", Json::array({"a", "b"})},
                {"tag_names", "not a list"},
                {"created_at", "2026-01-01T10:00:00+02:00"},
                {"updated_at", "2026-01-02T10:00:00.000Z"},
                {"ai_processed_at", "2026-01-03T10:00:00Z"},
                {"category_id", "c1"}};
}

TEST(ExtLinkModelTest, ReadsDefaultsAndWritesEveryKeyInOrder) {
    const ExtLinkModel link = ExtLinkModel::fromJson(fullLink());
    EXPECT_EQ(link.title, QString());
    EXPECT_FALSE(link.isPrivate);
    EXPECT_EQ(link.tagIds, (QStringList{"a", "b"}));
    // A tag_names value that is no list reads as an empty list and does not fail the read, unlike
    // a wrong type in the keys of the cases below.
    EXPECT_TRUE(link.tagNames.isEmpty());
    // The offset is applied on reading: 10:00 at +02:00 is 08:00 UTC. Writing gives that instant
    // back in UTC with milliseconds, not in the offset it came with.
    EXPECT_EQ(link.createdAt, QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC));

    const Json out = link.toJson();
    std::vector<std::string> keys;
    // Iteration follows the order in which toJson inserted the keys, not the alphabet, so moving a
    // key fails the comparison as much as dropping one.
    for (auto it = out.begin(); it != out.end(); ++it) {
        keys.push_back(it.key());
    }
    const std::vector<std::string> expected{
        "id",          "title",           "url",            "source_type",    "is_favorite",    "is_private",
        "ai_processing_state", "tag_ids", "tag_names",      "created_at",     "updated_at",     "description",
        "content_summary", "content_format", "content_access", "category_name", "category_id", "ai_processed_at",
        "remote_media_path", "display_title", "display_summary"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(out["created_at"], "2026-01-01T08:00:00.000Z");
    // A missing optional text is written as null and its key is kept, so the reader has to accept
    // null there too; the round trip below depends on that.
    EXPECT_TRUE(out["description"].is_null());
    EXPECT_EQ(ExtLinkModel::fromJson(out), link);
}

class ExtLinkRequiredKeyTest : public ::testing::TestWithParam<std::pair<const char*, Json>> {};

TEST_P(ExtLinkRequiredKeyTest, MissingOrWrongTypeFailsTheRead) {
    Json json = fullLink();
    // A discarded value serves as the mark for "take this key out"; any other value replaces what
    // the key held.
    if (GetParam().second.is_discarded()) {
        json.erase(GetParam().first);
    } else {
        json[GetParam().first] = GetParam().second;
    }
    EXPECT_THROW(ExtLinkModel::fromJson(json), JsonDecodeError);
}

// Missing keys and wrong types are mixed here. A number as title fails even though a missing title
// reads as an empty string: the default covers absence, not a wrong type. "yesterday" has the
// right JSON type but is no readable time, and fails as well.
INSTANTIATE_TEST_SUITE_P(
    Keys, ExtLinkRequiredKeyTest,
    ::testing::Values(std::pair<const char*, Json>{"id", Json(Json::value_t::discarded)},
                      std::pair<const char*, Json>{"source_type", Json(5)},
                      std::pair<const char*, Json>{"is_favorite", Json("true")},
                      std::pair<const char*, Json>{"ai_processing_state", Json(Json::value_t::discarded)},
                      std::pair<const char*, Json>{"created_at", Json("yesterday")},
                      std::pair<const char*, Json>{"updated_at", Json(Json::value_t::discarded)},
                      std::pair<const char*, Json>{"title", Json(1)}));

TEST(ExtTagModelTest, LinkCountIsRequired) {
    EXPECT_EQ(ExtTagModel::fromJson(Json{{"id", "t"}, {"name", "n"}, {"link_count", 4}}).toJson().dump(),
              R"({"id":"t","name":"n","link_count":4})");
    // A tag without link_count is an error, whereas a category without its count reads as 0.
    EXPECT_THROW(ExtTagModel::fromJson(Json{{"id", "t"}, {"name", "n"}}), JsonTypeError);
}

// With canonical_key alone the id stays empty, the name becomes "tech" and the count is 0.
TEST(ExtCategoryModelTest, FallsBackToCanonicalKeyAndZeroCount) {
    const ExtCategoryModel c = ExtCategoryModel::fromJson(Json{{"canonical_key", "tech"}});
    EXPECT_EQ(c, (ExtCategoryModel{QString(), QStringLiteral("tech"), 0}));
}

struct LocaleCase {
    std::optional<QString> input;
    std::optional<QString> locale;
};

class CatalogueLocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(CatalogueLocaleTest, Normalises) {
    EXPECT_EQ(normalizeExtCatalogueLocale(GetParam().input), GetParam().locale);
}

// The input is trimmed, lowercased and cut at the hyphen: " DE " gives "de" and "zh-Hant" gives
// "zh". "-x" has nothing before its hyphen, so like blank text and "system" it gives no locale.
INSTANTIATE_TEST_SUITE_P(Locales, CatalogueLocaleTest,
                         ::testing::Values(LocaleCase{std::nullopt, std::nullopt}, LocaleCase{"", std::nullopt},
                                           LocaleCase{"system", std::nullopt}, LocaleCase{" DE ", "de"},
                                           LocaleCase{"zh-Hant", "zh"}, LocaleCase{"-x", std::nullopt},
                                           LocaleCase{"  ", std::nullopt}));

// ---- Error texts of a body ----

struct MessageCase {
    Json body;
    QString message;
};

class ExtErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ExtErrorMessageTest, ReadsTheServersText) {
    EXPECT_EQ(ExtApiClient::readApiErrorMessage(GetParam().body), GetParam().message);
}

// In a detail list, entries that are no object or have a null msg are passed over, so the third
// case reaches the number 42 and gives it as text. For an object, error.message comes first, with
// the incident id added as "(ref: 12)"; when it is null, detail.message is used. Empty texts end
// in the general sentence.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ExtErrorMessageTest,
    ::testing::Values(MessageCase{Json("plain text"), "Request could not be processed"},
                      MessageCase{{{"detail", ""}}, "Request could not be processed"},
                      MessageCase{{{"detail", Json::array({1, {{"msg", nullptr}}, {{"msg", 42}}})}}, "42"},
                      MessageCase{{{"detail", Json::array({{{"msg", ""}}})}}, "Request could not be processed"},
                      MessageCase{{{"detail", {{"error", {{"message", "E"}, {"incident_id", 12}}}}}}, "E (ref: 12)"},
                      MessageCase{{{"detail", {{"error", {{"message", nullptr}}}, {"message", "M"}}}}, "M"},
                      MessageCase{{{"detail", {{"message", ""}}}}, "Request could not be processed"}));

// The code is trimmed before the test for emptiness, so two blanks count as no code. A detail that
// is plain text yields no code and no exception.
TEST(ExtErrorCodeTest, ReadsATrimmedNonEmptyCodeOnly) {
    EXPECT_EQ(ExtApiClient::readApiErrorCode(Json{{"detail", {{"error", {{"code", " x "}}}}}}), QStringLiteral("x"));
    EXPECT_EQ(ExtApiClient::readApiErrorCode(Json{{"detail", {{"error", {{"code", "  "}}}}}}), std::nullopt);
    EXPECT_EQ(ExtApiClient::readApiErrorCode(Json{{"detail", "x"}}), std::nullopt);
}

} // namespace
} // namespace qn
