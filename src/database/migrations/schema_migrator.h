#pragma once

#include "database/db_connection.h"

namespace qn::db {

// Brings the file to the current schema version, on the worker: creates a new database directly at
// the current version, or upgrades an older (or newer) one step by step in one transaction. The user
// version is written only once the procedure succeeded.
class SchemaMigrator {
public:
    explicit SchemaMigrator(DbConnection& connection) : m_c(connection) {}

    // Reads the user version and runs the creation or the upgrade as it asks.
    void migrate(int targetVersion);

    void onCreate();
    void onUpgrade(int from, int to);

    bool hasTable(const QString& table);
    bool hasColumn(const QString& table, const QString& column);
    void addColumnIfMissing(const TableInfo& table, const QString& column);
    void createIndexes();
    void ensureGuestPersonalWorkspace();

private:
    void runStep(int below);
    void createTable(const TableInfo& table);
    void dedupeLocalTagsPerUserV11();
    void backfillPersonalWorkspacesV15();
    void migrateSyncMetaWorkspaceIdV15();
    void carryUnsentReadStatesV22();
    void markUnsentLinksChangedV23();
    void markSyncedTagsV24();
    void mergeDuplicatesBeforeRebuild(const TableInfo& table);
    void rebuildTable(const TableInfo& table);

    DbConnection& m_c;
};

// Moves the pairings of a user's links from one tag to another. A link that already carries the new
// tag loses its pairing with the former one instead (the pair would otherwise collide on the key).
// Runs on the worker; reports nothing (a raw statement).
void remapTagIdForUser(DbConnection& connection, const QString& userId, const QString& fromTagId, const QString& toTagId);

} // namespace qn::db
