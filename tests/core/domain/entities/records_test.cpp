/*
 * Tests the smaller records: tags, categories, call logs, export and import data, user settings,
 * and the handle that cancels a request. Two kinds of equality are kept apart: tags, categories
 * and logs compare by id, while export and import records compare by their full contents. Settings
 * are read from and written to JSON rows, where a missing or unusable value gives way to a default
 * and an unreadable time to one supplied by the caller. A fixed instant stands for "now"
 * throughout, so the results do not depend on the clock.
 */
#include "core/domain/entities/api_call_log_entity.h"
#include "core/domain/entities/category_entity.h"
#include "core/domain/entities/links_export_document.h"
#include "core/domain/entities/links_import_summary.h"
#include "core/domain/entities/request_cancel.h"
#include "core/domain/entities/tag_entity.h"
#include "core/domain/entities/user_settings_entity.h"

#include <gtest/gtest.h>

#include <functional>

namespace qn {
namespace {

// Also passed to fromRow as the fallback time. It lies well away from the 2025 times in the rows,
// so a failed parse cannot be mistaken for a successful one.
const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

TEST(IdRecords, CompareAndHashByIdAlone) {
    // The values are positional and follow the declaration order of the members; inserting or
    // reordering a member shifts what each one sets.
    const TagEntity tag{QStringLiteral("t1"), QStringLiteral("u1"), QStringLiteral("News"), kNow, std::nullopt, 2};
    TagEntity renamed = tag;
    renamed.name = QStringLiteral("Politics");
    EXPECT_EQ(tag, renamed);
    EXPECT_EQ(qHash(tag), qHash(renamed));
    EXPECT_EQ(tag.toString(), QStringLiteral("TagEntity(id: t1, name: News)"));

    const CategoryEntity category{QStringLiteral("c1"), std::nullopt, QStringLiteral("Tech"), std::nullopt,
                                  std::nullopt, 4};
    CategoryEntity recounted = category;
    // A changed count leaves the category equal, because only the id takes part in the comparison.
    recounted.linkCount = 9;
    EXPECT_EQ(category, recounted);
    EXPECT_EQ(category.toString(), QStringLiteral("CategoryEntity(id: c1, name: Tech)"));

    const ApiCallLogEntity log{QStringLiteral("l1"), QStringLiteral("k1"), QStringLiteral("website"),
                               QStringLiteral("done")};
    ApiCallLogEntity other = log;
    // The two logs stay equal although their states differ; the text checked below still shows
    // "done", as only the copy was altered.
    other.state = QStringLiteral("failed");
    EXPECT_EQ(log, other);
    EXPECT_EQ(log.toString(), QStringLiteral("ApiCallLogEntity(id: l1, linkId: k1, callType: website, state: done)"));
}

// A cancel that arrives before there is anything to cancel must not be lost. The handle remembers
// it, and bind then runs the action at once, so the counter is 1 without a second call to cancel.
TEST(RequestCancel, CancelBeforeBindCancelsAtBind) {
    RequestCancel handle;
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    int cancels = 0;
    handle.bind([&cancels] { ++cancels; });
    EXPECT_EQ(cancels, 1);
}

TEST(RequestCancel, CancelRunsTheBoundAction) {
    RequestCancel handle;
    int cancels = 0;
    handle.bind([&cancels] { ++cancels; });
    // Binding alone must not run the action; it runs once when cancel is called.
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(handle.isCancelled());
    handle.cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(handle.isCancelled());
}

// Each pair is checked in both directions, from text to enum and back, so the two mappings cannot
// drift apart unnoticed for these values.
class LinksExportAppTypeWire : public ::testing::TestWithParam<std::pair<const char*, LinksExportAppType>> {};

TEST_P(LinksExportAppTypeWire, RoundTrips) {
    const QString wire = QString::fromLatin1(GetParam().first);
    EXPECT_EQ(linksExportAppTypeFromWire(wire), GetParam().second);
    EXPECT_EQ(toWire(GetParam().second), wire);
}

INSTANTIATE_TEST_SUITE_P(All, LinksExportAppTypeWire,
                         ::testing::Values(std::pair{"mobile", LinksExportAppType::mobile},
                                           std::pair{"web", LinksExportAppType::web},
                                           std::pair{"extension", LinksExportAppType::extension}));

TEST(LinksExportAppType, UnknownOrMiscasedWireIsAnArgumentError) {
    // Matching is exact: "Web" fails on its capital letter alone, and an empty string is refused
    // instead of being given a default.
    for (const char* wire : {"Web", "desktop", ""}) {
        // A hand-written try block is used so that the contents of the error can be checked too.
        // ADD_FAILURE is reached only if nothing was thrown, and the loop still goes on to the
        // next input.
        try {
            linksExportAppTypeFromWire(QString::fromLatin1(wire));
            ADD_FAILURE() << "accepted " << wire;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), QStringLiteral("app_type"));
            EXPECT_EQ(error.message(), QStringLiteral("Unsupported app_type"));
            // The error carries the rejected text exactly as it came in, with no trimming or
            // change of case.
            EXPECT_EQ(error.invalidValue(), QString::fromLatin1(wire));
        }
    }
}

TEST(LinksExportRecords, CompareByAllFields) {
    const LinksExportLinkRecord record{QStringLiteral("https://a.test"), QStringLiteral("A"), false, true, kNow, kNow,
                                       QStringLiteral("h"), std::nullopt};
    LinksExportLinkRecord same = record;
    EXPECT_EQ(record, same);
    EXPECT_EQ(qHash(record), qHash(same));
    // One second of difference in a single field is enough to make the records unequal, unlike the
    // records compared by id above.
    same.updatedAt = kNow.addSecs(1);
    EXPECT_NE(record, same);
    LinksExportLinkRecord emptyWorkspace = record;
    emptyWorkspace.workspaceId = QString();
    EXPECT_NE(record, emptyWorkspace) << "absent and empty are different values";

    EXPECT_EQ((LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("My Links")}),
              (LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("My Links")}));
    // Both references have the id "w" and differ only in name, so this fails if the comparison
    // stops at the id.
    EXPECT_NE((LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("My Links")}),
              (LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("w")}));
    EXPECT_EQ(LinksExportDocument{}.schemaVersion, QStringLiteral("1.0"));
}

// The row mixes three kinds of input: good values, a flag given as the text "yes" instead of a
// boolean, and a time that cannot be parsed. Keys such as view_mode are left out altogether. None
// of these may make the read fail; the unreadable time becomes the kNow that was passed in.
TEST(UserSettingsRow, MissingOrMistypedFieldsTakeDefaults) {
    const UserSettingsEntity settings =
        UserSettingsEntity::fromRow(Json{{"user_id", "u1"}, {"theme_mode", "dark"}, {"auto_sync_enabled", "yes"},
                                         {"updated_at", "not a time"}},
                                    kNow);
    EXPECT_EQ(settings.userId, QStringLiteral("u1"));
    EXPECT_EQ(settings.themeMode, QStringLiteral("dark"));
    EXPECT_EQ(settings.viewMode, QStringLiteral("normal"));
    EXPECT_EQ(settings.language, QStringLiteral("system"));
    EXPECT_TRUE(settings.autoSyncEnabled);
    EXPECT_TRUE(settings.autoProcessEnabled);
    EXPECT_TRUE(settings.defaultFilesPrivate);
    EXPECT_FALSE(settings.defaultLinksPrivate);
    EXPECT_FALSE(settings.processPrivateEnabled);
    EXPECT_EQ(settings.listTextMode, QStringLiteral("original"));
    EXPECT_EQ(settings.updatedAt, kNow);
}

// The flags, language and list mode are set to the opposite of, or something other than, their
// defaults. If a key were misspelt on one side, the read would fall back to the default and the
// check would fail.
TEST(UserSettingsRow, RoundTripsThroughTheRowKeys) {
    UserSettingsEntity settings;
    settings.userId = QStringLiteral("u1");
    settings.language = QStringLiteral("de");
    settings.autoSyncEnabled = false;
    settings.defaultLinksPrivate = true;
    settings.listTextMode = QStringLiteral("translated");
    settings.updatedAt = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    const Json row = settings.toRow();
    // The time is written in UTC with three digits of milliseconds, so 89 ms becomes .089 and not
    // .89.
    EXPECT_EQ(row["updated_at"], "2025-03-04T05:06:07.089Z");
    EXPECT_EQ(row["default_links_private"], true);
    const UserSettingsEntity back = UserSettingsEntity::fromRow(row, kNow);
    EXPECT_EQ(back.language, QStringLiteral("de"));
    EXPECT_FALSE(back.autoSyncEnabled);
    EXPECT_TRUE(back.defaultLinksPrivate);
    EXPECT_EQ(back.listTextMode, QStringLiteral("translated"));
    EXPECT_EQ(back.updatedAt, settings.updatedAt);
}

// Holds one workspace and one link because some of the changes below edit element 0 of those
// lists. The appType is left at its default, which must differ from web for the appType case to
// mean anything.
LinksExportDocument sampleDocument() {
    LinksExportDocument document;
    document.exportedAt = kNow;
    document.username = QStringLiteral("ann");
    document.userId = QStringLiteral("u1");
    document.appVersion = QStringLiteral("2.3.0");
    document.workspaces = {LinksExportWorkspaceRef{QStringLiteral("u1"), QStringLiteral("My Links")}};
    document.links = {LinksExportLinkRecord{QStringLiteral("https://a.test"), QStringLiteral("A"), false, true, kNow,
                                            kNow, QStringLiteral("h"), QStringLiteral("u1")}};
    return document;
}

// The function edits the given document in place, so the test body hands it a copy and keeps the
// original for comparison.
struct DocumentChange {
    const char* name;
    std::function<void(LinksExportDocument&)> apply;
};

class LinksExportDocumentEquality : public ::testing::TestWithParam<DocumentChange> {};

// Two documents are the same document only when every field agrees; a copy agrees and hashes alike.
TEST_P(LinksExportDocumentEquality, AnyFieldMakesADifference) {
    const LinksExportDocument document = sampleDocument();
    const LinksExportDocument copy = document;
    EXPECT_EQ(document, copy);
    EXPECT_EQ(qHash(document), qHash(copy));

    LinksExportDocument changed = document;
    GetParam().apply(changed);
    EXPECT_NE(document, changed);
}

// Each row changes one thing, so a failing name points at the field that equality ignores. A
// single millisecond in exportedAt matters, and so do changes nested inside a workspace or link. A
// field added to the document needs a row here, or nothing tests that it is compared.
INSTANTIATE_TEST_SUITE_P(
    Fields, LinksExportDocumentEquality,
    ::testing::Values(
        DocumentChange{"schemaVersion", [](auto& d) { d.schemaVersion = QStringLiteral("2.0"); }},
        DocumentChange{"exportedAt", [](auto& d) { d.exportedAt = kNow.addMSecs(1); }},
        DocumentChange{"usernameAbsent", [](auto& d) { d.username.reset(); }},
        DocumentChange{"userIdEmpty", [](auto& d) { d.userId = QString(); }},
        DocumentChange{"appType", [](auto& d) { d.appType = LinksExportAppType::web; }},
        DocumentChange{"appVersion", [](auto& d) { d.appVersion = QStringLiteral("2.3.1"); }},
        DocumentChange{"workspaceName", [](auto& d) { d.workspaces[0].name = QStringLiteral("u1"); }},
        DocumentChange{"noLinks", [](auto& d) { d.links.clear(); }},
        DocumentChange{"linkTitle", [](auto& d) { d.links[0].title = QStringLiteral("B"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Changing one count at a time, 2 to 0 and then 1 to 0, shows that equal values elsewhere do not
// hide a difference. A default summary has every count at zero.
TEST(LinksImportSummary, ComparesAndHashesByAllCounts) {
    const LinksImportSummary summary{3, 1, 2, 2};
    EXPECT_EQ(summary, (LinksImportSummary{3, 1, 2, 2}));
    EXPECT_EQ(qHash(summary), qHash(LinksImportSummary{3, 1, 2, 2}));
    EXPECT_NE(summary, (LinksImportSummary{3, 1, 2, 0}));
    EXPECT_NE(summary, (LinksImportSummary{3, 0, 2, 2}));
    EXPECT_EQ(LinksImportSummary{}, (LinksImportSummary{0, 0, 0, 0}));
}

// The text goes into the row unchanged under updated_at; expected is the instant that must come
// out.
struct UpdatedAtCase {
    const char* name;
    const char* text;
    QDateTime expected;
};

class UserSettingsUpdatedAt : public ::testing::TestWithParam<UpdatedAtCase> {};

// The hosted backend writes timestamps with microseconds and an offset; all of them must be read as
// the same instant, in UTC, rather than fall back to "now".
TEST_P(UserSettingsUpdatedAt, ReadsBackendTimestampsAsUtc) {
    const UserSettingsEntity settings =
        UserSettingsEntity::fromRow(Json{{"user_id", "u1"}, {"updated_at", GetParam().text}}, kNow);
    EXPECT_EQ(settings.updatedAt, GetParam().expected);
    // Needed besides the equality check, because QDateTime compares instants: a value still
    // carrying a +02:00 offset would equal the expected time without being in UTC.
    EXPECT_EQ(settings.updatedAt.timeSpec(), Qt::UTC);
}

// Microseconds are cut to what QDateTime can hold, so .089123 becomes 89 ms. An offset is
// converted, not dropped: 07:06:07+02:00 is 05:06:07 in UTC. Empty and unreadable texts yield the
// fallback kNow.
INSTANTIATE_TEST_SUITE_P(
    Forms, UserSettingsUpdatedAt,
    ::testing::Values(
        UpdatedAtCase{"microsecondsWithOffset", "2025-03-04T05:06:07.089123+00:00",
                      QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC)},
        UpdatedAtCase{"millisecondsZ", "2025-03-04T05:06:07.089Z",
                      QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC)},
        UpdatedAtCase{"wholeSeconds", "2025-03-04T05:06:07Z", QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        UpdatedAtCase{"otherOffset", "2025-03-04T07:06:07+02:00",
                      QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        UpdatedAtCase{"empty", "", kNow}, UpdatedAtCase{"garbage", "yesterday", kNow}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
