/*
 * Checks how a processing answer is folded into a stored link, and the small pieces of state
 * around that step. The merge functions are pure: time, title, category and description are passed
 * in, so the tests compare results directly. TitleEditLock remembers which fields a user has set
 * and keeps them in a preferences store across runs. ProcessingLinkMergeGuard remembers the
 * timestamp of a merge so that the same snapshot can be skipped once.
 */
#include "services/processing/enrichment_merge.h"

#include "core/models/processing_response.h"
#include "services/processing/processing_link_merge_guard.h"
#include "services/processing/title_edit_lock.h"
#include "core/utils/content_locale.h"
#include "support/memory_preferences_store.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

// A fixed UTC instant from which the other times are derived, so no result depends on the
// machine's clock or time zone.
const QDateTime kNow(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Fills the fields with values that differ from those in the answers, so a kept value can be told
// from a replaced one. updatedAt lies a day before kNow for the same reason.
LinkEntity sampleLink() {
    LinkEntity link;
    link.id = QStringLiteral("l1");
    link.userId = QStringLiteral("u1");
    link.url = QStringLiteral("https://example.com/a");
    link.title = QStringLiteral("Own title");
    link.description = QStringLiteral("Own description");
    link.contentSummary = QStringLiteral("Old summary");
    link.categoryId = QStringLiteral("cat-old");
    link.aiTags = QStringLiteral("old");
    link.aiModelUsed = QStringLiteral("model-old");
    link.contentLanguage = QStringLiteral("fr");
    link.contentFormat = QStringLiteral("article");
    link.isFavorite = true;
    link.extractedUrls = {ExtractedUrlEntity{QStringLiteral("e1"), QStringLiteral("https://old.example"), {}, {}}};
    link.updatedAt = kNow.addDays(-1);
    return link;
}

ProcessingResponse response(const Json& extra = Json::object()) {
    Json json{{"link_id", "l1"}, {"transaction_id", "t"}, {"state", "completed"}};
    // Adds the extra keys to the required ones and overwrites equal keys. Going through fromJson
    // keeps the difference between an absent key and an empty value, on which the merge depends.
    json.update(extra);
    return ProcessingResponse::fromJson(json);
}

TEST(MergeEnrichmentIntoLink, AnEmptyAnswerKeepsWhatItDoesNotCarry) {
    const LinkEntity link = sampleLink();
    // The last argument is the final title. The merge takes it as given, so the caller decides
    // between the user's title and a suggested one.
    const LinkEntity merged = mergeEnrichmentIntoLink(link, response(), std::nullopt, std::nullopt, kNow, link.title);
    EXPECT_EQ(merged.title, QStringLiteral("Own title"));
    EXPECT_EQ(merged.url, link.url);
    EXPECT_EQ(merged.description, link.description);
    EXPECT_EQ(merged.contentSummary, link.contentSummary);
    EXPECT_EQ(merged.contentLanguage, link.contentLanguage);
    EXPECT_EQ(merged.contentFormat, link.contentFormat);
    EXPECT_EQ(merged.aiTags, link.aiTags);
    EXPECT_EQ(merged.extractedUrls.size(), 1);
    EXPECT_TRUE(merged.isFavorite);
    // Always replaced: the category (absent leaves none), the model (absent clears) and the times.
    EXPECT_EQ(merged.categoryId, std::nullopt);
    EXPECT_EQ(merged.aiModelUsed, std::nullopt);
    EXPECT_EQ(merged.aiProcessedAt, kNow);
    EXPECT_EQ(merged.updatedAt, kNow);
}

// Presence decides, not content: an empty content_summary clears the old summary, and an empty tag
// list turns "old" into an empty string. The extracted URLs are replaced as a whole, not appended,
// so one entry remains.
TEST(MergeEnrichmentIntoLink, PresentFieldsReplaceEvenWhenEmpty) {
    const LinkEntity merged = mergeEnrichmentIntoLink(
        sampleLink(),
        response({{"resolved_url", "https://example.com/final"},
                  {"content_summary", ""},
                  {"content_format", "video"},
                  {"content_access", "paywall"},
                  {"content_language", "de"},
                  {"suggested_tag_names", Json::array()},
                  {"ai_model_used", "m2"},
                  {"extracted_urls", Json::array({Json{{"url", "https://x.example"}}})}}),
        QStringLiteral("cat-new"), QStringLiteral("New description"), kNow, QStringLiteral("Suggested"));
    EXPECT_EQ(merged.title, QStringLiteral("Suggested"));
    EXPECT_EQ(merged.url, QStringLiteral("https://example.com/final"));
    EXPECT_EQ(merged.description, QStringLiteral("New description"));
    EXPECT_EQ(merged.contentSummary, QString());
    EXPECT_EQ(merged.contentFormat, QStringLiteral("video"));
    EXPECT_EQ(merged.contentAccess, QStringLiteral("paywall"));
    EXPECT_EQ(merged.contentLanguage, QStringLiteral("de"));
    EXPECT_EQ(merged.categoryId, QStringLiteral("cat-new"));
    EXPECT_EQ(merged.aiTags, QString());
    EXPECT_EQ(merged.aiModelUsed, QStringLiteral("m2"));
    ASSERT_EQ(merged.extractedUrls.size(), 1);
    EXPECT_EQ(merged.extractedUrls.first().url, QStringLiteral("https://x.example"));

    // resolved_url is the exception to that rule: an empty one keeps the link's own URL. Tag names
    // are joined with a comma and no space.
    const LinkEntity tagged =
        mergeEnrichmentIntoLink(sampleLink(), response({{"resolved_url", ""}, {"suggested_tag_names", {"a", "b"}}}),
                                std::nullopt, std::nullopt, kNow, QString());
    EXPECT_EQ(tagged.url, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(tagged.aiTags, QStringLiteral("a,b"));
}

struct DescriptionCase {
    const char* name;
    // The text extracted from the page, with its sections under headings such as "Description:"
    // and "Transcript:".
    std::optional<QString> current;
    std::optional<QString> answer;
    // Its host decides whether the link counts as a video; only then are the extracted sections
    // used.
    const char* url;
    std::optional<QString> expected;
};

class FinalDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(FinalDescriptionTest, BuildsTheStoredDescription) {
    const DescriptionCase& c = GetParam();
    EXPECT_EQ(buildFinalDescription(c.current, c.answer, QString::fromUtf8(c.url)), c.expected);
}

// A section ends where the next heading starts: the transcript is "hello world and more", without
// the Stats part.
const QString kExtracted = QStringLiteral(
    "Title: Clip\n\nDescription:\nThe creator's words\n\nTranscript:\nhello world and more\n\nStats: views=3");
// 270 characters, ending in the same transcript as kExtracted. The transcript must not be appended
// a second time.
const QString kLongAnswer = QString(250, QLatin1Char('x')) + QStringLiteral("hello world and more");

// For a web link the answer is returned as it is, even when there is none. For a video, an empty
// or absent answer falls back to the extracted description, and the transcript follows under its
// marker line if there is one: "Description:\nD" alone gives just "D". If neither section exists,
// the empty answer comes back. The host match is narrow: vm.tiktok.com counts as a video,
// m.youtube.com does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinalDescriptionTest,
    ::testing::Values(
        DescriptionCase{"webLinkTakesTheAnswer", kExtracted, QStringLiteral("Answer"), "https://example.com",
                        QStringLiteral("Answer")},
        DescriptionCase{"webLinkWithoutAnswerKeepsNone", kExtracted, std::nullopt, "https://example.com", std::nullopt},
        DescriptionCase{"videoAnswerGetsTheTranscript", kExtracted, QStringLiteral("Answer"),
                        "https://www.youtube.com/watch?v=1",
                        QStringLiteral("Answer\n\n----- Transcription -----\n\nhello world and more")},
        DescriptionCase{"videoWithoutAnswerUsesTheExtractedSection", kExtracted, QString(), "https://youtu.be/1",
                        QStringLiteral("The creator's words\n\n----- Transcription -----\n\nhello world and more")},
        DescriptionCase{"shortVideoSubdomain", QStringLiteral("Description:\nD"), std::nullopt,
                        "https://vm.tiktok.com/x", QStringLiteral("D")},
        DescriptionCase{"longDescriptionAlreadyHoldingTheTranscript", kExtracted, kLongAnswer,
                        "https://tiktok.com/@a/video/1", kLongAnswer},
        DescriptionCase{"videoWithNothingKeepsTheAnswer", QStringLiteral("no sections"), QString(),
                        "https://youtube.com/watch?v=1", QString()},
        DescriptionCase{"otherYoutubeHostIsAWebLink", kExtracted, QStringLiteral("A"), "https://m.youtube.com/x",
                        QStringLiteral("A")}),
    [](const auto& info) { return std::string(info.param.name); });

// No choice and "system" both mean the device language. The old code iw is mapped to he, region
// and script are dropped whether they follow an underscore, a hyphen or nothing (zhHk gives zh),
// and case is lowered. An empty device locale ends in en.
TEST(ProcessAppLanguage, FollowsTheChoiceOrTheDevice) {
    const AppLocale device(QStringLiteral("iw"), QStringLiteral("IL"));
    EXPECT_EQ(processAppLanguage(std::nullopt, device), QStringLiteral("he"));
    EXPECT_EQ(processAppLanguage(QStringLiteral("system"), device), QStringLiteral("he"));
    EXPECT_EQ(processAppLanguage(QStringLiteral("pt_BR"), device), QStringLiteral("pt"));
    EXPECT_EQ(processAppLanguage(QStringLiteral("zh-Hant"), device), QStringLiteral("zh"));
    EXPECT_EQ(processAppLanguage(QStringLiteral("zhHk"), device), QStringLiteral("zh"));
    EXPECT_EQ(processAppLanguage(QStringLiteral("DE"), device), QStringLiteral("de"));
    EXPECT_EQ(processAppLanguage(std::nullopt, AppLocale()), QStringLiteral("en"));
}

// An id marked before a store is bound counts at once but lives in memory only.
TEST(TitleEditLock, MarkBeforeBindLocksForTheRunAndIsStoredWithTheNextMark) {
    TitleEditLock lock;
    lock.mark(QStringLiteral("a"));
    EXPECT_TRUE(lock.isSet(QStringLiteral("a")));

    auto preferences = std::make_shared<test::MemoryPreferencesStore>();
    preferences->values.insert(QStringLiteral("title_user_set_ids"), QStringLiteral(R"(["old"])"));
    lock.bind(preferences);
    EXPECT_TRUE(lock.isSet(QStringLiteral("old")));
    // Binding merges the stored ids into memory and writes nothing back, so "a" is not in the
    // store yet.
    EXPECT_FALSE(preferences->values.value(QStringLiteral("title_user_set_ids")).contains(QStringLiteral("\"a\"")));

    lock.mark(QStringLiteral("b"));
    // A mark writes the whole set, which is how the early "a" reaches the store. The order is that
    // of memory: "a" was there first, "old" came with bind, then "b".
    EXPECT_EQ(preferences->values.value(QStringLiteral("title_user_set_ids")), QStringLiteral(R"(["a","old","b"])"));

    // A second lock over the same store stands for the next start of the program.
    TitleEditLock nextRun;
    nextRun.bind(preferences);
    EXPECT_TRUE(nextRun.isSet(QStringLiteral("a")));
    EXPECT_TRUE(nextRun.isSet(QStringLiteral("b")));
    EXPECT_FALSE(nextRun.isSet(QStringLiteral("c")));
}

// Each field the user sets is kept under its own key, read again by the next run, and apart from
// the others.
struct UserSetFieldCase {
    const char* name;
    UserSetField field;
    const char* key;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, failures would print the raw bytes of the case.
void PrintTo(const UserSetFieldCase& c, std::ostream* os) { *os << c.name; }

class UserSetFieldStoreTest : public ::testing::TestWithParam<UserSetFieldCase> {};

TEST_P(UserSetFieldStoreTest, IsStoredUnderItsKeyAndBoundByTheNextRun) {
    const UserSetFieldCase& c = GetParam();
    auto preferences = std::make_shared<test::MemoryPreferencesStore>();
    TitleEditLock lock;
    lock.bind(preferences);
    // The overload with a field picks the key to write; mark with an id alone writes under the
    // title key.
    lock.mark(c.field, QStringLiteral("a"));
    EXPECT_EQ(preferences->values.value(QString::fromLatin1(c.key)), QStringLiteral(R"(["a"])"));

    TitleEditLock nextRun;
    nextRun.bind(preferences);
    const UserSetOutputs set = nextRun.outputsOf(QStringLiteral("a"));
    // All three flags are compared, so a mark that leaked into another field's set would fail
    // here.
    EXPECT_EQ(set.title, c.field == UserSetField::title);
    EXPECT_EQ(set.description, c.field == UserSetField::description);
    EXPECT_EQ(set.category, c.field == UserSetField::category);
    EXPECT_FALSE(nextRun.outputsOf(QStringLiteral("b")).any());
}

INSTANTIATE_TEST_SUITE_P(
    Fields, UserSetFieldStoreTest,
    ::testing::Values(UserSetFieldCase{"Title", UserSetField::title, "title_user_set_ids"},
                      UserSetFieldCase{"Description", UserSetField::description, "description_user_set_ids"},
                      UserSetFieldCase{"Category", UserSetField::category, "category_user_set_ids"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TitleEditLock, UnreadableStoreAddsNothingAndAFailedWriteReachesTheCaller) {
    auto preferences = std::make_shared<test::MemoryPreferencesStore>();
    // Text that cannot be parsed counts as an empty set and does not stop bind.
    preferences->values.insert(QStringLiteral("title_user_set_ids"), QStringLiteral("not json"));
    TitleEditLock lock;
    lock.bind(preferences);
    EXPECT_TRUE(lock.ids().isEmpty());

    preferences->broken = true;
    TitleEditLock broken;
    EXPECT_NO_THROW(broken.bind(preferences));
    // The id enters memory before the write is tried, so the lock holds for this run even though
    // the exception tells the caller that nothing was stored.
    EXPECT_THROW(broken.mark(QStringLiteral("x")), std::runtime_error);
    EXPECT_TRUE(broken.isSet(QStringLiteral("x")));
}

// The tolerance is one millisecond, inclusive. A snapshot 2 ms off is not a match and leaves the
// entry in place; one 1 ms off matches and removes it, so the exact time asked afterwards finds
// nothing.
TEST(ProcessingLinkMergeGuard, SkipsTheSameSnapshotOnceWithinAMillisecond) {
    ProcessingLinkMergeGuard guard;
    const QDateTime at = kNow.addMSecs(123);
    guard.registerTerminalFullMerge(QStringLiteral("l1"), at);

    EXPECT_FALSE(guard.consumeIfSameSnapshot(QStringLiteral("l1"), at.addMSecs(2)));
    EXPECT_TRUE(guard.contains(QStringLiteral("l1")));
    EXPECT_TRUE(guard.consumeIfSameSnapshot(QStringLiteral("l1"), at.addMSecs(1)));
    EXPECT_FALSE(guard.contains(QStringLiteral("l1")));
    EXPECT_FALSE(guard.consumeIfSameSnapshot(QStringLiteral("l1"), at));

    // A later registration replaces the earlier one; offsets are compared in UTC.
    guard.registerTerminalFullMerge(QStringLiteral("l2"), at);
    guard.registerTerminalFullMerge(QStringLiteral("l2"), at.addSecs(5));
    // The first timestamp is gone, and asking for it does not use up the newer entry.
    EXPECT_FALSE(guard.consumeIfSameSnapshot(QStringLiteral("l2"), at));
    // The same instant written at +01:00: 10:00:05.123 UTC reads 11:00:05.123 there and still
    // matches.
    EXPECT_TRUE(guard.consumeIfSameSnapshot(QStringLiteral("l2"), at.addSecs(5).toOffsetFromUtc(3600)));
    EXPECT_EQ(guard.size(), 0);
}

} // namespace
} // namespace qn
