#pragma once

#include "database/daos/categories_dao.h"
#include "core/utils/clock.h"
#include "core/domain/entities/link_entity.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class LinkRepository;
class MobileApiClient;
class ProcessingLinkMergeGuard;
class TitleEditLock;
class ReprocessRequestLock;
struct MobileLinkRecord;
struct MobileLinkStatus;

// What a poll merger is built from.
struct ProcessingPollDeps {
    std::shared_ptr<MobileApiClient> api;
    std::shared_ptr<LinkRepository> links;
    // The categories the local database holds, each with its workspace.
    std::function<QCoro::Task<CategoryWorkspaces>()> knownCategoryIds;
    // How many full sync passes run now.
    std::function<int()> activeFullSyncCount;
    std::shared_ptr<const TitleEditLock> titleLock;
    std::shared_ptr<ProcessingLinkMergeGuard> mergeGuard;
    std::shared_ptr<Clock> clock;
    // The re-runs asked here and not answered yet: the server's finished run of such an entry is
    // the one the request replaces, and is not merged.
    std::shared_ptr<const ReprocessRequestLock> reprocessRequests;
};

// Brings an entry's server-side AI result into the local row right after it was processed, instead
// of waiting for the next sync: polls the link's processing status a few times while the server is
// still working, and once it reports a finished state fetches the whole link and merges it. An
// entry already finished locally but lacking its content language or category gets the server copy
// merged once. A merge writes the AI fields only: the user's changes not yet pushed (favourite,
// read, a title the user set) stay, and a row that still has such changes is not marked synced.
// Keeps no state. Logs under "ProcessingPoll".
class ProcessingLinkPollMerger {
public:
    static constexpr int kMaxPolls = 4;
    static constexpr std::chrono::milliseconds kPause{2000};
    static constexpr std::chrono::milliseconds kSlowPause{5000};
    static constexpr std::chrono::milliseconds kSlowAfter{10000};

    explicit ProcessingLinkPollMerger(ProcessingPollDeps deps);

    // Never waits longer than four status requests, three pauses and the merges. Request failures
    // are logged; database failures reach the caller.
    QCoro::Task<> pollRemoteAiStateIfNeeded(QString linkId, QString userId) const;

    // "completed", "failed", "partial", "none".
    static bool isTerminalState(const QString& state);
    // "pending", "processing", "pending_reprocess".
    static bool isUnfinishedState(const QString& state);

    // The row's own changes not yet pushed: never synced, or edited after its last sync.
    static bool hasUnsyncedLocalChanges(const LinkEntity& link);
    // The remote category when it differs and the entry may be filed under it here (a category
    // this database holds, of the catalogue or of the entry's own workspace), else the existing one.
    static std::optional<QString> _categoryIdOrExisting(const std::optional<QString>& remote,
                                                        const std::optional<QString>& existing,
                                                        const CategoryWorkspaces& known, const QString& linkId,
                                                        const std::optional<QString>& linkWorkspaceId);
    static LinkEntity mergeStatus(const LinkEntity& link, const MobileLinkStatus& status,
                                  const std::optional<QString>& categoryId, bool titleLocked, const QDateTime& now);
    static LinkEntity mergeRecord(const LinkEntity& link, const MobileLinkRecord& record,
                                  const std::optional<QString>& categoryId, bool titleLocked, const QDateTime& now);

    struct Shared;

private:
    std::shared_ptr<const Shared> m_shared;
};

} // namespace qn
