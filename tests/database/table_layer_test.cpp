/*
 * Checks the table layer on in-memory values alone, with no database opened. Companions and
 * hand-built column lists go through toColumns into validateIntegrity, whose collected failures
 * are compared with the expected field names. Row records are checked for their JSON, text,
 * equality and column forms, mostly on one sample link, and stored values are converted in both
 * directions. The number of columns in links (37) is asserted in the definition, JSON and
 * toColumns tests, so a new column means changing each of them.
 */
#include "database/tables.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace qn;
using qn::db::InvalidDataException;

namespace {

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Sets nine fields and leaves the rest at their initial values. ToColumnsWithNullToAbsent counts
// the non-null fields of this record, and the JSON and text tests rely on its null workspaceId and
// unset isRead, so setting another nullable field here changes their results.
LinkEntry sampleLink() {
    LinkEntry e;
    e.id = QStringLiteral("l1");
    e.userId = kGuestUserId;
    e.title = QStringLiteral("Title");
    e.sourceType = QStringLiteral("manual");
    e.aiProcessingState = QStringLiteral("none");
    e.version = 3;
    e.isFavorite = true;
    e.createdAt = utc(2024, 1, 1, 12, 0, 0);
    e.updatedAt = utc(2024, 1, 1, 12, 0, 0);
    return e;
}

} // namespace

// The start and end of the statement are matched exactly, which fixes the column order there. The
// columns between are matched as fragments with their trailing comma, so a fragment cannot match a
// definition that goes on with further clauses. The user_id default is the text of kGuestUserId,
// which the record text test also spells out.
TEST(TableDefinition, LinksCreateTextFollowsTheColumnRules) {
    const QString sql = LinkEntry::tableInfo().createSql();
    EXPECT_TRUE(sql.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS \"links\" (\"id\" TEXT NOT NULL, "
                                              "\"user_id\" TEXT NOT NULL DEFAULT '00000000-0000-4000-a000-000000000001', "
                                              "\"workspace_id\" TEXT NULL, ")))
        << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("\"category_id\" TEXT NULL REFERENCES categories (id), ")));
    EXPECT_TRUE(sql.contains(QStringLiteral("\"source_type\" TEXT NOT NULL DEFAULT 'manual', ")));
    EXPECT_TRUE(sql.contains(QStringLiteral("\"is_favorite\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_favorite\" IN (0, 1)), ")));
    EXPECT_TRUE(sql.contains(QStringLiteral("\"version\" INTEGER NOT NULL DEFAULT 1, ")));
    EXPECT_TRUE(sql.contains(QStringLiteral("\"created_at\" INTEGER NOT NULL, ")));
    EXPECT_TRUE(sql.endsWith(QStringLiteral("\"ai_processing_error\" TEXT NULL, PRIMARY KEY (\"id\"));"))) << sql.toStdString();
    EXPECT_EQ(LinkEntry::tableInfo().columns.size(), 37u);
}

// The name is unique per workspace, not overall, so two workspaces can each have a tag with the
// same name.
TEST(TableDefinition, KeysAndUniqueClauses) {
    EXPECT_TRUE(Tag::tableInfo().createSql().endsWith(
        QStringLiteral("PRIMARY KEY (\"id\"), UNIQUE (\"workspace_id\", \"name\"));")));
    EXPECT_TRUE(Category::tableInfo().createSql().endsWith(
        QStringLiteral("PRIMARY KEY (\"id\"), UNIQUE (\"workspace_id\", \"name\"));")));
    EXPECT_TRUE(TeamMemberEntry::tableInfo().createSql().contains(
        QStringLiteral("\"workspace_id\" TEXT NOT NULL REFERENCES workspaces (id) ON DELETE CASCADE, ")));
    EXPECT_TRUE(TeamMemberEntry::tableInfo().createSql().endsWith(QStringLiteral("PRIMARY KEY (\"workspace_id\", \"user_id\"));")));
    EXPECT_TRUE(SyncMetaData::tableInfo().createSql().endsWith(
        QStringLiteral("PRIMARY KEY (\"device_id\", \"user_id\", \"workspace_id\"));")));
}

// Compares position by position, so the order of the schema entities counts as well as their
// sizes: categories come before links, which reference them, and workspaces before team_members.
TEST(TableDefinition, SchemaOrderAndColumnCounts) {
    const std::vector<std::pair<QString, size_t>> expected{
        {"devices", 9},           {"categories", 13},       {"links", 37},        {"tags", 11},
        {"link_tags", 2},         {"link_locale_texts", 7}, {"api_call_log", 12}, {"sync_meta", 8},
        {"extracted_urls", 6},    {"workspaces", 10},       {"team_members", 4},  {"link_read_toggles", 3},
        {"link_field_changes", 3}};
    const auto& all = db::allSchemaEntities();
    // Must stop the test on a mismatch, because the loop runs over all and would index past the
    // end of expected.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->name, expected[i].first);
        EXPECT_EQ(all[i]->columns.size(), expected[i].second) << expected[i].first.toStdString();
    }
}

// The lookup key is the field name (contentSummary), while the column found carries the database
// name (content_summary). An alias changes only what aliasedName answers; "excluded" is the name
// SQLite gives the rejected row in an upsert.
TEST(TableDefinition, ColumnsReachableByFieldName) {
    const auto* c = LinksTable::column(QStringLiteral("contentSummary"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, QStringLiteral("content_summary"));
    EXPECT_EQ(LinksTable().aliasedName(), QStringLiteral("links"));
    EXPECT_EQ(LinksTable().createAlias(QStringLiteral("excluded")).aliasedName(), QStringLiteral("excluded"));
}

// ---- integrity check ----------------------------------------------------------------------------------

struct IntegrityCase {
    // Becomes the test name suffix, so it must be unique among the cases and hold only letters,
    // digits and underscores.
    const char* name;
    // A function, so that the companion is built inside the running test and not while the cases
    // are registered.
    std::function<db::ColumnValues()> values;
    const db::TableInfo& (*table)();
    // Decides whether an absent required column is a failure: without a title, an insert fails and
    // an update passes.
    bool inserting;
    std::vector<QString> failingFields; // empty: accepted
};

class IntegrityCheck : public ::testing::TestWithParam<IntegrityCase> {};

// Both outcomes are checked: a normal return is right only when no failing field is expected, and
// a throw must carry the expected list. Every failing field is reported in one exception, not just
// the first.
TEST_P(IntegrityCheck, ReportsEveryFailingFieldOrAccepts) {
    const auto& p = GetParam();
    try {
        db::validateIntegrity(p.table(), p.values(), p.inserting);
        EXPECT_TRUE(p.failingFields.empty()) << "accepted although it should fail";
    } catch (const InvalidDataException& e) {
        std::vector<QString> fields;
        for (const auto& f : e.failures()) {
            fields.push_back(f.field);
        }
        // The order matters too, since vectors are compared: an empty workspace insert must report
        // kind before ownerId. The names are field names, even where the input used database
        // names.
        EXPECT_EQ(fields, p.failingFields) << e.message().toStdString();
    }
}

// The title is always present here, even when it is "". That is why an empty title fails on update
// while a missing one passes.
LinksCompanion linkWithTitle(QString title) {
    LinksCompanion c;
    c.title = std::move(title);
    return c;
}

// The length rule counts characters without trimming, so " " is accepted as a title and "" is not.
// It belongs to single columns: an empty ownerId passes.
INSTANTIATE_TEST_SUITE_P(
    Rules, IntegrityCheck,
    ::testing::Values(
        IntegrityCase{"TitleOnly", [] { return linkWithTitle("A").toColumns(); }, &LinkEntry::tableInfo, true, {}},
        IntegrityCase{"BlankTitle", [] { return linkWithTitle(" ").toColumns(); }, &LinkEntry::tableInfo, true, {}},
        IntegrityCase{"NoTitleOnInsert", [] { return LinksCompanion{}.toColumns(); }, &LinkEntry::tableInfo, true, {"title"}},
        IntegrityCase{"NoTitleOnUpdate", [] { return LinksCompanion{}.toColumns(); }, &LinkEntry::tableInfo, false, {}},
        IntegrityCase{"EmptyTitleOnInsert", [] { return linkWithTitle("").toColumns(); }, &LinkEntry::tableInfo, true, {"title"}},
        IntegrityCase{"EmptyTitleOnUpdate", [] { return linkWithTitle("").toColumns(); }, &LinkEntry::tableInfo, false, {"title"}},
        IntegrityCase{"NullUserIdDespiteDefault",
                      [] {
                          // A default stands in only for an absent column. TitleOnly leaves
                          // user_id out and passes, while the explicit null here fails.
                          return db::ColumnValues{{QStringLiteral("user_id"), QVariant()},
                                                  {QStringLiteral("title"), QStringLiteral("A")}};
                      },
                      &LinkEntry::tableInfo, true, {"userId"}},
        IntegrityCase{"NullableColumnTakesNull",
                      [] {
                          auto c = linkWithTitle("A");
                          // An empty optional makes url present with the value null, which differs
                          // from leaving it unassigned.
                          c.url = std::optional<QString>();
                          return c.toColumns();
                      },
                      &LinkEntry::tableInfo, true, {}},
        IntegrityCase{"WorkspaceNeedsKindThenOwner", [] { return WorkspacesCompanion{}.toColumns(); },
                      &WorkspaceEntry::tableInfo, true, {"kind", "ownerId"}},
        IntegrityCase{"WorkspaceEmptyOwnerAccepted",
                      [] { return WorkspacesCompanion::insert("team", "").toColumns(); }, &WorkspaceEntry::tableInfo, true, {}},
        IntegrityCase{"TeamMemberNeedsBothKeys", [] { return TeamMembersCompanion{}.toColumns(); },
                      &TeamMemberEntry::tableInfo, true, {"workspaceId", "userId"}},
        IntegrityCase{"SyncMetaNeedsTheKey", [] { return SyncMetaCompanion{}.toColumns(); }, &SyncMetaData::tableInfo, true,
                      {"deviceId", "userId", "workspaceId"}},
        IntegrityCase{"LinkTagNeedsBoth", [] { return LinkTagsCompanion{}.toColumns(); }, &LinkTag::tableInfo, true,
                      {"linkId", "tagId"}},
        IntegrityCase{"LocaleTextNeedsKeyAndHash", [] { return LinkLocaleTextsCompanion{}.toColumns(); },
                      &LinkLocaleText::tableInfo, true, {"linkId", "locale", "bodyHash"}},
        IntegrityCase{"ExtractedUrlNeedsLinkAndUrl",
                      [] {
                          ExtractedUrlsCompanion c;
                          // With linkId given, url is the only required value left to fail.
                          c.linkId = QStringLiteral("l");
                          return c.toColumns();
                      },
                      &ExtractedUrl::tableInfo, true, {"url"}},
        IntegrityCase{"DevicesRequireNothing", [] { return DevicesCompanion{}.toColumns(); }, &DeviceEntry::tableInfo, true, {}},
        IntegrityCase{"TagEmptyName",
                      [] {
                          TagsCompanion c;
                          c.name = QString();
                          return c.toColumns();
                      },
                      &Tag::tableInfo, true, {"name"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- row records and partial rows -------------------------------------------------------------------

TEST(RowRecord, JsonMapUsesFieldNamesMillisecondsAndBooleans) {
    // Null fields keep their key, so the size equals the column count. The first and last keys
    // show that the object keeps field order instead of sorting by name.
    const Json json = sampleLink().toJson();
    ASSERT_EQ(json.size(), 37u);
    EXPECT_EQ(json.begin().key(), "id");
    EXPECT_EQ((--json.end()).key(), "aiProcessingError");
    // JSON carries milliseconds where the database stores seconds: 1704110400 becomes
    // 1704110400000.
    EXPECT_EQ(json["createdAt"], Json(utc(2024, 1, 1, 12, 0, 0).toSecsSinceEpoch() * 1000));
    EXPECT_EQ(json["isFavorite"], Json(true));
    EXPECT_EQ(json["isRead"], Json(false));
    EXPECT_TRUE(json["workspaceId"].is_null());
    EXPECT_EQ(json["version"], Json(3));

    LinkTag pair{QStringLiteral("l"), QStringLiteral("t")};
    EXPECT_EQ(dumpJson(pair.toJson()), QByteArray(R"({"linkId":"l","tagId":"t"})"));
}

TEST(RowRecord, TextFormListsFieldsInOrder) {
    const QString text = sampleLink().toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("LinkEntry(id: l1, userId: 00000000-0000-4000-a000-000000000001, workspaceId: null")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("aiProcessingError: null)")));
    EXPECT_TRUE(text.contains(QStringLiteral("isFavorite: true")));
}

TEST(RowRecord, EqualityComparesEveryFieldAndTheTimeBasis) {
    LinkLocaleText a{QStringLiteral("l"), QStringLiteral("de"), QStringLiteral("h"), {}, {}, {}, QStringLiteral("en")};
    LinkLocaleText b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    // Changes only the last field, so a comparison that stopped early would be noticed.
    b.sourceLanguage = QStringLiteral("fr");
    EXPECT_FALSE(a == b);

    LinkEntry x = sampleLink();
    LinkEntry y = sampleLink();
    y.createdAt = x.createdAt.toLocalTime(); // same instant, other basis
    // QDateTime's own == compares instants and would call these two equal; the record must also
    // compare the time basis. The check runs only where the conversion really changed the time
    // spec.
    if (y.createdAt.timeSpec() != x.createdAt.timeSpec()) {
        EXPECT_FALSE(x == y);
    }
}

TEST(RowRecord, ToColumnsWithNullToAbsent) {
    const LinkEntry e = sampleLink();
    // With false, null fields are written out as nulls. With true they are left out, which drops
    // 24 of the 37 here.
    EXPECT_EQ(e.toColumns(false).size(), 37u);
    EXPECT_EQ(e.toColumns(true).size(), 13u); // the 13 non-null fields
}

TEST(PartialRow, AbsentIsNotNull) {
    LinksCompanion c;
    c.title = QStringLiteral("A");
    c.url = std::optional<QString>();
    const auto columns = c.toColumns();
    ASSERT_EQ(columns.size(), 2u);
    // Columns come out in table order, not in order of assignment: title was set first but url
    // leads.
    EXPECT_EQ(columns[0].first, QStringLiteral("url"));
    EXPECT_TRUE(columns[0].second.isNull());
    EXPECT_EQ(columns[1].first, QStringLiteral("title"));
    const QString text = c.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("LinksCompanion(id: absent, userId: absent, workspaceId: absent, url: Value(null), title: Value(A)")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("rowid: absent)")));
}

TEST(PartialRow, CopyWithReplacesOnlyGivenValues) {
    TagsCompanion base;
    base.id = QStringLiteral("t1");
    base.name = QStringLiteral("Work");
    base.createdByDeviceId = std::optional<QString>(QStringLiteral("d1"));
    TagsCompanion change;
    // Present but null, so it must overwrite d1. The id and name are absent from the change and
    // therefore keep the base values.
    change.createdByDeviceId = std::optional<QString>();
    const TagsCompanion copy = base.copyWith(change);
    EXPECT_EQ(copy.id, base.id);
    EXPECT_EQ(copy.name, base.name);
    ASSERT_TRUE(copy.createdByDeviceId.present());
    EXPECT_FALSE(copy.createdByDeviceId.value().has_value());
}

// The insert forms take the required values as arguments and leave the others absent.
TEST(PartialRow, InsertForms) {
    const auto pair = LinkTagsCompanion::insert(QStringLiteral("l"), QStringLiteral("t"));
    EXPECT_EQ(*pair.linkId, QStringLiteral("l"));
    EXPECT_FALSE(pair.rowid.present());
    const auto ws = WorkspacesCompanion::insert(QStringLiteral("personal"), QStringLiteral("u"));
    EXPECT_EQ(*ws.kind, QStringLiteral("personal"));
    EXPECT_EQ(*ws.ownerId, QStringLiteral("u"));
    EXPECT_FALSE(ws.name.present());
}

TEST(StoredValues, DateTimesDropTheFractionAndReadBackAsUtc) {
    const QDateTime t = utc(2024, 1, 1, 12, 0, 0, 900);
    EXPECT_EQ(db::dateTimeToStored(t), utc(2024, 1, 1, 12, 0, 0).toSecsSinceEpoch());
    EXPECT_EQ(db::dateTimeFromStored(db::dateTimeToStored(t)), utc(2024, 1, 1, 12, 0, 0));
    // Negative times round down, not toward zero: -1500 ms is -1.5 s and gives -2, where a plain
    // integer division would give -1.
    EXPECT_EQ(db::dateTimeToStored(QDateTime::fromMSecsSinceEpoch(-1500, QTimeZone::utc())), -2);
}

TEST(StoredValues, IntegersFromRealsAndNumericTexts) {
    // The fraction is cut off, not rounded, so 3.9 gives 3. A null gives an empty optional instead
    // of 0.
    EXPECT_EQ(db::integerFromStored(QVariant(3.9)), 3);
    EXPECT_EQ(db::integerFromStored(QVariant(QStringLiteral("42"))), 42);
    EXPECT_FALSE(db::integerFromStored(QVariant()).has_value());
}

TEST(StoredValues, NullInNonNullColumnFailsTheRead) {
    // The index maps each column name to its position in the value list below, so both must keep
    // the same order. Here tag_id points at the null, and mapping must throw instead of filling in
    // an empty text.
    auto index = std::make_shared<QHash<QString, int>>();
    index->insert(QStringLiteral("link_id"), 0);
    index->insert(QStringLiteral("tag_id"), 1);
    db::SqlRow row(index, {QVariant(QStringLiteral("l")), QVariant()});
    EXPECT_THROW(LinkTagsTable::map(row), DatabaseException);
}
