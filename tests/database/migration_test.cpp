// Upgrades from every older schema version, on real files. The old files are built here from what each
// upgrade step adds: a column exists at version V when the step that adds it lies at or below V.

#include "db_test_support.h"

#include "database/daos/links_dao.h"
#include "database/migrations/schema_migrator.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>

using namespace qn;
using namespace qn::test;
using qn::db::DbConnection;

namespace {

// Removes the file with the write-ahead log and index beside it: a log left behind would be read into
// the next file made at the same path.
void removeDatabaseFile(const QString& path) {
    // The empty suffix stands for the database file itself. QFile::remove returns false for a file
    // that is absent, and the result is ignored because a database need not have every one of
    // these files beside it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
}

// The step that adds each column (absent: the column is part of the table from its creation).
const std::map<QString, std::map<QString, int>> kColumnAddedAt{
    {"links",
     {{"raw_information", 2},
      {"ai_processed_at", 2},
      {"ai_processing_state", 2},
      {"ai_model_used", 2},
      {"content_hash", 3},
      {"last_health_check_at", 4},
      {"http_status_code", 4},
      {"is_deleted", 5},
      {"deleted_at", 5},
      {"version", 5},
      {"content_format", 6},
      {"created_by_device_id", 8},
      {"sync_blocked_reason", 12},
      {"ai_processing_error", 13},
      {"is_private", 14},
      {"workspace_id", 15},
      {"is_read", 16},
      {"read_at", 16},
      {"content_access", 19},
      {"content_language", 21},
      {"body_hash", 21},
      {"content_edited", 21}}},
    {"categories",
     {{"updated_at", 5},
      {"is_deleted", 5},
      {"deleted_at", 5},
      {"version", 5},
      {"created_by_device_id", 8},
      {"workspace_id", 15},
      {"synced_version", 24}}},
    {"tags",
     {{"updated_at", 5},
      {"is_deleted", 5},
      {"deleted_at", 5},
      {"version", 5},
      {"created_by_device_id", 8},
      {"workspace_id", 15},
      {"synced_version", 24}}},
    {"devices", {{"device_name", 10}}},
    {"sync_meta", {{"workspace_id", 15}, {"last_sync_run_at", 20}, {"last_sync_started_at", 22}}},
};

// The step that creates each table; the first four are there from version 1.
const std::map<QString, int> kTableCreatedAt{{"links", 1},
                                             {"categories", 1},
                                             {"tags", 1},
                                             {"link_tags", 1},
                                             {"api_call_log", 2},
                                             {"sync_meta", 5},
                                             {"extracted_urls", 7},
                                             {"devices", 8},
                                             {"workspaces", 15},
                                             {"team_members", 15},
                                             {"link_locale_texts", 21},
                                             {"link_read_toggles", 22},
                                             {"link_field_changes", 23}};

// Answers from kColumnAddedAt alone: a table or column without an entry counts as present from the
// start. For links.is_read, added at step 16, version 15 gives false and 16 gives true. Whether
// the table itself exists yet is not looked at here, so the caller checks kTableCreatedAt first.
bool existsAt(const QString& table, const QString& column, int version) {
    const auto t = kColumnAddedAt.find(table);
    if (t == kColumnAddedAt.end()) {
        return true;
    }
    const auto c = t->second.find(column);
    return c == t->second.end() || c->second <= version;
}

// Writes a database file as it stood at `version`.
void buildOldFile(const QString& path, int version, const std::shared_ptr<Clock>& clock) {
    // The old file is derived from today's table descriptions, with the tables and columns of
    // later steps left out. The columns kept therefore have their current definitions, and both
    // maps above must be extended together with the schema for the files to stay true to their
    // version.
    DbConnection c(clock);
    c.open(path);
    for (const db::TableInfo* table : db::allSchemaEntities()) {
        // at() throws std::out_of_range for a table missing from the map, so a table added to the
        // schema without an entry in kTableCreatedAt breaks these tests at once and is not built
        // into old files unnoticed.
        if (kTableCreatedAt.at(table->name) > version) {
            continue;
        }
        // From version 5, when the table first appears, up to 14 the general path below cannot
        // build it: the current key includes workspace_id, a column that existsAt would have left
        // out until version 15.
        if (table->name == QStringLiteral("sync_meta") && version < 15) {
            // Before the workspace key the bookkeeping was per device and user.
            c.execute(QStringLiteral("CREATE TABLE sync_meta (device_id TEXT NOT NULL, user_id TEXT NOT NULL, last_sync_at INTEGER, "
                                     "last_full_sync_at INTEGER, last_sync_status TEXT NOT NULL DEFAULT 'none', "
                                     "PRIMARY KEY (device_id, user_id))"));
            continue;
        }
        // The filter keeps the declared order of the columns. A version 4 tags table, for example,
        // has neither updated_at nor is_deleted, so inserts into such a file may name just the
        // columns that exist at that version.
        QStringList defs;
        for (const auto& column : table->columns) {
            if (existsAt(table->name, column.name, version)) {
                defs << column.definition();
            }
        }
        QStringList key;
        for (const auto& k : table->primaryKey) {
            key << QLatin1Char('"') + k + QLatin1Char('"');
        }
        // The outer parenthesis stays open so that the unique keys can be appended as further
        // table constraints; the closing one is added when the statement runs. The three-argument
        // arg() replaces its markers in one pass, so a percent sign inside a column definition is
        // not taken for a marker.
        QString sql = QStringLiteral("CREATE TABLE \"%1\" (%2, PRIMARY KEY (%3)").arg(table->name, defs.join(", "), key.join(", "));
        // The (workspace_id, name) key came with the rebuild of version 17.
        if (version >= 17) {
            for (const auto& unique : table->uniqueKeys) {
                sql += QStringLiteral(", UNIQUE (%1)").arg(unique.join(", "));
            }
        }
        c.execute(sql + QLatin1Char(')'));
    }
    // An index the old file already had, so the rebuilds carry one over.
    c.execute(QStringLiteral("CREATE INDEX idx_tags_user_id ON tags (user_id)"));
    // The version is what sends AppDatabase into the upgrade path and selects its steps. Without
    // this line the file would keep SQLite's default of 0, whatever tables it holds.
    c.setUserVersion(version);
}

QStringList columnsOf(DbConnection& c, const QString& table) {
    QStringList out;
    for (const auto& row : c.select(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table})) {
        out << *row.text(QStringLiteral("name"));
    }
    out.sort();
    return out;
}

// The tests share one sequence: build the old file, add rows through raw(), closeRaw(), then
// openDatabase(). The AppDatabase made in SetUp exists before the file does, which works because
// the file is opened with the first query and not on construction. Tests that inspect the result
// through raw() mostly reset m_db first.
class MigrationTest : public DatabaseTest {
protected:
    // The query's value does not matter. Being the first call, it makes the worker open the file
    // and run the upgrade, and waiting for it means the upgrade has ended when this returns. A
    // failed upgrade comes out of here as an exception.
    void openDatabase() { awaitTask(m_db->customSelectValue(QStringLiteral("SELECT 1"))); }

    // A plain connection of the test's own, to build and inspect files.
    DbConnection& raw() {
        // The connection is opened on first use and then kept, so that a test can write rows and
        // read them back through the same one. After closeRaw() the next call opens the file anew
        // and sees what the upgrade left.
        if (!m_raw) {
            m_raw = std::make_unique<DbConnection>(m_clock);
            m_raw->open(dbPath());
        }
        return *m_raw;
    }
    // A reference taken earlier from raw() dangles after this call. Tests that hold one as `c` use
    // it up to closeRaw() and fetch a new one afterwards.
    void closeRaw() { m_raw.reset(); }

    void TearDown() override {
        // A test that stops at a failed ASSERT may leave this connection open, so it is closed
        // here before the base class lets go of the database.
        m_raw.reset();
        DatabaseTest::TearDown();
    }

    // Null until the first raw() and again after closeRaw().
    std::unique_ptr<DbConnection> m_raw;
};

} // namespace

// ---- every version up to the current schema ----------------------------------------------------------

class UpgradeFromVersion : public MigrationTest, public ::testing::WithParamInterface<int> {};

// Takes a file of each older version through the whole chain of steps and checks the schema, the
// keys and the rows afterwards. A new schema version has to be entered here in several places: the
// literal 24 in the log text and the version check, the index count, and the end of the parameter
// range.
TEST_P(UpgradeFromVersion, EndsWithTheCurrentSchemaAndKeepsTheData) {
    const int version = GetParam();
    buildOldFile(dbPath(), version, m_clock);
    // These inserts must work at version 1 as well, so they name just the columns that have no
    // entry in kColumnAddedAt. That is why the tag has no updated_at, which arrives with step 5.
    raw().execute(QStringLiteral("INSERT INTO links (id, user_id, title, created_at, updated_at) VALUES ('l1', 'u1', 'Kept', 1, 2)"));
    raw().execute(QStringLiteral("INSERT INTO tags (id, user_id, name, created_at) VALUES ('t1', 'u1', 'Work', 1)"));
    raw().execute(QStringLiteral("INSERT INTO link_tags (link_id, tag_id) VALUES ('l1', 't1')"));
    closeRaw();

    openDatabase();
    EXPECT_TRUE(m_log->contains(QStringLiteral("DB onUpgrade from=%1 to=24").arg(version)));
    EXPECT_FALSE(m_log->contains(QStringLiteral("DB onCreate")));
    // The database is closed before the file is inspected, so the checks below read what was
    // really stored and not the state of a live connection.
    m_db.reset();

    EXPECT_EQ(raw().userVersion(), 24);
    // The comparison covers tables the old file had as well as those a step created, so a column
    // forgotten in either place shows up with the table's name and the starting version.
    for (const db::TableInfo* table : db::allSchemaEntities()) {
        QStringList expected = table->columnNames();
        expected.sort();
        EXPECT_EQ(columnsOf(raw(), table->name), expected) << table->name.toStdString() << " from " << version;
    }
    // Indexes that SQLite makes itself for primary and unique keys are named sqlite_autoindex_ and
    // so do not enter this count.
    EXPECT_EQ(raw().selectValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")).toInt(), 29);
    // The key (workspace_id, name) holds on the upgraded tags table.
    raw().execute(QStringLiteral("INSERT INTO tags (id, user_id, workspace_id, name, created_at) VALUES ('d1', 'u', 'w', 'X', 1)"));
    // Files below version 17 were built without the unique key, so for them this failure proves
    // that the rebuild added it. The row d1 before it must succeed, or the test would pass for the
    // wrong reason.
    EXPECT_THROW(raw().execute(QStringLiteral("INSERT INTO tags (id, user_id, workspace_id, name, created_at) VALUES ('d2', 'u', 'w', 'X', 1)")),
                 db::SqliteException);

    const auto link = raw().selectRows<LinkEntry>(QStringLiteral("SELECT * FROM links"));
    ASSERT_EQ(link.size(), 1u);
    EXPECT_EQ(link[0].title, QStringLiteral("Kept"));
    // The insert above named neither version nor ai_processing_state. Depending on the starting
    // version the values come from the default of a column already there or from the step that
    // added it, and both ways must end in 1 and "none".
    EXPECT_EQ(link[0].version, 1);
    EXPECT_EQ(link[0].aiProcessingState, QStringLiteral("none"));
    EXPECT_EQ(raw().selectValue(QStringLiteral("SELECT COUNT(*) FROM link_tags")).toInt(), 1);
    // Below 15 the upgrade fills the empty workspace_id with the user's id and creates the
    // matching personal workspace. From 15 on that step does not run and the inserted link keeps
    // its NULL, so there is nothing to compare.
    if (version < 15) {
        EXPECT_EQ(link[0].workspaceId, QStringLiteral("u1"));
        EXPECT_EQ(raw().selectValue(QStringLiteral("SELECT kind FROM workspaces WHERE id = 'u1'")).toString(), QStringLiteral("personal"));
    }
}

// Range leaves out its end, so the versions run from 1 to 23; 24 is the current one and needs no
// upgrade.
INSTANTIATE_TEST_SUITE_P(AllOlderVersions, UpgradeFromVersion, ::testing::Range(1, 24));

// ---- particular steps -----------------------------------------------------------------------------------

TEST_F(MigrationTest, VersionsEightAndNineRunTheSameSteps) {
    // The devices table exists from version 8 and device_name from 10, so both starting files have
    // the table without the column.
    for (int version : {8, 9}) {
        buildOldFile(dbPath(), version, m_clock);
        closeRaw();
        // The captured lines are cleared because the second pass would otherwise find the V11 line
        // of the first and pass without running the step.
        m_log->clear();
        // Each pass needs an AppDatabase of its own, as the previous one was reset at the end of
        // the loop and an instance opens its file once.
        m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
        openDatabase();
        // The step below 10 is the first that runs: device_name is added, not skipped.
        EXPECT_FALSE(m_log->contains(QStringLiteral("Skipping existing column devices.device_name")));
        EXPECT_TRUE(m_log->contains(QStringLiteral("V11: deduplicating per-user tag names…")));
        m_db.reset();
        // The next pass creates its tables at the same path, and a plain CREATE TABLE fails if the
        // table is already there.
        removeDatabaseFile(dbPath());
    }
}

// At version 7 there is no devices table. Step 8 creates it in its current shape, device_name
// included, so the step that adds device_name finds the column in place and must skip it, since
// SQLite rejects a duplicate column.
TEST_F(MigrationTest, DevicesCreatedByAnEarlierStepSkipTheLaterColumn) {
    buildOldFile(dbPath(), 7, m_clock);
    closeRaw();
    openDatabase();
    EXPECT_TRUE(m_log->contains(QStringLiteral("Skipping existing column devices.device_name")));
}

// Version 4 has no sync_meta. Step 5 creates it in its current shape, with workspace_id and
// last_sync_run_at, so two later steps meet work already done: the rebuild of step 15 and the
// column of step 20.
TEST_F(MigrationTest, SyncMetaCreatedAtStepFiveSkipsTheRebuildAndTheLaterColumn) {
    buildOldFile(dbPath(), 4, m_clock);
    closeRaw();
    openDatabase();
    EXPECT_TRUE(m_log->contains(QStringLiteral("V15: sync_meta already has workspace_id — skipping rebuild")));
    EXPECT_TRUE(m_log->contains(QStringLiteral("Skipping existing column sync_meta.last_sync_run_at")));
}

// Here the table has the old key of device and user, so step 15 has to rebuild it. The row for u9
// carries no workspace, and the upgrade gives it the user's own id, the same id as that user's
// personal workspace.
TEST_F(MigrationTest, SyncMetaRebuildPutsTheWorkspaceIntoTheKey) {
    buildOldFile(dbPath(), 14, m_clock);
    raw().execute(QStringLiteral("INSERT INTO sync_meta (device_id, user_id, last_sync_at, last_sync_status) VALUES ('d', 'u9', 50, 'full')"));
    closeRaw();
    openDatabase();
    EXPECT_TRUE(m_log->contains(QStringLiteral("V15: migrating sync_meta workspace_id PK…")));
    EXPECT_TRUE(m_log->contains(QStringLiteral("V15: sync_meta migration complete")));
    const auto rows = awaitTask(m_db->selectRows<SyncMetaData>(QStringLiteral("SELECT * FROM sync_meta")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].workspaceId, QStringLiteral("u9"));
    EXPECT_EQ(rows[0].lastSyncStatus, QStringLiteral("full"));
    // The column arrives with step 20 and has no value for rows written before it.
    EXPECT_FALSE(rows[0].lastSyncRunAt.has_value());
    // A user known only from sync_meta still gets a personal workspace.
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT owner_id FROM workspaces WHERE id = 'u9'"))).toString(),
              QStringLiteral("u9"));
    EXPECT_TRUE(m_log->contains(QStringLiteral("V15: personal workspace backfill done (1 user(s))")));
}

TEST_F(MigrationTest, BackfillKeepsExistingWorkspaceIdsAndRows) {
    buildOldFile(dbPath(), 14, m_clock);
    // The user dev-user appears in no link and no sync_meta row, just here, so the workspace
    // expected for it at the end shows that the backfill also looks at devices.
    raw().execute(QStringLiteral("INSERT INTO devices (id, user_id, created_at, updated_at) VALUES ('d1', 'dev-user', 1, 1)"));
    closeRaw();
    // Simulate a step below 15 that already met a workspace: run from 14 with the link already placed.
    {
        // This connection lives in its own block so that it is closed before openDatabase() starts
        // the upgrade.
        DbConnection c(m_clock);
        c.open(dbPath());
        // The column is added by hand ahead of step 15, which then has to accept it and must not
        // overwrite the value team-w with the user's id.
        c.execute(QStringLiteral("ALTER TABLE links ADD COLUMN workspace_id TEXT NULL"));
        c.execute(QStringLiteral("INSERT INTO links (id, user_id, title, created_at, updated_at, workspace_id) "
                                 "VALUES ('l1', 'u1', 't', 1, 1, 'team-w')"));
        c.execute(WorkspaceEntry::tableInfo().createSql());
        // The name "Old" marks this row: if the backfill replaced an existing workspace instead of
        // leaving it alone, the name read back below would differ.
        c.execute(QStringLiteral("INSERT INTO workspaces (id, kind, name, owner_id, created_at, updated_at) VALUES ('u1', 'personal', 'Old', 'u1', 1, 1)"));
    }
    openDatabase();
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT workspace_id FROM links WHERE id = 'l1'"))).toString(),
              QStringLiteral("team-w"));
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT name FROM workspaces WHERE id = 'u1'"))).toString(),
              QStringLiteral("Old"));
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT kind FROM workspaces WHERE id = 'dev-user'"))).toString(),
              QStringLiteral("personal"));
}

// The file of version 16 has no unique key on its tables while that of 17 already has it, so the
// two enter the rebuilding steps from different shapes. Both must come out with the old index
// carried over and no temporary copy left.
TEST_F(MigrationTest, VersionSixteenRebuildsTwiceSeventeenOnce) {
    for (int version : {16, 17}) {
        buildOldFile(dbPath(), version, m_clock);
        closeRaw();
        m_log->clear();
        m_db = std::make_unique<AppDatabase>(tempPath(), m_clock);
        openDatabase();
        m_db.reset();
        // The index the old file had survives every rebuild.
        EXPECT_EQ(raw().selectValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_tags_user_id'")).toInt(), 1);
        // Rebuilding a table goes through a copy under a temporary name, and none of these may
        // remain once the upgrade is done.
        EXPECT_EQ(raw().selectValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'tmp_for_copy_%'")).toInt(), 0);
        closeRaw();
        removeDatabaseFile(dbPath());
    }
}

// Steps after 19 add columns to sync_meta, which would fail on a table that is not there. The
// expected count of 8 is the five columns of the oldest shape plus workspace_id, last_sync_run_at
// and last_sync_started_at, so the table comes back complete.
TEST_F(MigrationTest, VersionNineteenWithoutSyncMetaGetsItCreated) {
    buildOldFile(dbPath(), 19, m_clock);
    raw().execute(QStringLiteral("DROP TABLE sync_meta"));
    closeRaw();
    openDatabase();
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('sync_meta')"))).toInt(), 8);
}

// Step 21 both creates link_locale_texts and adds columns to links. With the table already present
// it must keep the table's row and still add the columns. No column is skipped, because those of
// the later steps are missing from a version 20 file.
TEST_F(MigrationTest, VersionTwentyWithLocaleTextsGetsOnlyTheLinkColumns) {
    buildOldFile(dbPath(), 20, m_clock);
    raw().execute(LinkLocaleText::tableInfo().createSql());
    raw().execute(QStringLiteral("INSERT INTO link_locale_texts (link_id, locale, body_hash) VALUES ('l', 'de', 'h')"));
    closeRaw();
    openDatabase();
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_locale_texts"))).toInt(), 1);
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('links') WHERE name = 'content_edited'")))
                  .toInt(),
              1);
    EXPECT_FALSE(m_log->contains(QStringLiteral("Skipping existing column")));
}

// A file marked 25 is newer than the program's 24. The upgrade path still runs, finds no step to
// apply and writes 24 back into the file.
TEST_F(MigrationTest, AHigherVersionTakesTheUpgradePathWithNoStep) {
    buildOldFile(dbPath(), 22, m_clock);
    raw().setUserVersion(AppDatabase::schemaVersion + 1);
    closeRaw();
    openDatabase();
    EXPECT_TRUE(m_log->contains(QStringLiteral("DB onUpgrade from=%1 to=%2")
                                    .arg(AppDatabase::schemaVersion + 1)
                                    .arg(AppDatabase::schemaVersion)));
    EXPECT_FALSE(m_log->contains(QStringLiteral("V11:")));
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("PRAGMA user_version"))).toInt(),
              AppDatabase::schemaVersion);
    // The built file had a single index, idx_tags_user_id, so reaching 29 shows that the indexes
    // are created on this path even when no version step runs.
    EXPECT_EQ(awaitTask(m_db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'")))
                  .toInt(),
              29);
}

// Starting from 12, step 13 succeeds before step 15 trips over the view named workspaces. What the
// earlier steps did must then be undone too, or the file would be left between two versions.
TEST_F(MigrationTest, AFailingUpgradeLeavesTheFileAsItWas) {
    buildOldFile(dbPath(), 12, m_clock);
    // A table in the way of a later step makes the upgrade fail (workspaces exists as a view).
    raw().execute(QStringLiteral("CREATE VIEW workspaces AS SELECT 1 AS id"));
    closeRaw();
    // The bytes are read after closeRaw(), so they include the view and form the state the failed
    // upgrade has to return to.
    const QByteArray before = [&] {
        QFile f(dbPath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_THROW(openDatabase(), db::SqliteException);
    EXPECT_THROW(openDatabase(), db::SqliteException); // the outcome holds for the run
    m_db.reset();
    EXPECT_EQ(raw().userVersion(), 12);
    // The column of step 13 was added before the failure, so its absence proves that the steps are
    // rolled back together and not one by one.
    EXPECT_TRUE(raw().select(QStringLiteral("SELECT 1 FROM pragma_table_info('links') WHERE name = 'ai_processing_error'")).empty());
    EXPECT_TRUE(raw().select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'idx_links_workspace_id'")).empty());
    // The inspecting connection is closed before the bytes are compared, so nothing else has the
    // file open.
    closeRaw();
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().mid(100), before.mid(100)); // past the header's change counter
}

// ---- duplicate handling ---------------------------------------------------------------------------------

TEST_F(MigrationTest, TagDedupeKeepsTheNewerAndMovesThePairings) {
    buildOldFile(dbPath(), 10, m_clock);
    auto& c = raw();
    c.execute(QStringLiteral("INSERT INTO links (id, user_id, title, created_at, updated_at) VALUES "
                             "('l1', 'u', 't', 1, 1), ('l2', 'u', 't', 1, 1), ('other', 'v', 't', 1, 1)"));
    // User u has two groups of live duplicates. In "Work", "new" (changed at 9) beats "old" (5).
    // In "Same", the times are equal and the smaller id "a" stays. "gone" is deleted and takes no
    // part, though its 99 is the latest. "work" differs in case and "vtag" belongs to another
    // user, so both stay. Later "gone" and "new" share workspace u and the name "Work", which
    // gives the one merged row logged before the rebuild.
    c.execute(QStringLiteral("INSERT INTO tags (id, user_id, name, created_at, updated_at, is_deleted, version) VALUES "
                             "('old', 'u', 'Work', 1, 5, 0, 1), ('new', 'u', 'Work', 1, 9, 0, 1), "
                             "('gone', 'u', 'Work', 1, 99, 1, 1), ('b', 'u', 'Same', 5, NULL, 0, 1), ('a', 'u', 'Same', 5, NULL, 0, 1), "
                             "('case', 'u', 'work', 1, 1, 0, 1), ('vtag', 'v', 'Work', 1, 1, 0, 1)"));
    // l1 carries both "old" and "new": its pairing with "old" would collide and is dropped.
    c.execute(QStringLiteral("INSERT INTO link_tags (link_id, tag_id) VALUES ('l1', 'old'), ('l1', 'new'), ('l2', 'old'), "
                             "('other', 'old')"));
    closeRaw();
    openDatabase();
    m_db.reset();

    QStringList tags;
    for (const auto& r : raw().select(QStringLiteral("SELECT id FROM tags ORDER BY id"))) {
        tags << *r.text(QStringLiteral("id"));
    }
    // The deleted "gone" is left alone by the per-user dedupe; it only goes when the later rebuild
    // merges rows that share workspace and name.
    EXPECT_EQ(tags, (QStringList{"a", "case", "new", "vtag"}));
    EXPECT_TRUE(m_log->contains(QStringLiteral("Merged 1 duplicate row(s) of tags before the rebuild")));
    // Each pairing is written as link:tag, so that one ordered list of strings shows moved,
    // dropped and untouched pairings at once.
    QStringList pairs;
    for (const auto& r : raw().select(QStringLiteral("SELECT link_id || ':' || tag_id AS p FROM link_tags ORDER BY p"))) {
        pairs << *r.text(QStringLiteral("p"));
    }
    // Another user's link keeps its pairing with the removed tag.
    EXPECT_EQ(pairs, (QStringList{"l1:new", "l2:new", "other:old"}));
    EXPECT_TRUE(m_log->contains(QStringLiteral("V11: tag dedupe done (2 name group(s))")));
}

// The step logs its closing line even when it found nothing, so that line tells that the step ran
// and not that it changed anything.
TEST_F(MigrationTest, TagDedupeWithoutDuplicatesLogsZeroGroups) {
    buildOldFile(dbPath(), 10, m_clock);
    closeRaw();
    openDatabase();
    EXPECT_TRUE(m_log->contains(QStringLiteral("V11: tag dedupe done (0 name group(s))")));
}

// Rows that would break the unique key of the rebuilt tables are merged, so the file still opens.
TEST_F(MigrationTest, DuplicatesBeforeTheRebuildAreMerged) {
    // Version 16 has workspace_id but not yet the unique key on workspace and name, so this is a
    // file that can hold such duplicates.
    buildOldFile(dbPath(), 16, m_clock);
    auto& c = raw();
    c.execute(QStringLiteral("INSERT INTO links (id, user_id, title, created_at, updated_at, category_id) VALUES "
                             "('l1', 'u', 't', 1, 1, 'c-old'), ('l2', 'u', 't', 1, 1, 'c-new')"));
    // The three tags share workspace w and the name "Work", although "t-new" belongs to another
    // user: here the workspace decides, not the user. "t-dead" has the latest time, 50, but is
    // marked deleted by the next statement and therefore loses to both live rows.
    c.execute(QStringLiteral("INSERT INTO tags (id, user_id, workspace_id, name, created_at, updated_at) VALUES "
                             "('t-old', 'u', 'w', 'Work', 1, 5), ('t-new', 'v', 'w', 'Work', 1, 9), "
                             "('t-dead', 'u', 'w', 'Work', 1, 50)"));
    c.execute(QStringLiteral("UPDATE tags SET is_deleted = 1 WHERE id = 't-dead'"));
    // "c-old" and "c-new" clash and the newer stays. The two rows with a NULL workspace both
    // remain, as NULLs count as distinct in a SQLite unique key, which leaves three categories.
    c.execute(QStringLiteral("INSERT INTO categories (id, user_id, workspace_id, name, created_at, updated_at) VALUES "
                             "('c-old', 'u', 'w', 'News', 1, 1), ('c-new', 'u', 'w', 'News', 1, 2), ('c-free', 'u', NULL, 'News', 1, 1), "
                             "('c-free2', 'u', NULL, 'News', 1, 1)"));
    // Moving l1 from "t-old" to "t-new" would repeat a pairing it already has, so just one is
    // left. The pairing of l2 has to follow from the deleted tag to the surviving one.
    c.execute(QStringLiteral("INSERT INTO link_tags (link_id, tag_id) VALUES ('l1', 't-old'), ('l1', 't-new'), ('l2', 't-dead')"));
    closeRaw();
    openDatabase();
    m_db.reset();

    QStringList tags;
    for (const auto& r : raw().select(QStringLiteral("SELECT id FROM tags"))) {
        tags << *r.text(QStringLiteral("id"));
    }
    EXPECT_EQ(tags, QStringList{"t-new"}); // a live row before a deleted one, then the newer
    QStringList pairs;
    for (const auto& r : raw().select(QStringLiteral("SELECT link_id || ':' || tag_id AS p FROM link_tags ORDER BY p"))) {
        pairs << *r.text(QStringLiteral("p"));
    }
    EXPECT_EQ(pairs, (QStringList{"l1:t-new", "l2:t-new"}));
    EXPECT_EQ(raw().selectValue(QStringLiteral("SELECT COUNT(*) FROM categories")).toInt(), 3); // NULL workspaces never clash
    // l2 was in "c-new" already and l1 has been moved there from the merged "c-old", so no link is
    // left pointing at the removed category.
    EXPECT_EQ(raw().selectValue(QStringLiteral("SELECT COUNT(*) FROM links WHERE category_id = 'c-new'")).toInt(), 2);
    EXPECT_EQ(raw().userVersion(), 24);
}

// Calls the remapping function directly, on a new file with the current schema. l1 already has
// "to", so its "from" is dropped; l2 is moved; l3 belongs to user v and stays as it is. Neither
// tag has a row in tags, as the function works on the pairings.
TEST_F(MigrationTest, RemapMovesOnlyTheUsersPairingsAndDropsCollisions) {
    openDatabase();
    m_db.reset();
    auto& c = raw();
    c.execute(QStringLiteral("INSERT INTO links (id, user_id, title, created_at, updated_at) VALUES "
                             "('l1', 'u', 't', 1, 1), ('l2', 'u', 't', 1, 1), ('l3', 'v', 't', 1, 1)"));
    c.execute(QStringLiteral("INSERT INTO link_tags (link_id, tag_id) VALUES ('l1', 'from'), ('l1', 'to'), ('l2', 'from'), ('l3', 'from')"));
    db::remapTagIdForUser(c, QStringLiteral("u"), QStringLiteral("from"), QStringLiteral("to"));
    QStringList pairs;
    for (const auto& r : c.select(QStringLiteral("SELECT link_id || ':' || tag_id AS p FROM link_tags ORDER BY p"))) {
        pairs << *r.text(QStringLiteral("p"));
    }
    EXPECT_EQ(pairs, (QStringList{"l1:to", "l2:to", "l3:from"}));
    // The remapping leaves no table noted as changed on the connection.
    EXPECT_TRUE(c.takeChangedTables().isEmpty());
}

// ---- read states changed here before toggles were kept on their own ----------------------------------

namespace {

struct UnsentReadStateCase {
    // The name becomes the last part of the test's name, so it must be unique within the suite and
    // hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    bool isRead;
    // Empty for a row that was never synced; it is bound as NULL.
    std::optional<qint64> syncedAt;
    qint64 updatedAt;
    // The workspace whose last completed sync sync_meta records (none: no sync recorded).
    std::optional<QString> syncedWorkspace;
    // Whether the row's read state becomes a toggle of its own, timed as the row's last change.
    bool carried;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of the
// struct. Failures then print the case's name and not the bytes of the struct.
void PrintTo(const UnsentReadStateCase& c, std::ostream* os) { *os << c.name; }

class UnsentReadStateUpgrade : public MigrationTest, public ::testing::WithParamInterface<UnsentReadStateCase> {};

const QString kUpgradedLink = QStringLiteral("read-link");
const QString kUpgradedWorkspace = QStringLiteral("ws-read");
// The completed sync that the times of the cases are placed around: 100 and 140 lie before it, 200
// after it.
const qint64 kLastSyncAt = 150;

} // namespace

TEST_P(UnsentReadStateUpgrade, AReadStateNeverSentBecomesTheUsersToggle) {
    const UnsentReadStateCase& c = GetParam();
    // Version 21 is the last one without link_read_toggles, so the step under test is the one that
    // creates that table.
    buildOldFile(dbPath(), 21, m_clock);
    // read_at is set to the time of the row's last change for a read link and to NULL for an
    // unread one, so the toggle of an unread link can take its time just from updated_at.
    raw().execute(QStringLiteral("INSERT INTO links (id, user_id, title, created_at, updated_at, synced_at, workspace_id, "
                                 "is_read, read_at) VALUES (?, 'u1', 't', 10, ?, ?, ?, ?, ?)"),
                  {kUpgradedLink, c.updatedAt, c.syncedAt ? db::SqlValue(*c.syncedAt) : db::SqlValue(), kUpgradedWorkspace,
                   c.isRead, c.isRead ? db::SqlValue(c.updatedAt) : db::SqlValue()});
    // Without a workspace in the case no row is written, which stands for a device that never
    // completed a sync. Otherwise two rows go in, with syncs at 150 and 20. The times 100 and 140
    // lie between the two, so which row is taken as the last sync can matter for them.
    if (c.syncedWorkspace) {
        raw().execute(QStringLiteral("INSERT INTO sync_meta (device_id, user_id, workspace_id, last_sync_at) "
                                     "VALUES ('d', 'u1', ?, ?)"),
                      {*c.syncedWorkspace, kLastSyncAt});
        // An older sync by another device of the same workspace does not hide the later one.
        raw().execute(QStringLiteral("INSERT INTO sync_meta (device_id, user_id, workspace_id, last_sync_at) "
                                     "VALUES ('d-old', 'u1', ?, 20)"),
                      {*c.syncedWorkspace});
    }
    closeRaw();
    openDatabase();

    auto read = [](db::DbConnection& conn) { return LinksDao::readTogglesByIds(conn, {kUpgradedLink}); };
    const QHash<QString, LinksDao::ReadToggle> toggles = awaitTask(m_db->run(std::move(read)));
    if (c.carried) {
        // Both parts of the toggle are compared: the state as stored in the row, read or unread,
        // and the row's updated_at as its time.
        EXPECT_EQ(toggles.value(kUpgradedLink), (LinksDao::ReadToggle{c.isRead, db::dateTimeFromStored(c.updatedAt)}));
    } else {
        EXPECT_TRUE(toggles.isEmpty());
    }
    EXPECT_EQ(raw().userVersion(), 24);
}

// A row with no synced_at is carried even if no sync was recorded. A row synced at 120 and changed
// at 200 is carried when its own workspace has the sync at 150, and not when just "ws-other" has
// one. Rows whose two times are equal were sent as they are and leave no toggle.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnsentReadStateUpgrade,
    ::testing::Values(
        UnsentReadStateCase{"ReadNeverSynced", true, std::nullopt, 100, kUpgradedWorkspace, true},
        UnsentReadStateCase{"ReadNeverSyncedNoSyncRecorded", true, std::nullopt, 100, std::nullopt, true},
        UnsentReadStateCase{"ReadAfterTheLastSync", true, 120, 200, kUpgradedWorkspace, true},
        UnsentReadStateCase{"UnreadAfterTheLastSync", false, 120, 200, kUpgradedWorkspace, true},
        UnsentReadStateCase{"SentBeforeTheLastSync", true, 100, 100, kUpgradedWorkspace, false},
        UnsentReadStateCase{"UnreadSentBeforeTheLastSync", false, 140, 140, kUpgradedWorkspace, false},
        UnsentReadStateCase{"OnlyAnotherWorkspaceSynced", true, 120, 200, QStringLiteral("ws-other"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- links changed here before their fields were kept one by one -------------------------------------

namespace {

struct UnsentLinkCase {
    const char* name;
    // When the row was last sent; empty means never, and the row then counts as changed whatever
    // its updated_at says.
    std::optional<qint64> syncedAt;
    qint64 updatedAt;
    // Whether every field of the row counts as changed here, with no base.
    bool marked;
};

void PrintTo(const UnsentLinkCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsentLinkUpgrade : public MigrationTest, public ::testing::WithParamInterface<UnsentLinkCase> {};

TEST_P(UnsentLinkUpgrade, ARowNeverSentCountsAsChangedInEveryField) {
    const UnsentLinkCase& c = GetParam();
    // Version 22 is the last one without link_field_changes, so the rows checked below can come
    // just from the upgrade.
    buildOldFile(dbPath(), 22, m_clock);
    raw().execute(QStringLiteral("INSERT INTO links (id, user_id, title, created_at, updated_at, synced_at) "
                                 "VALUES ('changed-link', 'u1', 't', 10, ?, ?)"),
                  {c.updatedAt, c.syncedAt ? db::SqlValue(*c.syncedAt) : db::SqlValue()});
    closeRaw();
    openDatabase();

    auto read = [](db::DbConnection& conn) {
        return LinksDao::fieldChangesByIds(conn, {QStringLiteral("changed-link")});
    };
    const QHash<QString, LinksDao::FieldChanges> changes = awaitTask(m_db->run(std::move(read)));
    if (c.marked) {
        // A single entry under kEveryField stands for the whole row, and its empty value says that
        // no earlier content is known to compare with.
        const LinksDao::FieldChanges every{{LinksDao::kEveryField, std::nullopt}};
        EXPECT_EQ(changes.value(QStringLiteral("changed-link")), every);
    } else {
        EXPECT_TRUE(changes.isEmpty());
    }
}

// The deciding comparison is updated_at against synced_at: 200 after 120 is marked, while 200 with
// 200 is not, so equal times count as sent.
INSTANTIATE_TEST_SUITE_P(Rows, UnsentLinkUpgrade,
                         ::testing::Values(UnsentLinkCase{"NeverSynced", std::nullopt, 100, true},
                                           UnsentLinkCase{"EditedAfterItsLastPush", 120, 200, true},
                                           UnsentLinkCase{"SentAsItIs", 200, 200, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- tags changed here before the server's version of each was kept ---------------------------------

struct UnsentTagCase {
    const char* name;
    // Empty for a tag that has no time of its own, which the upgrade treats as not changed since
    // the last pass.
    std::optional<qint64> updatedAt;
    // The workspace's last pass: when it began and when it completed (none: never synced).
    std::optional<qint64> lastStartedAt;
    // The fallback for a sync_meta row that has no start time recorded.
    std::optional<qint64> lastSyncAt;
    // Whether the tag counts as the server's as it stands (its version marked acknowledged).
    bool acknowledged;
};

void PrintTo(const UnsentTagCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsentTagUpgrade : public MigrationTest, public ::testing::WithParamInterface<UnsentTagCase> {};

TEST_P(UnsentTagUpgrade, OnlyATagChangedSinceTheLastPassBeganStaysUnsent) {
    const UnsentTagCase& c = GetParam();
    // Version 23 is the last one without tags.synced_version. The tag gets version 3 and not the
    // default, so the check can tell a copied version from a fixed value.
    buildOldFile(dbPath(), 23, m_clock);
    raw().execute(
        QStringLiteral("INSERT INTO tags (id, user_id, workspace_id, name, created_at, updated_at, version) "
                       "VALUES ('t1', 'u1', 'ws-tags', 'Work', 10, ?, 3)"),
        {c.updatedAt ? db::SqlValue(*c.updatedAt) : db::SqlValue()});
    // A case with neither time writes no sync_meta row at all, which is how a workspace that never
    // synced looks.
    if (c.lastStartedAt || c.lastSyncAt) {
        raw().execute(QStringLiteral("INSERT INTO sync_meta (device_id, user_id, workspace_id, last_sync_at, "
                                     "last_sync_started_at) VALUES ('d', 'u1', 'ws-tags', ?, ?)"),
                      {c.lastSyncAt ? db::SqlValue(*c.lastSyncAt) : db::SqlValue(),
                       c.lastStartedAt ? db::SqlValue(*c.lastStartedAt) : db::SqlValue()});
    }
    closeRaw();
    openDatabase();
    m_db.reset();

    EXPECT_EQ(raw().userVersion(), 24);
    const std::vector<Tag> tags = raw().selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = 't1'"));
    ASSERT_EQ(tags.size(), 1u);
    // An acknowledged tag has its own version, 3, copied into synced_version; a tag still to be
    // sent keeps it empty.
    EXPECT_EQ(tags[0].syncedVersion, c.acknowledged ? std::optional<qint64>(3) : std::nullopt);
}

// With a start time the tag must be strictly older: 149 against 150 is acknowledged, 150 is not,
// as a change at the very start may have been missed. The 149 is later than the completed sync at
// 140, so the start alone decides. Without a start the completion time is used and equality is
// enough: 140 is acknowledged, 141 is not.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnsentTagUpgrade,
    ::testing::Values(UnsentTagCase{"WorkspaceNeverSynced", 100, std::nullopt, std::nullopt, false},
                      UnsentTagCase{"ChangedBeforeTheLastPassBegan", 149, 150, 140, true},
                      UnsentTagCase{"ChangedAsTheLastPassBegan", 150, 150, 140, false},
                      UnsentTagCase{"NoTimeOfItsOwn", std::nullopt, 150, 140, true},
                      UnsentTagCase{"NoStartRecordedChangedBeforeTheLastSync", 140, std::nullopt, 140, true},
                      UnsentTagCase{"NoStartRecordedChangedAfterTheLastSync", 141, std::nullopt, 140, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
