#pragma once

// The incremental pass over one workspace: what changed on the backend since the workspace's cursor
// is pulled and applied, what changed here since the last pass began (by this device's clock) is
// pushed, and a new cursor is stored. The
// changes come preferably as one delta page; otherwise each phase fetches its own change list.

#include "backend/network/mobile_link_models.h"
#include "backend/network/mobile_sync_delta_models.h"
#include "sync/sync_pass_support.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace qn {

class MobileApiClient;
class RemoteDeletedIdsApplier;
class TerminalMergeGuard;

// Fetches the delta page of a workspace. A 404 switches the endpoint off for the rest of this
// object's life (the application's run: the state layer keeps one pass object); a truncated page,
// any other failure or an unreadable answer gives none, and the next pass asks again.
class SyncDeltaPull {
public:
    QCoro::Task<std::optional<MobileSyncDeltaPage>> tryFetch(MobileApiClient& client, QDateTime cursor,
                                                             QString workspaceId);
    bool isDisabled() const { return m_disabled; }

private:
    bool m_disabled = false;
};

class DifferentialSyncService {
public:
    // apiClient and remoteDeletes may be absent: the delta endpoint is tried only with both.
    DifferentialSyncService(SyncPassCollaborators collaborators, std::shared_ptr<MobileApiClient> apiClient,
                            std::shared_ptr<RemoteDeletedIdsApplier> remoteDeletes,
                            std::shared_ptr<TerminalMergeGuard> mergeGuard);
    ~DifferentialSyncService();

    // Fails with RequiresFullSyncException("No previous sync timestamp.") when the workspace has no
    // cursor, with WorkspaceAccessRevokedException when the server refuses the workspace; phase
    // failures are reported in the result.
    QCoro::Task<SyncResult> performDifferentialSync(QString userId, QString deviceId, QString workspaceId,
                                                    SyncProgressCallback onProgress);

    // More than 1000 links of the workspace changed on the server after the cursor.
    QCoro::Task<bool> remoteLinkDiffExceedsFullSyncThreshold(QDateTime cursor, QString workspaceId);

    const SyncDeltaPull& deltaPull() const { return m_deltaPull; }

private:
    struct PassContext;
    struct LinksPhaseInput {
        std::optional<std::vector<Json>> rows;
        std::vector<Json> localeTexts;
        QStringList clearedLocaleTextIds;
        std::optional<QDateTime> serverTime;
    };

    QCoro::Task<SyncResult> syncTags(PassContext& pass, std::optional<std::vector<Json>> rows,
                                     std::optional<QDateTime> serverTime);
    QCoro::Task<SyncResult> syncLinks(PassContext& pass, LinksPhaseInput input);
    QCoro::Task<> readLinkRowsAtFetch(PassContext& pass, const std::vector<Json>& links);
    QCoro::Task<> applyPageDeletes(PassContext& pass, MobileSyncDeltaDeleted deleted);
    // The links phase's steps, over a plan that lives in syncLinks' frame.
    struct LinksPlan;
    QCoro::Task<> readLinksPlanBasis(PassContext& pass, LinksPlan& plan, const std::vector<Json>& remote);
    void planRemoteLinkChanges(LinksPlan& plan, const std::vector<Json>& remote, const QDateTime& changedAfter);
    void planRemoteLinkChange(LinksPlan& plan, const Json& row, const QString& id, const QDateTime& changedAfter);
    static void keepUserSetOutputs(LinksPlan& plan, size_t writeAt, const Json& remote);
    QCoro::Task<int> writeLinksPlan(PassContext& pass, LinksPlan& plan);
    QCoro::Task<> replanMovedLinks(PassContext& pass, LinksPlan& plan);
    static void dropQueuedLink(LinksPlan& plan, const QString& id);
    QCoro::Task<> storeLinkLocaleTexts(PassContext& pass, QStringList clearedIds, std::vector<Json> localeTexts);
    QCoro::Task<> queueUnmetChanges(PassContext& pass, LinksPlan& plan);
    QCoro::Task<int> pushLinksPlan(PassContext& pass, LinksPlan& plan);
    // A link the server dropped because another link of the workspace holds its content hash is
    // merged into that link when it is here; otherwise it stays unsent for the full pass's merge.
    QCoro::Task<QStringList> mergeDroppedDuplicates(PassContext& pass,
                                                    std::vector<MobileContentHashCollision> collisions);

    SyncPassCollaborators m_c;
    std::shared_ptr<MobileApiClient> m_apiClient;
    std::shared_ptr<RemoteDeletedIdsApplier> m_remoteDeletes;
    std::shared_ptr<TerminalMergeGuard> m_mergeGuard;
    SyncDeltaPull m_deltaPull;
    // Where the last pass's asking about unmet changes stopped.
    size_t m_nextUnmetLookup = 0;
};

} // namespace qn
