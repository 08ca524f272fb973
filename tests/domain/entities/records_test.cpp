#include "domain/entities/api_call_log_entity.h"
#include "domain/entities/category_entity.h"
#include "domain/entities/links_export_document.h"
#include "domain/entities/request_cancel.h"
#include "domain/entities/tag_entity.h"
#include "domain/entities/user_settings_entity.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

const QDateTime kNow(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

TEST(IdRecords, CompareAndHashByIdAlone) {
    const TagEntity tag{QStringLiteral("t1"), QStringLiteral("u1"), QStringLiteral("News"), kNow, std::nullopt, 2};
    TagEntity renamed = tag;
    renamed.name = QStringLiteral("Politics");
    EXPECT_EQ(tag, renamed);
    EXPECT_EQ(qHash(tag), qHash(renamed));
    EXPECT_EQ(tag.toString(), QStringLiteral("TagEntity(id: t1, name: News)"));

    const CategoryEntity category{QStringLiteral("c1"), std::nullopt, QStringLiteral("Tech"), std::nullopt,
                                  std::nullopt, 4};
    CategoryEntity recounted = category;
    recounted.linkCount = 9;
    EXPECT_EQ(category, recounted);
    EXPECT_EQ(category.toString(), QStringLiteral("CategoryEntity(id: c1, name: Tech)"));

    const ApiCallLogEntity log{QStringLiteral("l1"), QStringLiteral("k1"), QStringLiteral("website"),
                               QStringLiteral("done")};
    ApiCallLogEntity other = log;
    other.state = QStringLiteral("failed");
    EXPECT_EQ(log, other);
    EXPECT_EQ(log.toString(), QStringLiteral("ApiCallLogEntity(id: l1, linkId: k1, callType: website, state: done)"));
}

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
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(handle.isCancelled());
    handle.cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(handle.isCancelled());
}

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
    for (const char* wire : {"Web", "desktop", ""}) {
        try {
            linksExportAppTypeFromWire(QString::fromLatin1(wire));
            ADD_FAILURE() << "accepted " << wire;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.name(), QStringLiteral("app_type"));
            EXPECT_EQ(error.message(), QStringLiteral("Unsupported app_type"));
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
    same.updatedAt = kNow.addSecs(1);
    EXPECT_NE(record, same);
    LinksExportLinkRecord emptyWorkspace = record;
    emptyWorkspace.workspaceId = QString();
    EXPECT_NE(record, emptyWorkspace) << "absent and empty are different values";

    EXPECT_EQ((LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("My Links")}),
              (LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("My Links")}));
    EXPECT_NE((LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("My Links")}),
              (LinksExportWorkspaceRef{QStringLiteral("w"), QStringLiteral("w")}));
    EXPECT_EQ(LinksExportDocument{}.schemaVersion, QStringLiteral("1.0"));
}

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

TEST(UserSettingsRow, RoundTripsThroughTheRowKeys) {
    UserSettingsEntity settings;
    settings.userId = QStringLiteral("u1");
    settings.language = QStringLiteral("de");
    settings.autoSyncEnabled = false;
    settings.defaultLinksPrivate = true;
    settings.listTextMode = QStringLiteral("translated");
    settings.updatedAt = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    const Json row = settings.toRow();
    EXPECT_EQ(row["updated_at"], "2025-03-04T05:06:07.089Z");
    EXPECT_EQ(row["default_links_private"], true);
    const UserSettingsEntity back = UserSettingsEntity::fromRow(row, kNow);
    EXPECT_EQ(back.language, QStringLiteral("de"));
    EXPECT_FALSE(back.autoSyncEnabled);
    EXPECT_TRUE(back.defaultLinksPrivate);
    EXPECT_EQ(back.listTextMode, QStringLiteral("translated"));
    EXPECT_EQ(back.updatedAt, settings.updatedAt);
}

} // namespace
} // namespace qn
