/*
 * Runs the clearing and restoring of an account's local rows through the database's prior-account
 * DAO, and removes the files that the cleared rows leave behind.
 */
#include "state/account/prior_account_cache.h"

#include "database/app_database.h"
#include "sync/link_removal.h"

namespace qn {

QString heldWorkspacePrefix(const QString& userId) { return PriorAccountDao::heldWorkspacePrefix(userId); }

QCoro::Task<PriorAccountCacheResult> clearPriorAccountLocalCache(AppDatabase& database, QString userId,
                                                                 bool keepNothing) {
    // The rows go first and name the files to delete; if this throws, no file has been touched.
    const PriorAccountDao::Cleared cleared = co_await database.priorAccountDao().clearAccountRows(userId, keepNothing);
    co_await deleteOwnedFiles(database.documentsFolder(), cleared.files, QStringLiteral("AuthMigration"));
    const PriorAccountCacheResult result = cleared.result;
    co_return result;
}

QCoro::Task<int> restoreHeldAccountRows(AppDatabase& database, QString userId) {
    co_return co_await database.priorAccountDao().restoreHeldRows(userId);
}

} // namespace qn
