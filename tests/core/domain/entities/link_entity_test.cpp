/*
 * Tests the link record: copying it with chosen changes, identity and hashing, its text form, and
 * the answers derived from its fields, such as team link, list title, access notice and content
 * type. Most tests start from one filled-in sample and change just the fields they are about, so
 * an unexpected loss shows up against known values. Equality looks at the id alone, so tests about
 * copying must compare fields one by one as well. The parameterised suites keep inputs and
 * expected results in a table and run each row through one short test body.
 */
#include "core/domain/entities/link_entity.h"

#include <gtest/gtest.h>

#include <QSet>

#include <unordered_set>

namespace qn {
namespace {

// Workspace and user share one id, which makes the sample a personal link until a test sets
// another workspaceId. The title and displayTitle differ on purpose, so a test can tell which of
// the two was used.
LinkEntity sampleLink() {
    LinkEntity link;
    link.id = QStringLiteral("link-1");
    link.userId = QStringLiteral("user-1");
    link.workspaceId = QStringLiteral("user-1");
    link.url = QStringLiteral("https://example.com/a");
    link.title = QStringLiteral("Example");
    link.description = QStringLiteral("desc");
    link.sourceType = QStringLiteral("manual");
    link.remoteMediaPath = QStringLiteral("remote/a.png");
    link.readAt = QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC);
    link.createdAt = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    link.updatedAt = link.createdAt;
    link.aiProcessingState = QStringLiteral("completed");
    link.contentHash = QStringLiteral("hash");
    link.httpStatusCode = 200;
    // Gives ids tag-0 to tag-2; the copy tests rely on the count of three and on tag-2 being last.
    for (int i = 0; i < 3; ++i) {
        TagEntity tag;
        tag.id = QStringLiteral("tag-%1").arg(i);
        tag.name = QStringLiteral("Tag %1").arg(i);
        link.tags.append(tag);
    }
    link.extractedUrls = {ExtractedUrlEntity{QStringLiteral("u1"), QStringLiteral("https://x.test"), std::nullopt,
                                             QStringLiteral("url")}};
    link.syncBlockedReason = QStringLiteral("blocked by server");
    link.displayTitle = QStringLiteral("Beispiel");
    return link;
}

TEST(LinkEntityCopyWith, NoArgumentKeepsEveryField) {
    const LinkEntity link = sampleLink();
    const LinkEntity copy = link.copyWith();
    // Passes as soon as the ids match, so it proves little about the copy. The field checks that
    // follow are what would catch a dropped value.
    EXPECT_EQ(copy, link);
    EXPECT_EQ(copy.url, link.url);
    EXPECT_EQ(copy.title, link.title);
    EXPECT_EQ(copy.description, link.description);
    EXPECT_EQ(copy.readAt, link.readAt);
    EXPECT_EQ(copy.contentHash, link.contentHash);
    EXPECT_EQ(copy.tags.size(), 3);
    EXPECT_EQ(copy.extractedUrls.size(), 1);
    EXPECT_EQ(copy.syncBlockedReason, link.syncBlockedReason);
    EXPECT_EQ(copy.displayTitle, link.displayTitle);
}

TEST(LinkEntityCopyWith, AbsentUpdateClearsAClearableField) {
    const LinkEntity link = sampleLink();
    // The inner braces build an update that is present but holds nothing, which clears the field.
    // Leaving a field out of the list means something else: the old value stays.
    const LinkEntity copy = link.copyWith({.url = {std::nullopt}, .readAt = {std::nullopt}});
    EXPECT_FALSE(copy.url.has_value());
    EXPECT_FALSE(copy.readAt.has_value());
    // Fields not named are kept.
    EXPECT_EQ(copy.description, link.description);
    EXPECT_EQ(copy.title, link.title);
}

TEST(LinkEntityCopyWith, PresentUpdateReplacesValues) {
    const LinkEntity link = sampleLink();
    const QDateTime later(QDate(2025, 6, 1), QTime(9, 0), Qt::UTC);
    // Clearable fields such as url and aiProcessingError take their new value in braces, while
    // title and isFavorite take it bare. Designated initialisers must follow the declaration order
    // of the members, so reordering those members breaks this call.
    const LinkEntity copy = link.copyWith({.url = {QStringLiteral("https://example.com/b")},
                                           .title = QStringLiteral("New"),
                                           .isFavorite = true,
                                           .updatedAt = later,
                                           .aiProcessingState = QStringLiteral("pending"),
                                           .aiProcessingError = {QStringLiteral("retry:timeout:x")}});
    EXPECT_EQ(copy.url, QStringLiteral("https://example.com/b"));
    EXPECT_EQ(copy.title, QStringLiteral("New"));
    EXPECT_TRUE(copy.isFavorite);
    EXPECT_EQ(copy.updatedAt, later);
    EXPECT_EQ(copy.aiProcessingState, QStringLiteral("pending"));
    EXPECT_EQ(copy.aiProcessingError, QStringLiteral("retry:timeout:x"));
    EXPECT_EQ(link.title, QStringLiteral("Example")) << "the original must stay unchanged";
}

TEST(LinkEntityCopyWith, NeverTouchesTagsOrServerBookkeeping) {
    const LinkEntity link = sampleLink();
    // An empty list counts as a real new value here: it replaces the one extracted URL instead of
    // being read as "no change".
    const LinkEntity copy = link.copyWith({.extractedUrls = QList<ExtractedUrlEntity>{}});
    EXPECT_TRUE(copy.extractedUrls.isEmpty());
    // Asserts instead of expecting, because the next check indexes element 2 and would run past
    // the end of a shorter list.
    ASSERT_EQ(copy.tags.size(), 3);
    EXPECT_EQ(copy.tags[2].id, QStringLiteral("tag-2"));
    EXPECT_EQ(copy.remoteMediaPath, link.remoteMediaPath);
    EXPECT_EQ(copy.httpStatusCode, 200);
    EXPECT_EQ(copy.workspaceId, link.workspaceId);
}

TEST(LinkEntityEquality, SameIdIsEqualAndHashesAlike) {
    LinkEntity a = sampleLink();
    LinkEntity b = sampleLink();
    // A different title and a missing url must affect neither equality nor the hashes, since the
    // id is still link-1 on both sides.
    b.title = QStringLiteral("Other title");
    b.url.reset();
    EXPECT_EQ(a, b);
    // Both hash functions are checked because QSet uses qHash and the standard unordered
    // containers use std::hash. Equal links with different hashes would be stored twice or not
    // found.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<LinkEntity>{}(a), std::hash<LinkEntity>{}(b));
    b.id = QStringLiteral("link-2");
    EXPECT_NE(a, b);
    // The extra parentheses keep the comma inside the braces from being taken as a macro argument
    // separator.
    EXPECT_EQ((QSet<LinkEntity>{a, b}).size(), 2);
}

TEST(LinkEntityText, ShowsIdAndTitle) {
    // The stored title is printed, not the translated one: the sample's displayTitle is
    // "Beispiel", yet the text says "Example".
    EXPECT_EQ(sampleLink().toString(), QStringLiteral("LinkEntity(id: link-1, title: Example)"));
}

// The name becomes the suffix of the generated test name, so it must be unique within the suite
// and use only letters, digits and underscores. The same holds for the other case tables.
struct TeamLinkCase {
    const char* name;
    std::optional<QString> workspaceId;
    bool expected;
};

class LinkEntityTeamLink : public ::testing::TestWithParam<TeamLinkCase> {};

TEST_P(LinkEntityTeamLink, Classifies) {
    LinkEntity link = sampleLink();
    link.workspaceId = GetParam().workspaceId;
    EXPECT_EQ(link.isTeamLink(), GetParam().expected);
}

// The sample user is user-1, so a workspace of user-1 is personal and team-7 is a team. An absent
// workspace and a present but empty one both count as not a team.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEntityTeamLink,
    ::testing::Values(TeamLinkCase{"absent", std::nullopt, false}, TeamLinkCase{"empty", QString(), false},
                      TeamLinkCase{"personal", QStringLiteral("user-1"), false},
                      TeamLinkCase{"team", QStringLiteral("team-7"), true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListTitleCase {
    const char* name;
    std::optional<QString> displayTitle;
    QString expected;
};

class LinkEntityListTitle : public ::testing::TestWithParam<ListTitleCase> {};

TEST_P(LinkEntityListTitle, PrefersNonBlankTranslation) {
    LinkEntity link = sampleLink();
    // The padding shows that the fallback title is returned untouched, while a translation is
    // trimmed: " Wort " gives "Wort", but a translation of three blanks gives "  Stored  " with
    // its spaces kept.
    link.title = QStringLiteral("  Stored  ");
    link.displayTitle = GetParam().displayTitle;
    EXPECT_EQ(link.listTitle(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkEntityListTitle,
    ::testing::Values(ListTitleCase{"absent", std::nullopt, QStringLiteral("  Stored  ")},
                      ListTitleCase{"blanks", QStringLiteral("   "), QStringLiteral("  Stored  ")},
                      ListTitleCase{"padded", QStringLiteral(" Wort "), QStringLiteral("Wort")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkEntityContentAccess, NoticeOnlyForUnreadableClasses) {
    LinkEntity link = sampleLink();
    for (const char* access : {"paywall", "blocked", "unavailable"}) {
        link.contentAccess = QString::fromLatin1(access);
        EXPECT_TRUE(link.showsContentAccessNotice()) << access;
    }
    link.contentAccess = QStringLiteral("full");
    EXPECT_FALSE(link.showsContentAccessNotice());
    // The match is case-sensitive, so "Paywall" shows no notice although "paywall" does. An absent
    // value shows none either.
    link.contentAccess = QStringLiteral("Paywall");
    EXPECT_FALSE(link.showsContentAccessNotice());
    link.contentAccess.reset();
    EXPECT_FALSE(link.showsContentAccessNotice());
}

struct ContentTypeCase {
    const char* name;
    QString sourceType;
    std::optional<QString> url;
    std::optional<QString> localMediaPath;
    ContentType expected;
};

class LinkContentType : public ::testing::TestWithParam<ContentTypeCase> {};

TEST_P(LinkContentType, ClassifiesInOrder) {
    // Starts from a blank link instead of the sample, whose url would otherwise leak into cases
    // that leave it out.
    LinkEntity link;
    link.sourceType = GetParam().sourceType;
    link.url = GetParam().url;
    link.localMediaPath = GetParam().localMediaPath;
    EXPECT_EQ(classifyContentType(link), GetParam().expected);
}

// The rows pin down precedence. A document source type wins over a video address, so document_pdf
// with a youtu.be link is text; an image source wins over an ordinary web address. A local file
// counts as an image when the url is absent or empty, and with neither file nor url the result is
// text. Letter case in the YouTube host does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkContentType,
    ::testing::Values(
        ContentTypeCase{"documentBeatsVideoUrl", "document_pdf", QStringLiteral("https://youtu.be/x"), std::nullopt,
                        ContentType::text},
        ContentTypeCase{"videoSourceType", "video", std::nullopt, std::nullopt, ContentType::video},
        ContentTypeCase{"youtubeUpperCase", "manual", QStringLiteral("https://WWW.YouTube.com/watch?v=1"), std::nullopt,
                        ContentType::video},
        ContentTypeCase{"youtubeShort", "manual", QStringLiteral("https://youtu.be/abc"), std::nullopt,
                        ContentType::video},
        ContentTypeCase{"vimeo", "clipboard", QStringLiteral("https://vimeo.com/1"), std::nullopt, ContentType::video},
        ContentTypeCase{"imageSource", "image", QStringLiteral("https://example.com"), std::nullopt,
                        ContentType::image},
        ContentTypeCase{"localFileWithoutUrl", "manual", std::nullopt, QStringLiteral("media/a.bin"),
                        ContentType::image},
        ContentTypeCase{"localFileWithEmptyUrl", "manual", QString(), QStringLiteral("media/a.bin"),
                        ContentType::image},
        ContentTypeCase{"webLink", "manual", QStringLiteral("https://example.com"), std::nullopt, ContentType::link},
        ContentTypeCase{"note", "manual", QString(), QString(), ContentType::text}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
