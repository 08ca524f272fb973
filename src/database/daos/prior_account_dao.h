#pragma once

#include "database/db_connection.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace qn {

class AppDatabase;

struct PriorAccountCacheResult {
    // Links removed for good.
    int removedLinks = 0;
    // Links kept (parked) because they hold changes the server has not seen.
    int keptLinks = 0;
    int keptTags = 0;
};

// The rows of an account that is no longer signed in on this installation (see
// state/prior_account_cache.h for the rules): removing them, parking the unpushed ones out of every
// workspace, and bringing those back.
class PriorAccountDao {
public:
    explicit PriorAccountDao(AppDatabase& database) : m_db(database) {}

    struct Cleared {
        PriorAccountCacheResult result;
        // Stored paths of the removed links' files that no remaining entry names.
        QStringList files;
    };

    // What precedes a parked row's workspace id: "held:<user id>:".
    static QString heldWorkspacePrefix(const QString& userId);

    // One transaction: all or nothing. keepNothing removes the unpushed rows too. The files are the
    // caller's to delete.
    QCoro::Task<Cleared> clearAccountRows(QString userId, bool keepNothing);
    // Puts the account's parked links and tags back into their workspaces; answers the number of links.
    QCoro::Task<int> restoreHeldRows(QString userId);

private:
    AppDatabase& m_db;
};

} // namespace qn
