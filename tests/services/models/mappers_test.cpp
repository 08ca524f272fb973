/*
 * Checks the mappers between database rows, domain entities and the companions used for writing,
 * as well as the one from a server record to a link companion. A companion column has three states
 * that the tests keep apart: absent, so a write leaves it alone; present but empty, so a write
 * clears it; and present with a value. Most tests fill a source object, map it and then check
 * which columns are present before looking at their values.
 */
#include "services/models/entity_mappers.h"
#include "services/models/link_mapper.h"
#include "services/models/mobile_link_record_companion.h"
#include "core/utils/record_version.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace qn {
namespace {

// Two different times, so a mapper that mixed up two date columns would be noticed wherever the
// columns are given different ones.
const QDateTime kT1(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
const QDateTime kT2(QDate(2026, 2, 2), QTime(9, 30), Qt::UTC);

// A row with a value in each optional column it sets, including the bookkeeping ones. A column
// left at its default could be dropped by a mapper without any test seeing it, so a new column
// should be given a value here as well.
LinkEntry fullRow() {
    LinkEntry row;
    row.id = QStringLiteral("l1");
    row.userId = QStringLiteral("u1");
    row.workspaceId = QStringLiteral("w1");
    row.url = QStringLiteral("https://example.org");
    row.title = QStringLiteral("Title");
    row.description = QStringLiteral("Desc");
    row.contentSummary = QStringLiteral("Sum");
    row.categoryId = QStringLiteral("c1");
    row.sourceType = QStringLiteral("document_pdf");
    row.localMediaPath = QStringLiteral("documents/a.pdf");
    row.remoteMediaPath = QStringLiteral("u1/a.pdf");
    row.aiTags = QStringLiteral("a,b");
    row.isFavorite = true;
    row.isRead = true;
    row.readAt = kT1;
    row.isPrivate = true;
    row.syncedAt = kT2;
    row.isDeleted = true;
    row.deletedAt = kT2;
    row.version = 7;
    row.createdAt = kT1;
    row.updatedAt = kT2;
    row.rawInformation = QStringLiteral("raw");
    row.aiProcessedAt = kT2;
    row.aiProcessingState = QStringLiteral("completed");
    row.aiModelUsed = QStringLiteral("m");
    row.contentHash = QStringLiteral("hash");
    row.contentLanguage = QStringLiteral("de");
    row.bodyHash = QStringLiteral("body");
    row.contentEdited = true;
    row.lastHealthCheckAt = kT1;
    row.httpStatusCode = 404;
    row.contentFormat = QStringLiteral("article");
    row.contentAccess = QStringLiteral("full");
    row.createdByDeviceId = QStringLiteral("dev");
    row.syncBlockedReason = QStringLiteral("blocked");
    row.aiProcessingError = QStringLiteral("retry:timeout");
    return row;
}

TEST(LinkMapperTest, RowRoundTripCarriesEveryEntryColumnAndLeavesBookkeepingAbsent) {
    const LinkEntry row = fullRow();
    // Goes from row to entity to companion, so a column survives only if both mappers carry it.
    const LinksCompanion c = LinkMapper::toCompanion(LinkMapper::toEntity(row));

    // Bookkeeping the entry does not carry stays absent, so a write keeps or defaults it.
    EXPECT_FALSE(c.isDeleted.present());
    EXPECT_FALSE(c.deletedAt.present());
    EXPECT_FALSE(c.version.present());
    EXPECT_FALSE(c.contentEdited.present());
    EXPECT_FALSE(c.createdByDeviceId.present());
    EXPECT_FALSE(c.rowid.present());

    // Every other column comes back as stored.
    LinksCompanion expected;
    // Copies the row's fields into the companion pairwise, without naming them. A column added to
    // the table therefore enters the expectation by itself, and the test fails until the mappers
    // carry it or it is listed as absent below.
    LinkEntry::forEachField(
        [&](int, const auto& rowField, auto& companionField) { companionField = rowField; }, row, expected);
    // Assigning an empty Value takes a column back to absent. These five were filled from the row
    // by the loop above, although the entity has no place for them.
    expected.isDeleted = Value<bool>();
    expected.deletedAt = Value<std::optional<QDateTime>>();
    expected.version = Value<qint64>();
    expected.contentEdited = Value<bool>();
    expected.createdByDeviceId = Value<std::optional<QString>>();
    EXPECT_EQ(c, expected) << c.toString().toStdString();
}

TEST(LinkMapperTest, EmptyOptionalFieldIsWrittenAsAClearedColumn) {
    LinkEntity entity = LinkMapper::toEntity(fullRow());
    entity.description = std::nullopt;
    entity.httpStatusCode = std::nullopt;
    const LinksCompanion c = LinkMapper::toCompanion(entity);
    // Presence comes first because the next line dereferences the column. Present with nullopt
    // means the user's clearing reaches the database; an absent column would leave the old text in
    // place.
    ASSERT_TRUE(c.description.present());
    EXPECT_EQ(*c.description, std::nullopt);
    ASSERT_TRUE(c.httpStatusCode.present());
    EXPECT_EQ(*c.httpStatusCode, std::nullopt);
}

TEST(LinkMapperTest, ExtrasDefaultToEmptyAndAreTakenAsGiven) {
    const LinkEntity plain = LinkMapper::toEntity(fullRow());
    // The row's aiTags text "a,b" is not turned into tag entities; tags come only from the extras
    // argument, while aiTags stays as plain text.
    EXPECT_TRUE(plain.tags.isEmpty());
    EXPECT_TRUE(plain.extractedUrls.isEmpty());
    EXPECT_FALSE(plain.displayTitle);
    EXPECT_FALSE(plain.displaySummary);
    EXPECT_EQ(plain.httpStatusCode, 404);
    EXPECT_EQ(plain.aiTags, QStringLiteral("a,b"));

    // Filled by position: the last value, 3, is the link count checked below.
    TagEntity tag{QStringLiteral("t"), QStringLiteral("u1"), QStringLiteral("News"), kT1, std::nullopt, 3};
    ExtractedUrlEntity url{QStringLiteral("x"), QStringLiteral("https://a"), std::nullopt, QStringLiteral("video")};
    // The extras are given in the order tags, extracted addresses, display title, display summary,
    // and are expected back just as they were passed.
    const LinkEntity rich =
        LinkMapper::toEntity(fullRow(), {{tag}, {url}, QStringLiteral("Titel"), QStringLiteral("Zusammenfassung")});
    ASSERT_EQ(rich.tags.size(), 1);
    EXPECT_EQ(rich.tags.front().linkCount, 3);
    ASSERT_EQ(rich.extractedUrls.size(), 1);
    EXPECT_EQ(rich.extractedUrls.front().type, QStringLiteral("video"));
    EXPECT_EQ(rich.displayTitle, QStringLiteral("Titel"));
    EXPECT_EQ(rich.displaySummary, QStringLiteral("Zusammenfassung"));
}

TEST(TagMapperTest, TagWithoutWorkspaceLeavesTheColumnAbsentAndCountDefaultsToZero) {
    Tag row;
    row.id = QStringLiteral("t1");
    row.userId = QStringLiteral("u1");
    row.name = QStringLiteral("Work");
    row.createdAt = kT1;
    // A version is set on the row to show that it does not come back out: the companion below has
    // no version, so writing a tag does not overwrite the stored one.
    row.version = 4;
    const TagEntity entity = TagMapper::toEntity(row);
    EXPECT_EQ(entity.linkCount, 0);
    EXPECT_EQ(entity.workspaceId, std::nullopt);

    const TagsCompanion c = TagMapper::toCompanion(entity);
    // A missing workspace is left absent rather than written as empty, so saving such an entity
    // does not remove a tag from its workspace. This differs from the optional link columns, where
    // empty means cleared.
    EXPECT_FALSE(c.workspaceId.present());
    EXPECT_FALSE(c.version.present());
    EXPECT_FALSE(c.updatedAt.present());
    EXPECT_FALSE(c.isDeleted.present());
    EXPECT_EQ(*c.name, QStringLiteral("Work"));

    TagEntity inWorkspace = entity;
    inWorkspace.workspaceId = QStringLiteral("w1");
    EXPECT_EQ(*TagMapper::toCompanion(inWorkspace).workspaceId, std::optional<QString>(QStringLiteral("w1")));
}

TEST(WorkspaceMapperTest, RoleAndMemberCountComeOnlyFromTheCaller) {
    WorkspaceEntry row;
    row.id = QStringLiteral("w1");
    row.kind = QStringLiteral("team");
    row.name = QStringLiteral("Team");
    row.ownerId = QStringLiteral("u1");
    row.maxTeamSize = 8;
    row.createdAt = kT1;
    row.updatedAt = kT2;
    row.version = 3;
    // Without the extra arguments the role and the count are unset, not guessed from the owner id
    // or the team size.
    const WorkspaceEntity plain = WorkspaceMapper::fromEntry(row);
    EXPECT_FALSE(plain.role);
    EXPECT_FALSE(plain.memberCount);
    EXPECT_EQ(plain.maxTeamSize, 8);
    EXPECT_EQ(plain.version, 3);

    const WorkspaceEntity listed = WorkspaceMapper::fromEntry(row, QStringLiteral("owner"), 4);
    EXPECT_EQ(listed.role, QStringLiteral("owner"));
    EXPECT_EQ(listed.memberCount, 4);

    // The companion is made from the entity with role and count. Deletion time stays absent, so
    // writing a workspace back does not undo a deletion mark.
    const WorkspacesCompanion c = WorkspaceMapper::toCompanion(listed);
    EXPECT_FALSE(c.deletedAt.present());
    EXPECT_EQ(*c.maxTeamSize, 8);
    EXPECT_EQ(*c.updatedAt, kT2);
}

TEST(TeamMemberMapperTest, DisplayTextsAreNeverFilledFromTheRow) {
    // The row holds only ids, a role and a joining time, so the display texts have no source here
    // and must stay unset until a caller supplies them.
    TeamMemberEntry row{QStringLiteral("w1"), QStringLiteral("u2"), QStringLiteral("member"), kT1};
    const TeamMemberEntity member = TeamMemberMapper::fromEntry(row);
    EXPECT_FALSE(member.displayName);
    EXPECT_FALSE(member.secondaryLabel);
    EXPECT_EQ(member.role, QStringLiteral("member"));
    const TeamMembersCompanion c = TeamMemberMapper::toCompanion(member);
    EXPECT_EQ(*c.joinedAt, kT1);
}

TEST(MobileLinkRecordToCompanionTest, ServerRecordBecomesASyncedRowThatKeepsLocalOnlyColumns) {
    // Leaves the title unset and gives the tags as a list, the two places where the server's form
    // differs from the table's.
    MobileLinkRecord record;
    record.id = QStringLiteral("l9");
    record.userId = QStringLiteral("u1");
    record.url = QStringLiteral("https://example.org");
    record.sourceType = QStringLiteral("manual");
    record.aiTags = {QStringLiteral("a"), QStringLiteral("b")};
    record.aiProcessingState = QStringLiteral("completed");
    record.version = 5;
    record.createdAt = kT1;
    record.updatedAt = kT2;

    // The second argument is the time of the sync and ends up in syncedAt; it is not read from the
    // record.
    const LinksCompanion c = MobileLinkRecordToCompanion::toLinksCompanion(record, kT2);
    EXPECT_EQ(*c.aiTags, std::optional<QString>(QStringLiteral("a,b")));
    // No title from the server: the table needs one, so the address's host stands in.
    EXPECT_EQ(*c.title, QStringLiteral("example.org"));
    EXPECT_EQ(*c.version, 5);
    EXPECT_EQ(*c.syncedAt, std::optional<QDateTime>(kT2));
    // These columns must be absent, not empty: a present empty value would wipe the local file
    // path, the read mark or the error when a server record is written over an existing row.
    for (bool present : {c.localMediaPath.present(), c.isRead.present(), c.readAt.present(),
                         c.syncBlockedReason.present(), c.aiProcessingError.present()}) {
        EXPECT_FALSE(present);
    }

    // An empty tag list becomes an empty column rather than an empty string, and the column is
    // still present, so tags removed on the server are cleared locally.
    record.aiTags.clear();
    EXPECT_EQ(*MobileLinkRecordToCompanion::toLinksCompanion(record, kT2).aiTags, std::nullopt);
}

TEST(MobileLinkRecordToCompanionTest, AVersionNoLocalEditCouldPassIsRefused) {
    MobileLinkRecord record;
    record.id = QStringLiteral("l9");
    // The largest 64-bit number leaves no room for a local edit to count up from it, so the record
    // is refused with an exception instead of being stored.
    record.version = std::numeric_limits<qint64>::max();
    EXPECT_THROW(MobileLinkRecordToCompanion::toLinksCompanion(record, kT2), std::out_of_range);
    // The limit itself is still accepted; only values beyond it are refused.
    record.version = kMaxRecordVersion;
    EXPECT_EQ(*MobileLinkRecordToCompanion::toLinksCompanion(record, kT2).version, kMaxRecordVersion);
}

TEST(MobileLinkRecordToCompanionTest, TitleFallsBackToTheHostThenUntitled) {
    MobileLinkRecord record;
    record.id = QStringLiteral("l9");
    record.url = QStringLiteral("https://example.org/a");
    // The three steps in order: "  Kept  " is trimmed to "Kept"; a title of spaces counts as none
    // and gives the host example.org, without scheme or path; with no address either, the fixed
    // word is used.
    record.title = QStringLiteral("  Kept  ");
    EXPECT_EQ(*MobileLinkRecordToCompanion::toLinksCompanion(record, kT2).title, QStringLiteral("Kept"));
    record.title = QStringLiteral("   ");
    EXPECT_EQ(*MobileLinkRecordToCompanion::toLinksCompanion(record, kT2).title, QStringLiteral("example.org"));
    record.url = QString();
    EXPECT_EQ(*MobileLinkRecordToCompanion::toLinksCompanion(record, kT2).title, QStringLiteral("Untitled"));
}

} // namespace
} // namespace qn
