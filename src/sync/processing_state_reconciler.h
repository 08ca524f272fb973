#pragma once

// Heals links whose local AI state is still waiting, or failed, while the server may long have a
// result (the application closed during a run, or another device received it): asks the server's
// processing status of a bounded number of them and merges the AI fields of the server's copy.

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "database/app_database.h"
#include "database/daos/categories_dao.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class MobileApiClient;
struct MobileLinkRecord;
class SyncEventLog;
class TitleEditLockQuery;
class TerminalMergeGuard;
class ReprocessRequestLock;

struct ProcessingReconcileStats {
    int checked = 0;
    int healed = 0;
    int stillPending = 0;
    int errors = 0;

    // {"checked", "healed", "still_pending", "errors"}
    Json toEventData() const;
    bool operator==(const ProcessingReconcileStats&) const = default;
};

class ProcessingStateReconciler {
public:
    static constexpr int kDefaultLimit = 25;

    ProcessingStateReconciler(std::shared_ptr<MobileApiClient> client, AppDatabase& database,
                              std::shared_ptr<SyncEventLog> eventLog, std::shared_ptr<TitleEditLockQuery> titleLock,
                              std::shared_ptr<TerminalMergeGuard> mergeGuard, std::shared_ptr<Clock> clock,
                              int limit = kDefaultLimit,
                              std::shared_ptr<const ReprocessRequestLock> reprocessRequests = nullptr);

    // Waiting links first (oldest first), then failed ones (newest first), at most `limit` checked.
    // A link whose re-run was asked here and not yet answered stays pending: the server's finished
    // run is the one the request replaces.
    // Per link, an exception of the exchange or the database is logged and counted as an error;
    // a programming fault (a malformed answer) ends the pass.
    QCoro::Task<ProcessingReconcileStats> reconcile(QString deviceId, QString userId);

private:
    // Writes the server copy's AI fields into the user's row; false when there is no such row.
    QCoro::Task<bool> mergeRemote(QString userId, MobileLinkRecord record);
    // The columns the merge writes, from the row as read and the server's record.
    LinksCompanion mergedValues(const LinkEntry& row, const MobileLinkRecord& record, bool titleLocked,
                                const CategoryWorkspaces& knownCategories) const;
    // How often a merge reads the row afresh when it changed before the merge was written.
    static constexpr int kMergeAttempts = 3;

    std::shared_ptr<MobileApiClient> m_client;
    AppDatabase& m_db;
    std::shared_ptr<SyncEventLog> m_eventLog;
    std::shared_ptr<TitleEditLockQuery> m_titleLock;
    std::shared_ptr<TerminalMergeGuard> m_mergeGuard;
    std::shared_ptr<Clock> m_clock;
    int m_limit;
    std::shared_ptr<const ReprocessRequestLock> m_reprocessRequests;
};

} // namespace qn
