#pragma once

// Brings one workspace completely in step with the backend: the whole remote set of each entity is
// fetched and compared with the whole local set; what the server holds newer or the device lacks is
// written, what the device holds newer or the server lacks is pushed, and a local link and a server
// link with the same content hash under different ids become one entry.

#include "sync/link_user_state_sync.h"
#include "sync/sync_pass_support.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace qn {

class MobileApiClient;
class MobileDeviceRemoteSource;
struct FullTagPlan;
struct TagWritesDone;

class FullSyncService {
public:
    // Hands the installation the id under which the server stored this device (may be empty).
    using AdoptServerDeviceId = std::function<QCoro::Task<>(QString serverDeviceId)>;

    // `apiClient` asks the server where it files a link a local row may be a copy of (without it,
    // a row the server lists in no workspace of this pass counts as a copy).
    FullSyncService(SyncPassCollaborators collaborators,
                    std::shared_ptr<MobileDeviceRemoteSource> deviceRemote,
                    AdoptServerDeviceId adoptServerDeviceId = {},
                    std::shared_ptr<MobileApiClient> apiClient = {});
    ~FullSyncService();

    // Phase failures are confined to their phase and reported in the result; a revoked workspace
    // ends the pass with WorkspaceAccessRevokedException. Devices are synced only for the personal
    // workspace. The cursor is written only when every phase succeeded.
    QCoro::Task<SyncResult> performFullSync(QString userId, QString deviceId, QString workspaceId,
                                            SyncProgressCallback onProgress, bool isPersonal);

    // "Quorvelin Device"
    static QString readDeviceDisplayName();

    // How many rows the links phase asks the server about (where it files a row's own link) in one
    // pass; the rest wait for the passes after it.
    static constexpr size_t kMaxLinkPlaceLookupsPerPass = sync_pass::kMaxLinkLookupsPerPass;

    // Called on the UI thread before each write of the tag phase (a slice of tags) is queued, with
    // the number of slices queued before it: what it queues on the database runs first. For tests.
    void setTagWriteHook(std::function<void(int slicesWritten)> hook);

private:
    struct LinksPhaseResult;

    QCoro::Task<> syncDevices(QString userId, QString deviceId);
    QCoro::Task<> ensureCurrentDeviceOnServerAndLocal(QString userId, QString deviceId);
    QCoro::Task<SyncResult> syncTags(QString userId, QString workspaceId, bool personal);
    // The tag phase's writes, in slices; what they leave to push and to fold.
    struct TagWrites {
        int slices = 0;
        std::vector<Tag> pushRows;
        QSet<QString> presentRemoteIds;
        QSet<QString> writtenNames;
        // Local tags folded into written records of their names since it was last taken.
        QStringList folded;
    };
    static int takeTagWrites(TagWritesDone done, TagWrites* writes);
    QCoro::Task<> foldLocalTags(std::shared_ptr<FullTagPlan> plan, TagWrites* writes, QString userId,
                                QString workspaceId);
    void beforeTagSlice(int* slicesWritten);
    QCoro::Task<SyncResult> syncLinks(QString userId, QString workspaceId, QString deviceId, bool personal);
    // The links phase's steps, over a plan that lives in syncLinks' frame.
    struct LinksPlan;
    QCoro::Task<int> planRemoteLinks(LinksPlan* plan, const std::vector<Json>* remote,
                                     const std::vector<LinkEntry>* localRows, QString workspaceId);
    QCoro::Task<bool> planMatchedLink(LinksPlan* plan, const LinkEntry* localRow, const Json* remoteRecord,
                                      size_t remoteAt);
    void planLocalOnlyLinks(LinksPlan* plan, const std::vector<LinkEntry>* localRows,
                            const QString& workspaceId);
    // What the user set on the rows a fold of this phase may join.
    QCoro::Task<QHash<QString, UserSetOutputs>> foldMarksOf(const std::vector<Json>& remote,
                                                            const std::vector<LinkEntry>& localRows);
    QCoro::Task<> settleLinksHeldElsewhere(LinksPlan* plan, const std::vector<Json>& remote,
                                           std::vector<LinkEntry>* localRows);
    // Gives the change to the pulled count from rows settled again at write time.
    QCoro::Task<int> writeLinksPlan(LinksPlan* plan, std::vector<Json>* remote, QString userId);
    QCoro::Task<int> pushLinksPlan(LinksPlan* plan, QString userId, QString workspaceId);
    QCoro::Task<> storeLinkLocaleTexts(QString workspaceId, bool personal, QStringList cleared,
                                       std::vector<Json> texts);

    SyncPassCollaborators m_c;
    std::shared_ptr<MobileDeviceRemoteSource> m_deviceRemote;
    AdoptServerDeviceId m_adoptServerDeviceId;
    std::shared_ptr<MobileApiClient> m_apiClient;
    std::function<void(int)> m_tagWriteHook;
    // Where the next pass starts asking among the rows whose place it looks up.
    size_t m_nextLinkPlaceLookup = 0;
};

} // namespace qn
