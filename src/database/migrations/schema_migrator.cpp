/*
 * Creates a SQLite database's tables and indexes, or takes an existing file through numbered
 * steps, choosing between the two by the user version stored in the file. Both paths write through
 * one DbConnection and issue the same index list; a new file also gets the guest's workspace.
 * Steps build tables and columns from the current table descriptions, not from those of their own
 * time, so a step may meet parts that an earlier one already made and has to tolerate them. They
 * run in rising order because later steps read tables and columns that earlier ones add.
 */
#include "database/migrations/schema_migrator.h"

#include "core/utils/app_logger.h"
#include "database/seed/default_categories.h"
#include "database/tables.h"

#include <array>

namespace qn::db {

namespace {

// Lines logged here carry this tag, not the class name, so look for "AppDatabase" when following a
// migration in the log.
const QString kSchemaMigratorTag = QStringLiteral("AppDatabase");

void log(const QString& line) { AppLogger::log(line, kSchemaMigratorTag); }

// One row of kIndexes; the strings go into the SQL as they stand. The array's size is written out
// by hand: a size larger than the number of rows would leave entries with null names at the end.
struct IndexDef {
    const char* name;
    const char* table;
    const char* column;
};

// Issued in this order, each a plain single-column index.
constexpr std::array<IndexDef, 29> kIndexes{{
    {"idx_links_created_at", "links", "created_at"},
    {"idx_links_category_id", "links", "category_id"},
    {"idx_links_is_favorite", "links", "is_favorite"},
    {"idx_links_user_id", "links", "user_id"},
    {"idx_categories_sort_order", "categories", "sort_order"},
    {"idx_categories_user_id", "categories", "user_id"},
    {"idx_tags_user_id", "tags", "user_id"},
    {"idx_link_tags_link_id", "link_tags", "link_id"},
    {"idx_link_tags_tag_id", "link_tags", "tag_id"},
    {"idx_extracted_urls_link_id", "extracted_urls", "link_id"},
    {"idx_api_call_log_link_id", "api_call_log", "link_id"},
    {"idx_api_call_log_transaction_id", "api_call_log", "transaction_id"},
    {"idx_api_call_log_created_at", "api_call_log", "created_at"},
    {"idx_api_call_log_state", "api_call_log", "state"},
    {"idx_links_content_hash", "links", "content_hash"},
    {"idx_links_updated_at", "links", "updated_at"},
    {"idx_links_is_deleted", "links", "is_deleted"},
    {"idx_categories_updated_at", "categories", "updated_at"},
    {"idx_tags_updated_at", "tags", "updated_at"},
    {"idx_devices_user_id", "devices", "user_id"},
    {"idx_devices_last_sync_at", "devices", "last_sync_at"},
    {"idx_links_created_by_device_id", "links", "created_by_device_id"},
    {"idx_categories_created_by_device_id", "categories", "created_by_device_id"},
    {"idx_tags_created_by_device_id", "tags", "created_by_device_id"},
    {"idx_links_workspace_id", "links", "workspace_id"},
    {"idx_categories_workspace_id", "categories", "workspace_id"},
    {"idx_tags_workspace_id", "tags", "workspace_id"},
    {"idx_workspaces_owner_id", "workspaces", "owner_id"},
    {"idx_team_members_user_id", "team_members", "user_id"},
}};

// SQLite compares only the index name for IF NOT EXISTS. That lets a step and createIndexes()
// issue the same index twice, but it also means that changing the column of an existing entry has
// no effect on files that already hold an index of that name.
QString indexSql(const IndexDef& index) {
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(QString::fromLatin1(index.name), QString::fromLatin1(index.table), QString::fromLatin1(index.column));
}

QString quotedIdentifier(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

} // namespace

// Version 0 is what SQLite reports for a file that was never stamped, so it stands for a new
// database. A stored version above the target also goes to onUpgrade().
void SchemaMigrator::migrate(int targetVersion) {
    const int stored = m_c.userVersion();
    if (stored == 0) {
        onCreate();
        // Stamped only after onCreate() returns: if creation throws, the version stays 0 and the
        // next run takes the creation path again.
        m_c.setUserVersion(targetVersion);
        return;
    }
    if (stored == targetVersion) {
        return;
    }
    onUpgrade(stored, targetVersion);
}

void SchemaMigrator::onCreate() {
    log(QStringLiteral("DB onCreate — creating tables…"));
    for (const TableInfo* table : allSchemaEntities()) {
        createTable(*table);
    }
    // Comes after the loop because each index names a table that must exist by then.
    createIndexes();
    ensureGuestPersonalWorkspace();
    DefaultCategorySeeder::seed(m_c);
    log(QStringLiteral("DB onCreate complete"));
}

// Step n runs when the stored version is below n: a file at 14 runs 15 to 24, a file at 23 runs
// only 24. A file at 24 or above runs no step and gets just the indexes and the new stamp. A new
// step needs both a case in runStep() and a higher upper bound in this loop.
void SchemaMigrator::onUpgrade(int from, int to) {
    log(QStringLiteral("DB onUpgrade from=%1 to=%2").arg(from).arg(to));
    // One transaction: a failing step leaves the file exactly as it was, at its former version, and
    // the version is stamped in the same commit as the steps.
    m_c.transaction([&](DbConnection&) {
        for (int below = 2; below <= 24; ++below) {
            if (from < below) {
                runStep(below);
            }
        }
        // Waits for the steps, since the list names columns they add, such as links.workspace_id
        // from step 15. It also supplies the indexes no step creates itself, such as
        // idx_extracted_urls_link_id for the table of step 7.
        createIndexes();
        m_c.setUserVersion(to);
    });
}

bool SchemaMigrator::hasTable(const QString& table) {
    return !m_c.select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"), {table}).empty();
}

bool SchemaMigrator::hasColumn(const QString& table, const QString& column) {
    if (!hasTable(table)) {
        return false;
    }
    return !m_c.select(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"), {table, column}).empty();
}

// Makes a step harmless on a table that was created from the current description earlier in the
// same upgrade and so has the column already. The column must be declared in that description,
// which supplies its type, default and checks.
void SchemaMigrator::addColumnIfMissing(const TableInfo& table, const QString& column) {
    if (hasColumn(table.name, column)) {
        log(QStringLiteral("Skipping existing column ") + table.name + QLatin1Char('.') + column);
        return;
    }
    const ColumnInfo* info = table.column(column);
    // SQLite refuses to add a NOT NULL column without a non-NULL default to a table that holds
    // rows, so a column introduced by a step should be nullable or carry an SQL default.
    m_c.execute(QStringLiteral("ALTER TABLE ") + quotedIdentifier(table.name) + QStringLiteral(" ADD COLUMN ") + info->definition());
}

void SchemaMigrator::createIndexes() {
    for (const auto& index : kIndexes) {
        m_c.execute(indexSql(index));
    }
}

// The workspace takes its owner's id as its own id, the same rule backfillPersonalWorkspacesV15()
// follows for other users. A row already there is kept.
void SchemaMigrator::ensureGuestPersonalWorkspace() {
    const QDateTime now = m_c.clock()->now();
    WorkspacesCompanion guest;
    guest.id = kGuestUserId;
    guest.createdAt = now;
    guest.updatedAt = now;
    m_c.insert(WorkspacesCompanion::insert(QStringLiteral("personal"), kGuestUserId, guest), InsertMode::InsertOrIgnore);
}

void SchemaMigrator::createTable(const TableInfo& table) { m_c.execute(table.createSql()); }

// Brings the schema from just under version `below` up to it. Runs inside the transaction of
// onUpgrade(), so an exception from any statement undoes the steps before it too.
void SchemaMigrator::runStep(int below) {
    const TableInfo& links = LinkEntry::tableInfo();
    const TableInfo& categories = Category::tableInfo();
    const TableInfo& tags = Tag::tableInfo();
    const TableInfo& syncMeta = SyncMetaData::tableInfo();
    auto addLinks = [&](std::initializer_list<const char*> columns) {
        for (const char* c : columns) {
            addColumnIfMissing(links, QString::fromLatin1(c));
        }
    };
    // Issues one entry of kIndexes by name; a name that is not in the list runs nothing.
    auto index = [&](const char* name) {
        for (const auto& i : kIndexes) {
            if (qstrcmp(i.name, name) == 0) {
                m_c.execute(indexSql(i));
            }
        }
    };
    switch (below) {
    case 2:
        addLinks({"raw_information", "ai_processed_at", "ai_processing_state", "ai_model_used"});
        createTable(ApiCallLogEntry::tableInfo());
        index("idx_api_call_log_link_id");
        index("idx_api_call_log_transaction_id");
        index("idx_api_call_log_created_at");
        index("idx_api_call_log_state");
        break;
    case 3:
        addLinks({"content_hash"});
        index("idx_links_content_hash");
        break;
    case 4:
        addLinks({"last_health_check_at", "http_status_code"});
        break;
    case 5:
        addLinks({"is_deleted", "deleted_at", "version"});
        for (const TableInfo* t : {&categories, &tags}) {
            for (const char* c : {"updated_at", "is_deleted", "deleted_at", "version"}) {
                addColumnIfMissing(*t, QString::fromLatin1(c));
            }
        }
        createTable(syncMeta);
        index("idx_links_updated_at");
        index("idx_links_is_deleted");
        index("idx_categories_updated_at");
        index("idx_tags_updated_at");
        // Fills only rows without a version, so rows that got one from a column default keep their
        // values. For categories and tags, updated_at starts from created_at, which gives later
        // comparisons by time something to work with.
        m_c.execute(QStringLiteral("UPDATE links SET version = 1, is_deleted = 0 WHERE version IS NULL"));
        m_c.execute(QStringLiteral("UPDATE categories SET is_deleted = 0, version = 1, updated_at = created_at WHERE version IS NULL"));
        m_c.execute(QStringLiteral("UPDATE tags SET is_deleted = 0, version = 1, updated_at = created_at WHERE version IS NULL"));
        break;
    case 6:
        addLinks({"content_format"});
        break;
    case 7:
        createTable(ExtractedUrl::tableInfo());
        break;
    case 8:
        createTable(DeviceEntry::tableInfo());
        for (const TableInfo* t : {&links, &categories, &tags}) {
            addColumnIfMissing(*t, QStringLiteral("created_by_device_id"));
        }
        break;
    case 9:
        break; // version 9 changed nothing
    case 10:
        addColumnIfMissing(DeviceEntry::tableInfo(), QStringLiteral("device_name"));
        break;
    case 11:
        dedupeLocalTagsPerUserV11();
        break;
    case 12:
        addLinks({"sync_blocked_reason"});
        break;
    case 13:
        addLinks({"ai_processing_error"});
        break;
    case 14:
        addLinks({"is_private"});
        break;
    case 15:
        createTable(WorkspaceEntry::tableInfo());
        createTable(TeamMemberEntry::tableInfo());
        for (const TableInfo* t : {&links, &categories, &tags}) {
            addColumnIfMissing(*t, QStringLiteral("workspace_id"));
        }
        // Needs the tables and the workspace_id columns made just above. It must also read
        // sync_meta before the next call replaces that table.
        backfillPersonalWorkspacesV15();
        migrateSyncMetaWorkspaceIdV15();
        break;
    case 16:
        addLinks({"is_read", "read_at"});
        break;
    // Both versions ask for the same rebuild: a file at 16 goes through it twice, a file at 17
    // once. Duplicates are gone after the first pass, so the second only copies the rows again.
    case 17:
    case 18:
        rebuildTable(tags);
        rebuildTable(categories);
        break;
    case 19:
        addLinks({"content_access"});
        break;
    case 20:
        // Adding a column needs an existing table. A file that lacks sync_meta gets it whole from
        // the current description instead.
        if (hasTable(QStringLiteral("sync_meta"))) {
            addColumnIfMissing(syncMeta, QStringLiteral("last_sync_run_at"));
        } else {
            createTable(syncMeta);
        }
        break;
    case 21:
        addLinks({"content_language", "body_hash", "content_edited"});
        if (!hasTable(QStringLiteral("link_locale_texts"))) {
            createTable(LinkLocaleText::tableInfo());
        }
        break;
    case 22:
        if (!hasTable(QStringLiteral("link_read_toggles"))) {
            createTable(LinkReadToggle::tableInfo());
        }
        // A sync_meta made by step 5 or 20 has it already.
        if (hasTable(QStringLiteral("sync_meta"))) {
            addColumnIfMissing(syncMeta, QStringLiteral("last_sync_started_at"));
        }
        carryUnsentReadStatesV22();
        break;
    case 23:
        if (!hasTable(QStringLiteral("link_field_changes"))) {
            createTable(LinkFieldChange::tableInfo());
        }
        markUnsentLinksChangedV23();
        break;
    case 24:
        addColumnIfMissing(tags, QStringLiteral("synced_version"));
        markSyncedTagsV24();
        break;
    default:
        break;
    }
}

void SchemaMigrator::carryUnsentReadStatesV22() {
    // Before toggles were kept on their own, a row's read state went to the server with the row's
    // next pass whenever the row held a change not sent yet: its synced_at empty, or its updated_at
    // later than its workspace's last completed sync. Such a read state may be a toggle made here
    // that never left, so it becomes the user's toggle, timed as the row's last change; any other
    // row's read state came from the server or was sent already. A toggle already kept stays.
    log(QStringLiteral("V22: carrying unsent read states…"));
    // Read state NULL counts as unread. With a last completed sync at 1000, a row changed at 1200
    // is carried and one changed at 1000 is not. MAX picks the latest sync among the workspace's
    // rows; if there is none, the comparison yields NULL and only an empty synced_at carries the
    // row.
    const int carried = m_c.executeUpdate(
        QStringLiteral("INSERT OR IGNORE INTO link_read_toggles (link_id, is_read, toggled_at) "
                       "SELECT l.id, COALESCE(l.is_read, 0), l.updated_at FROM links l "
                       "WHERE l.updated_at IS NOT NULL AND (l.synced_at IS NULL OR l.updated_at > "
                       "(SELECT MAX(m.last_sync_at) FROM sync_meta m WHERE m.workspace_id = l.workspace_id))"),
        {}, {QStringLiteral("link_read_toggles")});
    log(QStringLiteral("V22: %1 unsent read state(s) kept as toggles").arg(carried));
}

void SchemaMigrator::markUnsentLinksChangedV23() {
    // Before fields were kept one by one, a row holding a change not sent yet (its synced_at empty,
    // or its updated_at later than its last push) went up whole and met the server's record whole.
    // Which of its fields changed here is not known: every one counts, with no base ("*").
    log(QStringLiteral("V23: marking unsent links as changed…"));
    // A link pushed at 500 and changed at 501 is marked, one changed at 500 is not. With synced_at
    // set and updated_at NULL the comparison is NULL, so the link stays unmarked.
    const int marked = m_c.executeUpdate(
        QStringLiteral("INSERT OR IGNORE INTO link_field_changes (link_id, field, before) "
                       "SELECT id, '*', NULL FROM links WHERE synced_at IS NULL OR updated_at > synced_at"),
        {}, {QStringLiteral("link_field_changes")});
    log(QStringLiteral("V23: %1 unsent link(s) marked as changed in every field").arg(marked));
}

void SchemaMigrator::markSyncedTagsV24() {
    // Before tags kept the version the server holds, a tag counted as changed here when its
    // updated_at was not earlier than the start of its workspace's last pass (or, without one,
    // later than its last sync). Every other tag of a workspace synced before is the server's as
    // it stands; a tag of a workspace never synced stays unsent.
    log(QStringLiteral("V24: marking synced tags…"));
    // With a pass started at 990, a tag changed at 989 is marked and one changed at 990 stays
    // unsent. Without a start time the limit is last_sync_at + 1: for a sync at 1000, a tag
    // changed at 1000 is still marked, one changed at 1001 is not. One matching sync_meta row is
    // enough. The step relies on last_sync_started_at, which step 22 adds.
    const int marked = m_c.executeUpdate(
        QStringLiteral("UPDATE tags SET synced_version = version WHERE synced_version IS NULL AND EXISTS ("
                       "SELECT 1 FROM sync_meta m WHERE m.workspace_id = tags.workspace_id AND "
                       "(tags.updated_at IS NULL OR tags.updated_at < COALESCE(m.last_sync_started_at, "
                       "m.last_sync_at + 1)))"),
        {}, {QStringLiteral("tags")});
    log(QStringLiteral("V24: %1 tag(s) marked as held by the server").arg(marked));
}

// Keeps one live tag for each user and name and moves the links of the others to it. The newest
// stays, ties going to the smaller id: with a changed at 100 and b and c both at 200, the order is
// b, c, a and b is kept.
void SchemaMigrator::dedupeLocalTagsPerUserV11() {
    log(QStringLiteral("V11: deduplicating per-user tag names…"));
    const auto groups = m_c.select(QStringLiteral(
        "SELECT user_id, name FROM tags WHERE COALESCE(is_deleted, 0) = 0 GROUP BY user_id, name HAVING COUNT(*) > 1"));
    for (const auto& group : groups) {
        const QString userId = group.text(QStringLiteral("user_id")).value_or(QString());
        const QString name = group.text(QStringLiteral("name")).value_or(QString());
        const auto rows = m_c.select(QStringLiteral("SELECT id FROM tags WHERE user_id = ? AND name = ? AND is_deleted = 0 "
                                                    "ORDER BY COALESCE(updated_at, created_at) DESC, id ASC"),
                                     {userId, name});
        if (rows.size() < 2) {
            continue;
        }
        const QString keep = *rows.front().text(QStringLiteral("id"));
        for (size_t i = 1; i < rows.size(); ++i) {
            const QString drop = *rows[i].text(QStringLiteral("id"));
            // The pairings move before the tag is deleted; afterwards nothing would tell which
            // links had carried it.
            remapTagIdForUser(m_c, userId, drop, keep);
            m_c.execute(QStringLiteral("DELETE FROM tags WHERE id = ?"), {drop});
        }
    }
    log(QStringLiteral("V11: tag dedupe done (%1 name group(s))").arg(groups.size()));
}

// Gives each user found in the file a personal workspace whose id is the user's id, then puts rows
// without a workspace into it. UNION removes repeated ids across the tables, and rows without a
// user are passed over.
void SchemaMigrator::backfillPersonalWorkspacesV15() {
    log(QStringLiteral("V15: backfilling personal workspaces…"));
    QStringList parts;
    for (const char* table : {"links", "categories", "tags", "devices", "sync_meta"}) {
        // A file that lost one of these tables still gets the workspaces of the others.
        if (hasTable(QString::fromLatin1(table))) {
            parts << QStringLiteral("SELECT user_id FROM %1").arg(QString::fromLatin1(table));
        }
    }
    std::vector<QString> userIds;
    // With none of the tables present there is no query to run, as joining an empty list gives no
    // SELECT at all.
    if (!parts.isEmpty()) {
        for (const auto& row : m_c.select(parts.join(QStringLiteral(" UNION ")))) {
            if (auto id = row.text(QStringLiteral("user_id"))) {
                userIds.push_back(*id);
            }
        }
    }
    const QDateTime now = m_c.clock()->now();
    for (const QString& userId : userIds) {
        WorkspacesCompanion row;
        row.id = userId;
        row.createdAt = now;
        row.updatedAt = now;
        m_c.insert(WorkspacesCompanion::insert(QStringLiteral("personal"), userId, row), InsertMode::InsertOrIgnore);
    }
    // Uses the id given to the workspaces inserted above, so each filled value has its row. Rows
    // that already name a workspace are left as they are.
    m_c.execute(QStringLiteral("UPDATE links SET workspace_id = user_id WHERE workspace_id IS NULL"));
    m_c.execute(QStringLiteral("UPDATE categories SET workspace_id = user_id WHERE workspace_id IS NULL"));
    m_c.execute(QStringLiteral("UPDATE tags SET workspace_id = user_id WHERE workspace_id IS NULL"));
    log(QStringLiteral("V15: personal workspace backfill done (%1 user(s))").arg(userIds.size()));
}

// Adds workspace_id to the primary key. SQLite cannot change the key of an existing table, so the
// rows are copied into a new one that then takes over the name.
void SchemaMigrator::migrateSyncMetaWorkspaceIdV15() {
    if (hasColumn(QStringLiteral("sync_meta"), QStringLiteral("workspace_id"))) {
        log(QStringLiteral("V15: sync_meta already has workspace_id — skipping rebuild"));
        return;
    }
    log(QStringLiteral("V15: migrating sync_meta workspace_id PK…"));
    m_c.execute(QStringLiteral("DROP TABLE IF EXISTS sync_meta_new"));
    m_c.execute(QStringLiteral("CREATE TABLE sync_meta_new (device_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                               "workspace_id TEXT NOT NULL, last_sync_at INTEGER, last_full_sync_at INTEGER, "
                               "last_sync_status TEXT NOT NULL DEFAULT 'none', "
                               "PRIMARY KEY (device_id, user_id, workspace_id))"));
    // user_id is selected twice on purpose: the second fills workspace_id, matching the personal
    // workspaces of the backfill. The columns for the last run and its start are not made here;
    // steps 20 and 22 add them.
    m_c.execute(QStringLiteral("INSERT INTO sync_meta_new (device_id, user_id, workspace_id, last_sync_at, last_full_sync_at, "
                               "last_sync_status) SELECT device_id, user_id, user_id, last_sync_at, last_full_sync_at, "
                               "last_sync_status FROM sync_meta"));
    m_c.execute(QStringLiteral("DROP TABLE sync_meta"));
    m_c.execute(QStringLiteral("ALTER TABLE sync_meta_new RENAME TO sync_meta"));
    log(QStringLiteral("V15: sync_meta migration complete"));
}

// The rebuilt tables carry the unique key (workspace_id, name). Rows that already share both would
// make the copy fail and the file could never be opened again, so they are merged first: the live row
// before a deleted one, then the newer (COALESCE(updated_at, created_at)), then the smaller id, stays;
// the references to the others move to it.
void SchemaMigrator::mergeDuplicatesBeforeRebuild(const TableInfo& table) {
    const bool isTags = table.name == QStringLiteral("tags");
    // Rows with no workspace are left out because SQLite treats NULLs in a unique key as different
    // from one another, so they cannot collide.
    const auto groups = m_c.select(QStringLiteral("SELECT workspace_id, name FROM %1 WHERE workspace_id IS NOT NULL "
                                                  "GROUP BY workspace_id, name HAVING COUNT(*) > 1")
                                       .arg(quotedIdentifier(table.name)));
    int merged = 0;
    for (const auto& group : groups) {
        const SqlValue workspaceId = group.value(QStringLiteral("workspace_id"));
        const SqlValue name = group.value(QStringLiteral("name"));
        // Being live outweighs being recent: a live row changed at 100 is kept over a deleted one
        // changed at 900.
        const auto rows = m_c.select(QStringLiteral("SELECT id FROM %1 WHERE workspace_id = ? AND name = ? "
                                                    "ORDER BY COALESCE(is_deleted, 0) ASC, "
                                                    "COALESCE(updated_at, created_at) DESC, id ASC")
                                         .arg(quotedIdentifier(table.name)),
                                     {workspaceId, name});
        // GROUP BY puts NULL names into one group, but name = NULL matches no row, so such a group
        // comes back empty here and is left alone.
        if (rows.size() < 2) {
            continue;
        }
        const QString keep = *rows.front().text(QStringLiteral("id"));
        for (size_t i = 1; i < rows.size(); ++i) {
            const QString drop = *rows[i].text(QStringLiteral("id"));
            if (isTags) {
                // A link carrying both tags first loses its pairing with the dropped one,
                // otherwise the update below would produce the same pair twice. Unlike
                // remapTagIdForUser(), this covers links of every user, since the new key spans a
                // workspace.
                m_c.execute(QStringLiteral("DELETE FROM link_tags WHERE tag_id = ? AND link_id IN "
                                           "(SELECT link_id FROM link_tags WHERE tag_id = ?)"),
                            {drop, keep});
                m_c.execute(QStringLiteral("UPDATE link_tags SET tag_id = ? WHERE tag_id = ?"), {keep, drop});
            } else {
                // A link holds its category in a single column, so no pair can collide and a plain
                // update is enough.
                m_c.execute(QStringLiteral("UPDATE links SET category_id = ? WHERE category_id = ?"), {keep, drop});
            }
            m_c.execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quotedIdentifier(table.name)), {drop});
            ++merged;
        }
    }
    if (merged > 0) {
        log(QStringLiteral("Merged %1 duplicate row(s) of %2 before the rebuild").arg(merged).arg(table.name));
    }
}

// Replaces a table with one built from its current description, keeping its rows, to bring in keys
// that ALTER TABLE cannot add. Merging comes first because the copy runs under the new unique
// keys.
void SchemaMigrator::rebuildTable(const TableInfo& table) {
    mergeDuplicatesBeforeRebuild(table);
    // Read before the drop, which removes the table's indexes and triggers with it. Entries
    // without SQL are the indexes SQLite makes itself for keys; the new table brings its own.
    const auto dependents = m_c.select(QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? "
                                                      "AND type IN ('index', 'trigger', 'view') AND sql IS NOT NULL"),
                                       {table.name});
    const QString temp = QStringLiteral("tmp_for_copy_") + table.name;
    m_c.execute(QStringLiteral("DROP TABLE IF EXISTS ") + quotedIdentifier(temp));
    m_c.execute(table.createSqlNamed(temp));
    QStringList columns;
    // Copies only columns present on both sides. One that the old table lacks takes its default in
    // the new table; one no longer described is dropped with its data.
    for (const auto& column : table.columns) {
        if (hasColumn(table.name, column.name)) {
            columns << quotedIdentifier(column.name);
        }
    }
    const QString list = columns.join(QStringLiteral(", "));
    m_c.execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(quotedIdentifier(temp), list, quotedIdentifier(table.name)));
    m_c.execute(QStringLiteral("DROP TABLE ") + quotedIdentifier(table.name));
    m_c.execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quotedIdentifier(temp), quotedIdentifier(table.name)));
    // Run after the rename, since the saved statements refer to the table by its final name.
    for (const auto& row : dependents) {
        m_c.execute(*row.text(QStringLiteral("sql")));
    }
}

void remapTagIdForUser(DbConnection& connection, const QString& userId, const QString& fromTagId, const QString& toTagId) {
    // Needed for more than speed: with equal ids the delete below would match each pairing against
    // itself and remove the tag from all of the user's links.
    if (fromTagId == toTagId) {
        return;
    }
    // A link that already carries the new tag keeps that pairing and drops the former one; moving it
    // would collide on the (link_id, tag_id) key and fail the whole move.
    connection.execute(QStringLiteral("DELETE FROM link_tags WHERE tag_id = ? AND link_id IN (SELECT id FROM links WHERE user_id = ?) "
                                      "AND link_id IN (SELECT link_id FROM link_tags WHERE tag_id = ?)"),
                       {fromTagId, userId, toTagId});
    // If link 1 has the former tag and link 2 has both, the delete has already taken the former
    // one from link 2, and this moves link 1 alone. Pairings on other users' links stay.
    connection.execute(QStringLiteral("UPDATE link_tags SET tag_id = ?\nWHERE tag_id = ? AND link_id IN (SELECT id FROM links WHERE user_id = ?)\n"),
                       {toTagId, fromTagId, userId});
}

} // namespace qn::db
