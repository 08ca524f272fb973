#include "core/diagnostics/dev_diag_entry.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

DevDiagEntry sample() {
    DevDiagEntry entry;
    entry.id = 3;
    entry.at = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::LocalTime);
    entry.category = DevDiagCategory::backendError;
    entry.tag = QStringLiteral("MobileSync");
    entry.message = QStringLiteral("Pull failed \u2014 \"quoted\"");
    entry.detail = QStringLiteral("NetworkException: boom\nstack");
    entry.isError = true;
    return entry;
}

TEST(DevDiagEntryTest, EncodesTheKeysInOrderWithLocalTimeAndNoId) {
    DevDiagEntry entry = sample();
    EXPECT_EQ(entry.encode(),
              QByteArray("{\"at\":\"2026-03-04T05:06:07.089\",\"category\":\"backendError\",\"tag\":\"MobileSync\","
                         "\"message\":\"Pull failed \xE2\x80\x94 \\\"quoted\\\"\",\"detail\":\"NetworkException: "
                         "boom\\nstack\",\"isError\":true}"));
    entry.detail.reset();
    entry.isError = false;
    EXPECT_TRUE(entry.encode().contains("\"detail\":null,\"isError\":false"));
}

TEST(DevDiagEntryTest, RoundTripsWithTheGivenId) {
    const DevDiagEntry entry = sample();
    const std::optional<DevDiagEntry> back = DevDiagEntry::decode(entry.encode(), 42);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 42);
    EXPECT_EQ(back->at, entry.at);
    EXPECT_EQ(back->category, entry.category);
    EXPECT_EQ(back->tag, entry.tag);
    EXPECT_EQ(back->message, entry.message);
    EXPECT_EQ(back->detail, entry.detail);
    EXPECT_TRUE(back->isError);
}

TEST(DevDiagEntryTest, DisplayLineCarriesTheDetailOnItsOwnLine) {
    EXPECT_EQ(sample().line(), QStringLiteral("2026-03-04T05:06:07.089 [backendError] [MobileSync] Pull failed \u2014 "
                                              "\"quoted\"\nNetworkException: boom\nstack"));
    DevDiagEntry plain = sample();
    plain.detail.reset();
    EXPECT_FALSE(plain.line().contains(QLatin1Char('\n')));
}

struct DecodeCase {
    const char* name;
    const char* line;
    bool decodes;
};

class DevDiagDecodeCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DevDiagDecodeCases, AcceptsOnlyObjectsWithATimeAndACategory) {
    EXPECT_EQ(DevDiagEntry::decode(QByteArray(GetParam().line), 1).has_value(), GetParam().decodes);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DevDiagDecodeCases,
    ::testing::Values(
        DecodeCase{"Minimal", R"({"at":"2026-01-01T10:00:00.000","category":"sync"})", true},
        DecodeCase{"Microseconds", R"({"at":"2026-01-01T10:00:00.123456","category":"timer"})", true},
        DecodeCase{"NoFraction", R"({"at":"2026-01-01T10:00:00","category":"timer"})", true},
        DecodeCase{"UtcZone", R"({"at":"2026-01-01T10:00:00.000Z","category":"share"})", true},
        DecodeCase{"Offset", R"({"at":"2026-01-01T10:00:00+02:00","category":"share"})", true},
        DecodeCase{"UnknownCategory", R"({"at":"2026-01-01T10:00:00.000","category":"network"})", false},
        DecodeCase{"CategoryCase", R"({"at":"2026-01-01T10:00:00.000","category":"Sync"})", false},
        DecodeCase{"MissingAt", R"({"category":"sync"})", false},
        DecodeCase{"BadAt", R"({"at":"yesterday","category":"sync"})", false},
        DecodeCase{"BadDate", R"({"at":"2026-02-30T10:00:00","category":"sync"})", false},
        DecodeCase{"NotAnObject", R"(["2026-01-01T10:00:00","sync"])", false},
        DecodeCase{"NotJson", "{\"at\":", false},
        DecodeCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DevDiagEntryTest, ReadsLooseFieldsLeniently) {
    const auto entry = DevDiagEntry::decode(
        R"({"at":"2026-01-01T10:00:00.123456","category":"appError","tag":5,"detail":null,"isError":"true"})", 7);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->tag, QString());
    EXPECT_EQ(entry->message, QString());
    EXPECT_EQ(entry->detail, std::nullopt);
    EXPECT_FALSE(entry->isError); // only the JSON value true counts
    EXPECT_EQ(entry->at.time().msec(), 123);
    const auto utc = DevDiagEntry::decode(R"({"at":"2026-01-01T10:00:00Z","category":"sync"})", 1);
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->at, QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
}

TEST(DevDiagEntryTest, BrokenTextIsReplacedNotThrown) {
    DevDiagEntry entry = sample();
    entry.message = QString(QChar(0xD800)) + QStringLiteral("lone surrogate");
    EXPECT_NO_THROW(entry.encode());
    EXPECT_TRUE(DevDiagEntry::decode(entry.encode(), 1).has_value());
}

} // namespace
} // namespace qn
