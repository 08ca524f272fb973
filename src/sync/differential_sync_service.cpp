#include "sync/differential_sync_service.h"

#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/mobile_api_client.h"
#include "core/utils/app_logger.h"
#include "database/daos/links_dao.h"
#include "database/daos/sync_meta_dao.h"
#include "database/daos/tags_dao.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "sync/conflict_resolver.h"
#include "sync/duplicate_link_merge.h"
#include "sync/link_removal.h"
#include "sync/global_category_catalogue.h"
#include "sync/link_user_state_sync.h"
#include "sync/processing_state_reconciler.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/sync_ports.h"
#include "sync/tag_slice_writer.h"
#include "sync/tag_sync_helpers.h"
#include "sync/workspace_scope.h"
#include "core/utils/json_coercion.h"
#include "core/utils/run_in_pool.h"

#include <QHash>

#include <sqlite3.h>

#include <algorithm>

namespace qn {

using namespace sync_pass;

namespace {

const QString kTag = QStringLiteral("DiffSync");

void log(const QString& message) { AppLogger::log(message, kTag); }

QString short8(const QString& id) { return id.left(8); }

// How often the links phase decides again over rows edited here while it wrote.
constexpr int kMaxDecisionRounds = 20;

// The record's "link_id" (translated texts) as text.
QString linkIdOf(const Json& record) {
    auto it = record.find("link_id");
    return it == record.end() ? QString() : coerceString(&*it);
}

// The record's "content_language" as trimmed text; empty when absent.
QString trimmedLanguage(const Json& record) {
    auto it = record.find("content_language");
    return it == record.end() ? QString() : coerceStringOrNull(&*it).value_or(QString()).trimmed();
}

// A category row of the delta page that does not parse is only logged: the categories phase reads
// the catalogue itself.
void logUnparseableDeltaCategories(const MobileSyncDeltaPage& page) {
    for (const Json& row : page.categories) {
        try {
            (void)MobileCategoryRecord::fromJson(row);
        } catch (const std::exception& e) {
            log(QStringLiteral("Skipping unparseable delta category row: ") + QString::fromUtf8(e.what()));
        }
    }
}

// The newest change time of everything the delta page holds, and its server time.
void takeDeltaPageTimes(SyncResult& total, const MobileSyncDeltaPage& page) {
    // List by list: a page of thousands of rows is not copied for it.
    std::optional<QDateTime> newest;
    for (const auto* list : {&page.links, &page.categories, &page.tags, &page.linkUserState}) {
        newest = SyncConstants::maxDateTime(newest, maxRemoteUpdatedAtFromMaps(*list));
    }
    total.maxRemoteUpdatedAt = newest;
    total.prefetchedServerTime = page.serverTime;
}

// A delta page with only the rows of the workspace, and its change times.
struct UsableDeltaPage {
    MobileSyncDeltaPage page;
    SyncResult times;
};

// Done on a pool thread: with the page's decoding, sorting thousands of changed rows and reading their
// change times on the UI thread held the window for over a second.
QCoro::Task<UsableDeltaPage> usableDeltaPage(MobileSyncDeltaPage page, QString workspaceId, QString userId,
                                             bool personal) {
    auto sortOut = [page = std::move(page), workspaceId, userId, personal]() mutable {
        auto usable = std::make_shared<UsableDeltaPage>();
        page.links = usableRemoteRecords(std::move(page.links), workspaceId, userId, personal, kTag, page.serverTime);
        page.tags = usableRemoteRecords(std::move(page.tags), workspaceId, userId, personal, kTag, page.serverTime);
        page.linkUserState = withUsableRemoteTimes(std::move(page.linkUserState), page.serverTime, kTag);
        // Category rows only feed the page's newest change time; a hostile one is said and left out.
        logUnparseableDeltaCategories(page);
        page.categories = withUsableRemoteTimes(std::move(page.categories), page.serverTime, kTag);
        takeDeltaPageTimes(usable->times, page);
        usable->page = std::move(page);
        return usable;
    };
    const std::shared_ptr<UsableDeltaPage> usable = co_await runInPool(std::move(sortOut));
    co_return std::move(*usable);
}

} // namespace

// ---- delta ----------------------------------------------------------------------------------------

QCoro::Task<std::optional<MobileSyncDeltaPage>> SyncDeltaPull::tryFetch(MobileApiClient& client, QDateTime cursor,
                                                                        QString workspaceId) {
    if (m_disabled) {
        co_return std::nullopt;
    }
    std::optional<MobileSyncDeltaPage> page;
    std::exception_ptr failure;
    bool notOffered = false;
    try {
        page = co_await client.getSyncDelta(cursor, workspaceId);
    } catch (const QuorvelinApiException& e) {
        notOffered = e.statusCode() == 404;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (notOffered) {
        m_disabled = true;
        log(QStringLiteral("Sync delta endpoint unavailable (404); disabling for this session"));
        co_return std::nullopt;
    }
    if (failure) {
        log(QStringLiteral("Sync delta pull failed (%1); falling back to per-entity path").arg(describeError(failure)));
        co_return std::nullopt;
    }
    const MobileSyncDeltaTruncated& t = page->truncated;
    if (t.links || t.categories || t.tags || t.linkUserState || t.deletedLinks || t.deletedCategories ||
        t.deletedTags) {
        log(QStringLiteral("Sync delta truncated; falling back to per-entity differential pull"));
        co_return std::nullopt;
    }
    co_return page;
}

// ---- the pass ----------------------------------------------------------------------------------------

struct DifferentialSyncService::PassContext {
    QString userId;
    QString deviceId;
    QString workspaceId;
    // The server's time the changes are asked after; it bounds fetches only.
    QDateTime cursor;
    // This device's time a row's updated_at must pass to count as changed here (changedHereAfter).
    QDateTime changedAfter;
    bool personal = false;
    // Sent alive by this pass: a delete the delta reported from before the push must not remove them.
    QSet<QString> pushedAliveLinkIds;
    QSet<QString> pushedAliveTagIds;
    // The local rows of the delta page's links as they stood when the page came: one that changed
    // here by the time the links phase reads it (a move made while the tags phase wrote) holds a
    // newer state than the page's row of it, which may not take it over.
    QHash<QString, LinkChangeMark> linkMarksAtFetch;
};

DifferentialSyncService::DifferentialSyncService(SyncPassCollaborators collaborators,
                                                 std::shared_ptr<MobileApiClient> apiClient,
                                                 std::shared_ptr<RemoteDeletedIdsApplier> remoteDeletes,
                                                 std::shared_ptr<TerminalMergeGuard> mergeGuard)
    : m_c(std::move(collaborators)), m_apiClient(std::move(apiClient)), m_remoteDeletes(std::move(remoteDeletes)),
      m_mergeGuard(std::move(mergeGuard)) {}

DifferentialSyncService::~DifferentialSyncService() = default;

QCoro::Task<bool> DifferentialSyncService::remoteLinkDiffExceedsFullSyncThreshold(QDateTime cursor,
                                                                                  QString workspaceId) {
    co_return co_await m_c.linkRemote->remoteLinkDiffExceeds(cursor, workspaceId);
}

QCoro::Task<SyncResult> DifferentialSyncService::performDifferentialSync(QString userId, QString deviceId,
                                                                         QString workspaceId,
                                                                         SyncProgressCallback onProgress) {
    AppDatabase& db = *m_c.database;
    const QDateTime start = m_c.clock->now().toUTC();
    const std::optional<SyncMetaData> meta = co_await m_c.syncMetaDao->getSyncMeta(deviceId, userId, workspaceId);
    if (!meta || !meta->lastSyncAt) {
        throw RequiresFullSyncException(QStringLiteral("No previous sync timestamp."));
    }
    PassContext pass{.userId = userId,
                     .deviceId = deviceId,
                     .workspaceId = workspaceId,
                     .cursor = meta->lastSyncAt->toUTC(),
                     .changedAfter = *changedHereAfter(meta)};
    pass.personal = co_await isPersonalWorkspace(db, workspaceId, userId);

    log(QStringLiteral("Starting differential sync for user ") + userId);
    co_await m_c.eventLog->logSyncEvent(deviceId, QStringLiteral("diff_sync_start"), userId, std::nullopt, true,
                                        QStringLiteral("info"));

    std::optional<MobileSyncDeltaPage> page;
    if (m_apiClient && m_remoteDeletes) {
        page = co_await m_deltaPull.tryFetch(*m_apiClient, pass.cursor, workspaceId);
    }
    SyncResult total;
    total.conflicts = 0;
    std::optional<QDateTime> pageServerTime;
    if (page) {
        UsableDeltaPage usable = co_await usableDeltaPage(std::move(*page), workspaceId, userId, pass.personal);
        page = std::move(usable.page);
        total.maxRemoteUpdatedAt = usable.times.maxRemoteUpdatedAt;
        total.prefetchedServerTime = usable.times.prefetchedServerTime;
        co_await readLinkRowsAtFetch(pass, page->links);
        pageServerTime = page->serverTime;
    }

    // Each phase catches its own failure: it is logged, reported as an error event and listed, and
    // the next phase runs. A revoked workspace ends the pass.
    auto phaseFailed = [&](QString name, QString label, std::exception_ptr failure) -> QCoro::Task<> {
        log(label + QStringLiteral(" diff sync failed: ") + errorText(failure));
        Json data = Json::object();
        data["error"] = toJson(errorText(failure));
        co_await m_c.eventLog->logSyncEvent(deviceId, name + QStringLiteral("_diff_sync_failed"), userId,
                                            std::move(data), false, QStringLiteral("error"));
    };
    auto runPhase = [&](QString name, QString label, std::function<QCoro::Task<SyncResult>()> body,
                        bool withConflicts) -> QCoro::Task<std::optional<SyncResult>> {
        auto onFailure = [&](std::exception_ptr failure) { return phaseFailed(name, label, failure); };
        std::optional<SyncResult> result = co_await guardedPhase(std::move(body), workspaceId, onFailure);
        if (result) {
            foldInto(total, *result, withConflicts);
            co_await m_c.eventLog->logSyncEvent(deviceId, name + QStringLiteral("_diff_sync_completed"), userId,
                                                countsEventData(*result, withConflicts), true, QStringLiteral("info"));
        }
        co_return result;
    };
    auto progress = [&onProgress](const char* phase, double value) {
        if (onProgress) {
            onProgress(QString::fromLatin1(phase), value);
        }
    };

    progress("categories", 0.15);
    auto categoriesBody = [&]() -> QCoro::Task<SyncResult> {
        SyncResult result = co_await pullCatalogueCategories(m_c, userId);
        result.prefetchedServerTime = pageServerTime;
        co_return result;
    };
    const bool categoriesOk =
        (co_await runPhase(QStringLiteral("categories"), QStringLiteral("Categories"), categoriesBody, true)).has_value();

    progress("tags", 0.35);
    auto tagsBody = [&]() {
        return syncTags(pass, page ? std::optional(std::move(page->tags)) : std::nullopt, pageServerTime);
    };
    const bool tagsOk = (co_await runPhase(QStringLiteral("tags"), QStringLiteral("Tags"), tagsBody, true)).has_value();

    progress("links", 0.65);
    auto linksBody = [&]() {
        LinksPhaseInput input;
        if (page) {
            input.rows = std::move(page->links); // taken, not copied: no later step reads them
            input.localeTexts = std::move(page->linkLocaleText);
            input.clearedLocaleTextIds = std::move(page->clearedLinkLocaleText);
            input.serverTime = page->serverTime;
        }
        return syncLinks(pass, std::move(input));
    };
    bool linksOk = (co_await runPhase(QStringLiteral("links"), QStringLiteral("Links"), linksBody, true)).has_value();
    if (linksOk && m_c.reconciler) {
        // A failed reconciliation fails the links phase, whose counts and event stay.
        auto reconcile = [&]() -> QCoro::Task<SyncResult> {
            co_await m_c.reconciler->reconcile(deviceId, userId);
            co_return SyncResult{};
        };
        auto onFailure = [&](std::exception_ptr failure) {
            return phaseFailed(QStringLiteral("links"), QStringLiteral("Links"), failure);
        };
        linksOk = (co_await guardedPhase(reconcile, workspaceId, onFailure)).has_value();
    }

    progress("link_user_state", 0.8);
    auto userStateBody = [&]() -> QCoro::Task<SyncResult> {
        LinkUserStateSync::Options options;
        if (page) {
            options.prefetchedRemoteRecords = page->linkUserState;
            options.prefetchedServerTime = page->serverTime;
        }
        co_await reachPhaseWrite(m_c, QStringLiteral("link_user_state"));
        LinkUserStateSync sync(m_c.linkUserStateRemote, db);
        co_return co_await sync.syncSince(workspaceId, pass.cursor, std::move(options));
    };
    const bool userStateOk = (co_await runPhase(QStringLiteral("link_user_state"), QStringLiteral("Link user state"),
                                                userStateBody, false))
                                 .has_value();

    if (page) {
        co_await applyPageDeletes(pass, page->deleted);
        total.remoteDeletesApplied = true;
    }

    total.success = categoriesOk && tagsOk && linksOk && userStateOk;
    if (!categoriesOk) {
        total.failedPhases << QStringLiteral("categories");
    }
    if (!tagsOk) {
        total.failedPhases << QStringLiteral("tags");
    }
    if (!linksOk) {
        total.failedPhases << QStringLiteral("links");
    }
    if (!userStateOk) {
        total.failedPhases << QStringLiteral("link_user_state");
    }
    if (total.success) {
        const std::optional<QDateTime> next = SyncConstants::syncCursorWatermark(
            total.maxRemoteUpdatedAt, pass.cursor, total.prefetchedServerTime, start);
        co_await m_c.syncMetaDao->recordDifferentialSyncSuccess(deviceId, userId, *next, workspaceId, start);
    } else {
        log(QStringLiteral("Differential sync: lastSyncAt not updated (linksOk=%1 categoriesOk=%2 tagsOk=%3)")
                .arg(flagText(linksOk), flagText(categoriesOk), flagText(tagsOk)));
    }

    progress("completed", 1.0);
    co_await announcePassCompleted(*m_c.eventLog, kTag, QStringLiteral("Differential sync"), QStringLiteral("diff_sync_completed"), deviceId, userId,
                                   total);
    co_return total;
}

// The local rows of the page's links as they stand now, when the page came.
QCoro::Task<> DifferentialSyncService::readLinkRowsAtFetch(PassContext& pass, const std::vector<Json>& links) {
    QStringList ids;
    for (const Json& row : links) {
        if (const std::optional<QString> id = remoteRowId(row)) {
            ids << *id;
        }
    }
    auto read = [ids](db::DbConnection& c) { return LinksDao::changeStatesByIds(c, ids); };
    const QHash<QString, LinksDao::ChangeState> states = co_await m_c.database->run(std::move(read));
    for (auto it = states.constBegin(); it != states.constEnd(); ++it) {
        pass.linkMarksAtFetch.insert(it.key(), LinkChangeMark{it->updatedAt, it->version, it->syncedAt, it->workspaceId});
    }
}

// Deletes the page reported from before this pass's push must not remove what the push just sent
// alive, and ids of other workspaces' rows are not this workspace's to remove.
QCoro::Task<> DifferentialSyncService::applyPageDeletes(PassContext& pass, MobileSyncDeltaDeleted deleted) {
    const QString ws = pass.workspaceId;
    const bool personal = pass.personal;
    QStringList links;
    for (const QString& id : deleted.links) {
        if (!pass.pushedAliveLinkIds.contains(id)) {
            links << id;
        }
    }
    QStringList tags;
    for (const QString& id : deleted.tags) {
        if (!pass.pushedAliveTagIds.contains(id)) {
            tags << id;
        }
    }
    QStringList categories = deleted.categories;
    // A link whose push failed in this pass still holds its edit: it is kept for the next push.
    auto scope = [ws, personal, links, tags, categories](db::DbConnection& c) {
        return std::vector<QStringList>{idsInScope(c, QStringLiteral("categories"), categories, ws, true),
                                        withoutUnsentLinkEdits(c, idsInScope(c, QStringLiteral("links"), links, ws, personal)),
                                        idsInScope(c, QStringLiteral("tags"), tags, ws, personal)};
    };
    const std::vector<QStringList> scoped = co_await m_c.database->run(std::move(scope));
    co_await m_remoteDeletes->applyRemoteDeletedIds(scoped[0], scoped[1], scoped[2]);
}

// ---- tags ------------------------------------------------------------------------------------------------

namespace {

// The tags phase's decisions over the remote rows and the workspace's locally changed tags.
struct DiffTagPlan {
    std::optional<QDateTime> maxRemoteUpdatedAt;
    std::vector<TagRecordWrite> writes;
    // Local records that won their conflict, then the changed tags no remote row named (in the
    // order read): both are pushed.
    std::vector<Json> queue;
    std::vector<Tag> changedRest;
    // The ids of what the push sends alive.
    QStringList alive;
    // The name key of each live record to write, by id.
    QHash<QString, QString> writeKeys;
};

// Pure work, done off the UI thread: a pull of thousands of changed tags made every record and
// compared it with its local change in one loop there, holding the window for a second and more.
// The rows are taken in their order, as the phase always took them.
DiffTagPlan planDiffTagPull(std::vector<Json> remote, std::vector<Tag> changedRows, const ConflictResolver& resolver,
                            const QDateTime& changedAfter) {
    DiffTagPlan plan;
    plan.maxRemoteUpdatedAt = maxRemoteUpdatedAtFromMaps(remote);
    std::erase_if(remote, [](const Json& row) {
        if (remoteRowId(row)) {
            return false;
        }
        log(QStringLiteral("Diff sync tags: skipping remote row without a usable id"));
        return true;
    });
    // Said here, in the pool, like the rest of the comparison.
    reportRefusedTagRecords(takeUnwritableTagRecords(remote), kTag);
    QHash<QString, Tag> changed;
    changed.reserve(static_cast<qsizetype>(changedRows.size()));
    QStringList changedOrder;
    for (Tag& tag : changedRows) {
        changedOrder << tag.id;
        changed.insert(tag.id, std::move(tag));
    }
    plan.writes.reserve(remote.size());
    for (Json& row : remote) {
        const QString id = toQString(row["id"].get<std::string>());
        auto local = changed.find(id);
        if (local == changed.end()) {
            plan.writes.push_back(TagRecordWrite{.id = id, .record = std::move(row), .readRow = std::nullopt});
            continue;
        }
        Json localMap = TagToRemote::toRemoteMap(*local);
        const ConflictResolution resolution = resolver.resolveConflict(localMap, row, changedAfter);
        if (resolution.winner == ConflictWinner::remote) {
            Json winning = *resolution.record;
            plan.writes.push_back(TagRecordWrite{.id = id, .record = std::move(winning), .readRow = *local});
        } else if (resolution.type == ConflictResolutionType::push) {
            plan.queue.push_back(std::move(localMap));
        }
        changed.erase(local);
    }
    for (const TagRecordWrite& w : plan.writes) {
        if (!sync_record::deleted(w.record)) {
            plan.writeKeys.insert(w.id, tagNameKey(coerceString(w.record.value("name", Json()))));
        }
    }
    // The rest of the changed tags go as they are; their records are made a slice at a time as the
    // push sends them.
    for (const Json& tag : plan.queue) {
        if (!sync_record::deleted(tag)) {
            plan.alive << toQString(tag.value("id", std::string()));
        }
    }
    for (const QString& id : std::as_const(changedOrder)) {
        if (auto it = changed.find(id); it != changed.end()) {
            if (!it->isDeleted) {
                plan.alive << it->id;
            }
            plan.changedRest.push_back(std::move(*it));
        }
    }
    return plan;
}

// The planned link writes per transaction.
constexpr size_t kLinkWriteSlice = 200;

} // namespace

QCoro::Task<SyncResult> DifferentialSyncService::syncTags(PassContext& pass, std::optional<std::vector<Json>> rows,
                                                          std::optional<QDateTime> serverTime) {
    AppDatabase& db = *m_c.database;
    std::vector<Json> remote;
    const bool fetched = !rows.has_value();
    if (rows) {
        remote = std::move(*rows);
    } else {
        RemoteSyncPage<> page = co_await m_c.tagRemote->fetchChangesSinceWithMeta(pass.cursor, pass.workspaceId);
        remote = std::move(page.records);
        serverTime = page.serverTime;
    }
    SyncResult result;
    result.prefetchedServerTime = serverTime;

    // Changed here by the mark this device keeps, never by a time: a record from a device whose
    // clock runs ahead would count as changed here until this device's clock passed it.
    std::vector<Tag> changedRows = co_await db.selectRows<Tag>(
        QStringLiteral("SELECT * FROM tags WHERE workspace_id = ? AND ") + tagChangedHereSql(),
        {pass.workspaceId});

    const QString ws = pass.workspaceId;
    const QString user = pass.userId;
    const bool personal = pass.personal;
    auto decide = [remote = std::move(remote), changedRows = std::move(changedRows), resolver = m_c.conflictResolver,
                   changedAfter = pass.changedAfter, ws, user, personal, fetched, serverTime]() mutable {
        if (fetched) {
            remote = usableRemoteRecords(std::move(remote), ws, user, personal, kTag, serverTime);
        }
        // Shared, so that the plan is not copied on its way back.
        return std::make_shared<DiffTagPlan>(planDiffTagPull(std::move(remote), std::move(changedRows), *resolver, changedAfter));
    };
    std::shared_ptr<DiffTagPlan> planned = co_await runInPool(std::move(decide));
    DiffTagPlan& plan = *planned;
    result.maxRemoteUpdatedAt = plan.maxRemoteUpdatedAt;

    // Whether a tag here that a record meets by name is another server tag or one made here: the
    // changes do not say, the server's list does (read only when names meet).
    const std::shared_ptr<const QHash<QString, QString>> serverKeys =
        co_await serverTagNameKeysWhereNamesMeet(db, m_c.tagRemote, ws, std::move(plan.writeKeys));
    co_await reachPhaseWrite(m_c, QStringLiteral("tags"));
    // A row changed here since the last pass began that the phase did not read is a local change too.
    SlicedTagWriter writer(db,
                           TagWriteRules{.userId = user,
                                         .workspaceId = ws,
                                         .personalWorkspace = personal,
                                         .lastSyncAt = pass.changedAfter,
                                         .readOnlyChangedTags = true,
                                         .serverNameKeys = serverKeys},
                           m_c.conflictResolver, kTag);
    TagWritesDone done = co_await writer.write(std::move(plan.writes));
    result.pulled += done.written;
    // Tags changed here while the phase decided, whose change won over the server's row: they go
    // out with the others.
    const auto queueKept = [&plan](std::vector<Tag>& kept) {
        for (Tag& local : kept) {
            if (!local.isDeleted) {
                plan.alive << local.id;
            }
            plan.queue.push_back(TagToRemote::toRemoteMap(local));
        }
    };
    queueKept(done.keptLocal);
    // A local tag folded into a server tag of its name is gone here and not pushed. When the server
    // holds it under its id (a rename made here into a name another tag took first), its record is
    // not among the changes: the workspace's tags are fetched and the server's records of the folded
    // tags written as of tags the device lacks, so the names here are the server's.
    std::optional<QHash<QString, Json>> serverTags;
    QSet<QString> gone;
    while (!done.folded.isEmpty()) {
        for (const QString& id : std::as_const(done.folded)) {
            gone.insert(id);
        }
        if (!serverTags) {
            log(QStringLiteral("Diff sync tags: %1 local tag(s) folded into server tags of their names; reading the "
                               "workspace's tags for their server records")
                    .arg(done.folded.size()));
            RemoteSyncPage<> all = co_await m_c.tagRemote->fetchAllWithMeta(ws);
            auto index = [records = std::move(all.records), ws, user, personal, at = all.serverTime]() mutable {
                std::vector<Json> usable = usableRemoteRecords(std::move(records), ws, user, personal, kTag, at);
                // Refused (and reported) by the phase's own rows when they were among its changes.
                (void)takeUnwritableTagRecords(usable);
                QHash<QString, Json> byId;
                for (Json& record : usable) {
                    const QString id = coerceString(record.value("id", Json()));
                    byId.insert(id, std::move(record));
                }
                return byId;
            };
            serverTags = co_await runInPool(std::move(index));
        }
        std::vector<TagRecordWrite> again;
        for (const QString& id : std::as_const(done.folded)) {
            if (auto record = serverTags->find(id); record != serverTags->end()) {
                again.push_back(TagRecordWrite{.id = id, .record = std::move(*record), .readRow = std::nullopt});
                serverTags->erase(record);
            }
        }
        if (again.empty()) {
            break;
        }
        done = co_await writer.write(std::move(again));
        result.pulled += done.written;
        queueKept(done.keptLocal);
    }
    // Tags made here that share a name become one before they go; the server's tags are read for it
    // only when such names meet.
    gone += co_await foldSameNamedTagsMadeHere(db, m_c.tagRemote, &plan.changedRest, ws, serverKeys);
    if (!gone.isEmpty()) {
        std::erase_if(plan.queue, [&gone](const Json& r) { return gone.contains(toQString(r.value("id", std::string()))); });
        std::erase_if(plan.changedRest, [&gone](const Tag& t) { return gone.contains(t.id); });
        plan.alive.removeIf([&gone](const QString& id) { return gone.contains(id); });
    }
    const int pushed = static_cast<int>(plan.queue.size() + plan.changedRest.size());
    if (pushed > 0) {
        co_await pushTagsInSlices(db, m_c.tagRemote, std::move(plan.queue), std::move(plan.changedRest), pass.workspaceId,
                                  pass.userId);
        result.pushed = pushed;
        for (const QString& id : std::as_const(plan.alive)) {
            pass.pushedAliveTagIds.insert(id);
        }
    }
    // The plan holds a record per changed tag, thousands when the server retagged: it is freed in the
    // pool, as it was made there, not in one stretch of the UI thread.
    auto release = [dropped = std::move(planned)]() mutable { dropped.reset(); };
    co_await runInPool(std::move(release));
    co_return result;
}

// ---- links -------------------------------------------------------------------------------------------

// What each remote row makes of the local links, decided first and written in one commit.
struct DifferentialSyncService::LinksPlan {
    struct LinkWrite {
        QString id;
        std::optional<LinksCompanion> row;
        bool replace = false;
        // The record whose personal read state goes into the row after it is written.
        std::optional<Json> readState;
        std::optional<QString> languageFill;
        // The row held a local change: when the write fails, it is pushed like any unmatched change.
        bool wasChanged = false;
        // The remote row the write comes from.
        const Json* remote = nullptr;
        // For a row that held a local change: that change as read.
        LinkChangeMark read;
        // For a row of another workspace the remote row takes over: that row as read.
        std::optional<LinkChangeMark> placeRead;
        // The fields that stay changed here once the row is written (none: the row is the
        // server's record).
        LinksDao::FieldChanges fieldChanges;
    };
    QDateTime now;
    // The link ids the workspace holds.
    QSet<QString> workspaceIds;
    QSet<QString> knownDevices;
    CategoryWorkspaces knownCategories;
    // The rows changed here since the last pass began, by id and in the order read.
    QHash<QString, LinkEntry> changed;
    QStringList changedOrder;
    // The fields the user set on the changed rows a remote row meets, and on the changed rows
    // awaiting their run (their records send them).
    QHash<QString, UserSetOutputs> userSets;
    // The fields changed here on the changed rows a remote row meets.
    QHash<QString, LinksDao::FieldChanges> fieldChanges;
    // The rows without a local change that a remote row meets while they await their run here and
    // hold an output the user set (their fields are in userSets), as read.
    QHash<QString, LinkEntry> userSetRows;
    // Entries whose re-run was asked here and not yet answered: read after the rows, so that a row
    // read as awaiting its re-run is found here.
    QSet<QString> rerunAsked;
    QHash<QString, LinkRowPlace> places;
    std::vector<LinkWrite> writes;
    std::vector<Json> queue;
    QSet<QString> queuedIds;
    // The rows the queued records were made from, as read.
    QHash<QString, LinkChangeMark> queuedFrom;
    // Local changes met by a remote row; they leave the changed set once their writes are done.
    QSet<QString> handledChanged;
    // Rows a write found changed here after the decision over them was made, as they are now, with
    // the remote row of that write: they are decided again.
    std::vector<std::pair<LinkEntry, const Json*>> moved;
    // The table rows of the remote rows, made in the pool before the decisions, by remote row.
    QHash<const Json*, LinksCompanion> premade;

    // The row is handled under its id in text form, whatever type the server gave it.
    static Json withTextId(Json record, const QString& id) {
        record["id"] = toJson(id);
        return record;
    }
    LinksCompanion rowFrom(const Json& record, const QString& id) const {
        return sanitizeRemoteLinkFks(SyncLinkMapper::toLinksCompanion(withTextId(record, id), now), knownCategories,
                                     knownDevices);
    }
};

QCoro::Task<SyncResult> DifferentialSyncService::syncLinks(PassContext& pass, LinksPhaseInput input) {
    LinksPlan plan;
    plan.now = m_c.clock->now().toUTC();
    std::vector<Json> remote;
    std::optional<QDateTime> serverTime = input.serverTime;
    std::vector<Json> localeTexts = std::move(input.localeTexts);
    QStringList clearedIds = std::move(input.clearedLocaleTextIds);
    if (input.rows) {
        remote = std::move(*input.rows);
    } else {
        RemoteSyncPage<> fetched = co_await m_c.linkRemote->fetchChangesSinceWithMeta(pass.cursor, pass.workspaceId);
        remote = usableRemoteRecords(std::move(fetched.records), pass.workspaceId, pass.userId, pass.personal, kTag,
                                     fetched.serverTime);
        serverTime = fetched.serverTime;
        localeTexts = std::move(fetched.linkLocaleTexts);
        clearedIds = std::move(fetched.clearedLinkLocaleTexts);
    }
    log(QStringLiteral("Diff sync links: changes=%1").arg(remote.size()));

    SyncResult result;
    result.maxRemoteUpdatedAt = maxRemoteUpdatedAtFromMaps(remote);
    result.prefetchedServerTime = serverTime;

    co_await readLinksPlanBasis(pass, plan, remote);
    // Mapping the remote rows to table rows is most of the deciding: two thousand of them held the
    // UI thread for a third of a second in a sanitizer build. Only reads of the plan and the rows,
    // while this coroutine waits.
    auto premake = [&plan, &remote]() {
        auto made = std::make_shared<QHash<const Json*, LinksCompanion>>();
        made->reserve(static_cast<qsizetype>(remote.size()));
        for (const Json& row : remote) {
            const std::optional<QString> id = remoteRowId(row);
            if (!id) {
                continue;
            }
            try {
                made->insert(&row, plan.rowFrom(row, *id));
            } catch (...) {
                // The decision over the row meets the fault again and logs it.
            }
        }
        return made;
    };
    plan.premade = std::move(*co_await runInPool(std::move(premake)));
    planRemoteLinkChanges(plan, remote, pass.changedAfter);
    co_await reachPhaseWrite(m_c, QStringLiteral("links"));
    result.pulled = co_await writeLinksPlan(pass, plan);
    // A row edited here while its write was being decided is decided again, as often as that keeps
    // happening (each round needs a new edit landing in its short gap).
    for (int round = 1; !plan.moved.empty(); ++round) {
        if (round > kMaxDecisionRounds) {
            // Edits keep landing: the rows keep their local state and go out as local changes.
            for (auto& [row, remote] : plan.moved) {
                if (row.workspaceId == pass.workspaceId) {
                    if (!plan.changedOrder.contains(row.id)) {
                        plan.changedOrder << row.id;
                    }
                    dropQueuedLink(plan, row.id);
                    plan.changed.insert(row.id, std::move(row));
                }
            }
            plan.moved.clear();
            break;
        }
        co_await replanMovedLinks(pass, plan);
        result.pulled += co_await writeLinksPlan(pass, plan);
    }
    co_await storeLinkLocaleTexts(pass, std::move(clearedIds), std::move(localeTexts));

    co_await queueUnmetChanges(pass, plan);
    if (!plan.queue.empty()) {
        result.pushed = co_await pushLinksPlan(pass, plan);
    }
    co_return result;
}

// What the decisions read: the workspace's link ids, the known devices and categories, the rows
// changed here since the last pass began, the fields the user set on those a remote row meets, and where the ids the
// workspace does not hold live (they may name a row of another workspace).
QCoro::Task<> DifferentialSyncService::readLinksPlanBasis(PassContext& pass, LinksPlan& plan,
                                                          const std::vector<Json>& remote) {
    AppDatabase& db = *m_c.database;
    plan.workspaceIds = co_await db.linksDao().getLinkIdsForWorkspace(pass.workspaceId);
    plan.knownDevices = co_await loadKnownDeviceIds(db);
    plan.knownCategories = co_await loadKnownCategoryIds(db);
    // Changed here: never acknowledged, edited since its last push or pull, or holding a field
    // changed here. A row this device pushed or pulled in the last pass is the server's as it
    // stands and is not sent back, however late in that pass it was written.
    std::vector<LinkEntry> changedRows = co_await db.selectRows<LinkEntry>(
        QStringLiteral("SELECT * FROM links WHERE workspace_id = ? AND (synced_at IS NULL OR updated_at > synced_at "
                       "OR id IN (SELECT link_id FROM link_field_changes))"),
        {pass.workspaceId});
    for (LinkEntry& row : changedRows) {
        plan.changedOrder << row.id;
        plan.changed.insert(row.id, std::move(row));
    }
    plan.rerunAsked = askedReruns(m_c.reprocessRequests);
    QStringList outsideIds;
    QStringList unchangedUserSet;
    for (const Json& row : remote) {
        const std::optional<QString> id = remoteRowId(row);
        if (!id) {
            continue;
        }
        if (!plan.workspaceIds.contains(*id)) {
            outsideIds << *id;
        }
        if (plan.changed.contains(*id) && !plan.userSets.contains(*id)) {
            plan.userSets.insert(*id, co_await m_c.titleLock->outputsSet(*id));
        } else if (plan.workspaceIds.contains(*id) && !plan.changed.contains(*id)) {
            if (const UserSetOutputs set = co_await m_c.titleLock->outputsSet(*id); set.description || set.category) {
                plan.userSets.insert(*id, set);
                unchangedUserSet << *id;
            }
        }
    }
    QStringList met;
    for (const Json& row : remote) {
        if (const std::optional<QString> id = remoteRowId(row); id && plan.changed.contains(*id)) {
            met << *id;
        }
    }
    if (!met.isEmpty()) {
        auto changes = [met](db::DbConnection& c) { return LinksDao::fieldChangesByIds(c, met); };
        plan.fieldChanges = co_await db.run(std::move(changes));
    }
    if (!unchangedUserSet.isEmpty()) {
        // Only the rows awaiting their run: a finished run is laid over no other.
        auto awaited = [unchangedUserSet](db::DbConnection& c) {
            QHash<QString, LinkEntry> rows;
            for (const QString& id : unchangedUserSet) {
                if (std::optional<LinkEntry> row = LinksDao::linkRowById(c, id);
                    row && isNonTerminalAiProcessingState(row->aiProcessingState)) {
                    rows.insert(id, std::move(*row));
                }
            }
            return rows;
        };
        plan.userSetRows = co_await db.run(std::move(awaited));
    }
    const QString ws = pass.workspaceId;
    auto placesJob = [outsideIds, ws](db::DbConnection& c) { return linkRowPlaces(c, outsideIds, ws); };
    plan.places = co_await db.run(std::move(placesJob));
    for (auto place = plan.places.begin(); place != plan.places.end(); ++place) {
        const auto atFetch = pass.linkMarksAtFetch.constFind(place.key());
        if (atFetch != pass.linkMarksAtFetch.constEnd() && !atFetch->sameAs(place->mark)) {
            place->changedLocally = true;
        }
    }
}

void DifferentialSyncService::planRemoteLinkChanges(LinksPlan& plan, const std::vector<Json>& remote,
                                                    const QDateTime& changedAfter) {
    for (const Json& row : remote) {
        const std::optional<QString> id = remoteRowId(row);
        if (!id) {
            log(QStringLiteral("Diff sync links: skipping remote row without a usable id"));
            continue;
        }
        if (m_mergeGuard && m_mergeGuard->consumeIfSameSnapshot(*id, sync_record::time(row))) {
            // The reconciler already wrote this server row. A row it left unsent (changed here
            // before the merge) still goes out with this pass; one it stamped has nothing to send.
            if (auto local = plan.changed.constFind(*id);
                local != plan.changed.constEnd() && !changedSinceLastPush(*local)) {
                plan.changed.remove(*id);
            }
            log(QStringLiteral("Diff sync links: skip redundant apply for %1 (M17-14 / terminal merge)").arg(*id));
            continue;
        }
        std::exception_ptr failure;
        try {
            planRemoteLinkChange(plan, row, *id, changedAfter);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            AppLogger::error(QStringLiteral("Diff sync links: skipping unusable remote row ") + *id, kTag, failure);
        }
    }
}

// One remote row: a row without a local change is written as it came; one that meets a local change
// resolves as a conflict.
void DifferentialSyncService::planRemoteLinkChange(LinksPlan& plan, const Json& row, const QString& id,
                                                   const QDateTime& changedAfter) {
    using LinkWrite = LinksPlan::LinkWrite;
    auto local = plan.changed.find(id);
    if (local == plan.changed.end()) {
        const auto rowOf = [&plan, &row, &id]() {
            if (auto made = plan.premade.find(&row); made != plan.premade.end()) {
                LinksCompanion out = std::move(*made);
                plan.premade.erase(made);
                return out;
            }
            return plan.rowFrom(row, id);
        };
        if (plan.workspaceIds.contains(id)) {
            plan.writes.push_back(
                {id, rowOf(), true, LinksPlan::withTextId(row, id), std::nullopt, false, &row, {}, std::nullopt});
            keepUserSetOutputs(plan, plan.writes.size() - 1, row);
        } else if (auto place = plan.places.constFind(id);
                   place != plan.places.constEnd() && !mayTakeOverLinkRow(*place, row)) {
            log(QStringLiteral("Diff sync links: remote row %1 names a row of workspace %2… — left alone")
                    .arg(id, short8(place->workspaceId.value_or(QString()))));
        } else {
            LinkWrite& w = plan.writes.emplace_back(
                LinkWrite{id, rowOf(), false, LinksPlan::withTextId(row, id), std::nullopt, false, &row, {},
                          std::nullopt});
            if (place != plan.places.constEnd()) {
                w.placeRead = place->mark;
            }
            plan.workspaceIds.insert(id);
        }
        return;
    }
    const LinkEntry& localRow = *local;
    const UserSetOutputs userSet = plan.userSets.value(id);
    const Json localMap = LinkEntryToRemote::toRemoteMap(localRow, userSet);
    ChangedLinkSettlement settled =
        settleChangedLink(*m_c.conflictResolver, localRow, localMap, row, plan.fieldChanges.value(id),
                          userSet, plan.rerunAsked.contains(id), changedAfter);
    LinkWrite write{id, std::nullopt, true, std::nullopt, std::nullopt, true, &row, LinkChangeMark::of(localRow),
                    std::nullopt};
    if (settled.write) {
        // The row holds a change not sent yet: its read state stays as it is.
        write.row = plan.rowFrom(settled.applied, id);
        write.fieldChanges = std::move(settled.stillChanged);
    }
    const QString remoteLanguage = trimmedLanguage(row);
    if ((!localRow.contentLanguage || localRow.contentLanguage->trimmed().isEmpty()) && !remoteLanguage.isEmpty()) {
        write.languageFill = remoteLanguage;
    }
    if (settled.push) {
        // What goes up is what the row becomes: what the server changed, with what this device
        // changed, the server's finished AI results and what the user set here laid over it.
        Json& pushed = plan.queue.emplace_back(std::move(*settled.push));
        plan.queuedIds.insert(id);
        if (write.row) {
            unsentUntilPushed(*write.row, pushed, row, plan.now);
        } else {
            plan.queuedFrom.insert(id, LinkChangeMark::of(localRow));
        }
    }
    if (write.row || write.languageFill) {
        plan.writes.push_back(std::move(write));
    }
    plan.handledChanged.insert(id);
}

// A row without a local change that holds an output the user set here, met by the server's finished
// run while it awaits its run here: the user's output stands over the run's, as over any record a
// pass lays a finished run from, and goes up again when the server's record lacks it.
void DifferentialSyncService::keepUserSetOutputs(LinksPlan& plan, size_t writeAt, const Json& remote) {
    LinksPlan::LinkWrite& write = plan.writes[writeAt];
    const auto held = plan.userSetRows.constFind(write.id);
    if (held == plan.userSetRows.constEnd() || plan.rerunAsked.contains(write.id)) {
        return;
    }
    const UserSetOutputs userSet = plan.userSets.value(write.id);
    const Json record = LinksPlan::withTextId(remote, write.id);
    const Json applied = overlayTerminalRemoteAiFields(record, LinkEntryToRemote::toRemoteMap(*held, userSet), userSet,
                                                       held->aiProcessingState, remote);
    if (!overlaidUserOutputsDiffer(applied, remote, userSet)) {
        return;
    }
    write.row = plan.rowFrom(applied, write.id);
    write.fieldChanges = fieldChangesAgainst(applied, remote);
    Json& pushed = plan.queue.emplace_back(applied);
    plan.queuedIds.insert(write.id);
    unsentUntilPushed(*write.row, pushed, remote, plan.now);
}

// The planned writes in one commit, each row under its own savepoint: a row that fails undoes only
// its own writes and is skipped. Each row is read again inside the commit first: one changed here
// after the decision over it was made is not written but kept in plan.moved, to be decided again as
// it is now. Gives the number of rows pulled.
QCoro::Task<int> DifferentialSyncService::writeLinksPlan(PassContext& pass, LinksPlan& plan) {
    using LinkWrite = LinksPlan::LinkWrite;
    enum class Outcome { Written, Moved, Failed };
    struct Done {
        std::vector<Outcome> outcomes;
        QStringList errors;
        std::vector<LinkEntry> moved;
    };
    const QString user = pass.userId;
    const QString ws = pass.workspaceId;
    auto& writes = plan.writes;
    // Whether the stored row holds a local change the decision over it did not see: a row decided as
    // a local change, or one of another workspace that the remote row takes over, is no longer as it
    // was read (its workspace included); a row decided as unchanged now counts as changed (edited
    // after its last push or pull, or moved out of this workspace since the phase read it here).
    auto changedAfterDecision = [ws](const LinksDao::ChangeState& stored, const LinkWrite& w) {
        if (w.wasChanged) {
            return !w.read.sameAs(stored);
        }
        if (w.placeRead) {
            return !w.placeRead->sameAs(stored);
        }
        const bool editedSincePushed = !stored.syncedAt || stored.updatedAt > *stored.syncedAt;
        return editedSincePushed || (stored.workspaceId != ws && w.replace);
    };
    // A slice of the writes per transaction, so that the screens' reads are served in between (two
    // thousand rows in one went over a tenth of a second); each slice reads its rows as they stand
    // now inside its own transaction, so a change made between two slices is seen by the later one.
    const QSet<QString> rerunAsked = plan.rerunAsked;
    auto job = [&writes, user, changedAfterDecision, rerunAsked](size_t from, size_t to, Done& done,
                                                                 db::DbConnection& c) {
        c.transaction([&](db::DbConnection& tx) {
            // The rows as they stand now, read at once; a row found changed is read whole.
            QStringList ids;
            for (size_t i = from; i < to; ++i) {
                ids << writes[i].id;
            }
            const QHash<QString, LinksDao::ChangeState> states = LinksDao::changeStatesByIds(tx, ids);
            for (size_t i = from; i < to; ++i) {
                const LinkWrite& w = writes[i];
                std::optional<LinkEntry> moved;
                try {
                    tx.transaction([&](db::DbConnection& sp) {
                        const auto state = states.constFind(w.id);
                        if (state != states.constEnd() && changedAfterDecision(*state, w)) {
                            moved = LinksDao::linkRowById(sp, w.id);
                            return;
                        }
                        if (w.row) {
                            std::optional<LinksCompanion> kept;
                            if (rerunAsked.contains(w.id)) {
                                kept = *w.row;
                                LinksDao::keepAskedRerun(sp, *kept, w.id);
                            }
                            const LinksCompanion& row = kept ? *kept : *w.row;
                            if (w.replace) {
                                sp.replace(row);
                            } else {
                                LinksDao::upsertLink(sp, row);
                            }
                            LinksDao::setFieldChanges(sp, w.id, w.fieldChanges);
                        }
                        if (w.readState) {
                            applyPersonalReadStateFromLinkJson(sp, user, *w.readState);
                        }
                        if (w.languageFill) {
                            LinksCompanion language;
                            language.contentLanguage = std::optional<QString>(*w.languageFill);
                            sp.update(language, QStringLiteral("id = ?"), {w.id});
                        }
                    });
                    done.outcomes.push_back(moved ? Outcome::Moved : Outcome::Written);
                    done.errors << QString();
                    if (moved) {
                        done.moved.push_back(std::move(*moved));
                    }
                } catch (...) {
                    done.outcomes.push_back(Outcome::Failed);
                    done.errors << describeError(std::current_exception());
                }
            }
        });
    };
    Done done;
    for (size_t from = 0; from < writes.size(); from += kLinkWriteSlice) {
        const size_t to = std::min(writes.size(), from + kLinkWriteSlice);
        co_await m_c.database->run([&job, &done, from, to](db::DbConnection& c) { job(from, to, done, c); });
    }
    int pulled = 0;
    size_t movedAt = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        const LinkWrite& w = writes[i];
        if (done.outcomes[i] == Outcome::Written) {
            pulled += w.row ? 1 : 0;
            continue;
        }
        if (done.outcomes[i] == Outcome::Moved) {
            log(QStringLiteral("Diff sync links: %1 changed here during the pass — deciding it again").arg(w.id));
            plan.moved.emplace_back(std::move(done.moved[movedAt++]), w.remote);
            continue;
        }
        AppLogger::error(QStringLiteral("Diff sync links: skipping unusable remote row ") + w.id, kTag,
                         AppLogger::ErrorArgs{done.errors[static_cast<qsizetype>(i)], std::nullopt, std::nullopt});
        if (w.wasChanged && !plan.queuedIds.contains(w.id)) {
            // Its local change still goes out with the changes no remote row met.
            plan.handledChanged.remove(w.id);
        }
    }
    for (const QString& id : std::as_const(plan.handledChanged)) {
        plan.changed.remove(id);
    }
    plan.handledChanged.clear();
    co_return pulled;
}

// A push queued from a row as it was read, before the row changed again.
void DifferentialSyncService::dropQueuedLink(LinksPlan& plan, const QString& id) {
    plan.queuedFrom.remove(id);
    if (plan.queuedIds.remove(id)) {
        std::erase_if(plan.queue, [&id](const Json& record) { return toQString(record.value("id", std::string())) == id; });
    }
}

// The rows a write found changed after their decision, decided again as they are now: one of this
// workspace meets its remote row as a local change (its earlier, stale push leaves the queue); one
// elsewhere changed there, or was moved there here, since the phase read it: the remote row of this
// workspace, read before, is not written over it, nor is the row sent back as it was read.
QCoro::Task<> DifferentialSyncService::replanMovedLinks(PassContext& pass, LinksPlan& plan) {
    std::vector<std::pair<LinkEntry, const Json*>> moved;
    moved.swap(plan.moved);
    plan.writes.clear();
    // A re-run asked while the pass ran is among what moved these rows.
    plan.rerunAsked = askedReruns(m_c.reprocessRequests);
    for (auto& [row, remote] : moved) {
        const QString id = row.id;
        if (row.workspaceId == pass.workspaceId) {
            if (!plan.changedOrder.contains(id)) {
                plan.changedOrder << id;
            }
            plan.changed.insert(id, std::move(row));
            plan.userSets.insert(id, co_await m_c.titleLock->outputsSet(id));
            plan.fieldChanges.insert(id, co_await m_c.database->linksDao().fieldChangesOf(id));
            dropQueuedLink(plan, id);
        } else {
            plan.workspaceIds.remove(id);
            plan.changed.remove(id);
            dropQueuedLink(plan, id);
            plan.places.insert(id, LinkRowPlace{row.workspaceId, row.userId, true, LinkChangeMark::of(row)});
        }
        std::exception_ptr failure;
        try {
            planRemoteLinkChange(plan, *remote, id, pass.changedAfter);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            AppLogger::error(QStringLiteral("Diff sync links: skipping unusable remote row ") + id, kTag, failure);
        }
    }
}

// The translated texts of the page, for the links in scope; a team drops the ones the server cleared.
QCoro::Task<> DifferentialSyncService::storeLinkLocaleTexts(PassContext& pass, QStringList clearedIds,
                                                            std::vector<Json> localeTexts) {
    AppDatabase& db = *m_c.database;
    const bool team = co_await isTeamWorkspace(db, pass.workspaceId);
    const QString ws = pass.workspaceId;
    const bool personal = pass.personal;
    auto texts = [ws, personal, team, clearedIds, localeTexts](db::DbConnection& c) {
        if (team) {
            clearTeamLinkLocaleTexts(c, idsInScope(c, QStringLiteral("links"), clearedIds, ws, personal));
        }
        QStringList textLinkIds;
        for (const Json& text : localeTexts) {
            textLinkIds << linkIdOf(text);
        }
        const QStringList allowed = idsInScope(c, QStringLiteral("links"), textLinkIds, ws, personal);
        const QSet<QString> allowedSet(allowed.begin(), allowed.end());
        std::vector<Json> kept;
        for (const Json& text : localeTexts) {
            if (allowedSet.contains(linkIdOf(text))) {
                kept.push_back(text);
            }
        }
        upsertLinkLocaleTexts(c, kept);
    };
    co_await db.run(std::move(texts));
}

// The rows changed here that no server record met in this pass. The pull saw no change of theirs in
// this workspace, but the link may have left it (moved on another device): sent as read, a row would
// take it back, with the fields it never changed. A row the server may hold goes up over the server's
// record as it is now (singlePushBasisOf): asked once each, for at most kMaxLinkLookupsPerPass rows a
// pass; the first failure ends the asking, and the rows not asked wait for a later pass, which
// starts where this one stopped. A row whose link the server files in another workspace takes that
// workspace with the merge, and the pass of that workspace sends it.
QCoro::Task<> DifferentialSyncService::queueUnmetChanges(PassContext& pass, LinksPlan& plan) {
    std::vector<std::pair<LinkEntry, UserSetOutputs>> toAsk;
    for (const QString& id : std::as_const(plan.changedOrder)) {
        auto it = plan.changed.constFind(id);
        if (it == plan.changed.constEnd()) {
            continue;
        }
        const LinkEntry changedRow = *it;
        const UserSetOutputs userSet = plan.userSets.contains(id)
                                           ? plan.userSets.value(id)
                                           : co_await userSetOutputsIfAwaited(m_c.titleLock.get(), changedRow);
        if (m_apiClient && !changedRow.isDeleted && serverMayHoldLink(changedRow)) {
            toAsk.emplace_back(changedRow, userSet);
            continue;
        }
        plan.queue.push_back(LinkEntryToRemote::toRemoteMap(changedRow, userSet));
        plan.queuedFrom.insert(id, LinkChangeMark::of(changedRow));
    }
    if (toAsk.empty()) {
        co_return;
    }
    using Basis = SinglePushBasis;
    const size_t first = m_nextUnmetLookup % toAsk.size();
    std::rotate(toAsk.begin(), toAsk.begin() + static_cast<std::ptrdiff_t>(first), toAsk.end());
    size_t done = 0;
    int waiting = 0;
    bool failed = false;
    for (auto& [row, userSet] : toAsk) {
        if (failed || done == kMaxLinkLookupsPerPass) {
            ++waiting;
            continue;
        }
        ++done;
        Basis basis = co_await singlePushBasisOf(*m_c.database, m_apiClient.get(), m_c.reprocessRequests.get(),
                                                 *m_c.clock, row, userSet, MobileApiClient::Attempts::once);
        if (basis.why == Basis::Left::unasked) {
            failed = true;
            ++waiting;
            continue;
        }
        if (basis.why == Basis::Left::deletedThere) {
            // A delete the server holds was weighed against the edit when it was pulled: the edit
            // stood, and goes up as it is.
            basis.outcome = Basis::Outcome::send;
        }
        if (basis.outcome != Basis::Outcome::send) {
            continue;
        }
        if (basis.row.workspaceId != std::optional<QString>(pass.workspaceId)) {
            log(QStringLiteral("Diff sync links: %1 is filed in workspace %2… on the server — its edit goes up there")
                    .arg(row.id, short8(basis.row.workspaceId.value_or(QString()))));
            continue;
        }
        plan.queuedFrom.insert(row.id, LinkChangeMark::of(basis.row));
        plan.queue.push_back(std::move(basis.record));
    }
    // A row that failed is asked again first.
    m_nextUnmetLookup = first + done - (failed ? 1 : 0);
    if (waiting > 0) {
        log(QStringLiteral("Diff sync links: %1 changed row(s) wait for a later pass to learn the server's record")
                .arg(waiting));
    }
}

// Pushes the queue, stamps what the server kept and merges what it dropped as a content-hash
// duplicate into the surviving links. Gives the number pushed.
QCoro::Task<int> DifferentialSyncService::pushLinksPlan(PassContext& pass, LinksPlan& plan) {
    AppDatabase& db = *m_c.database;
    std::vector<Json> queue = std::move(plan.queue);
    plan.queue.clear();
    if (queue.empty()) {
        co_return 0;
    }
    std::vector<MobileContentHashCollision> collisions;
    auto onCollisions = [&collisions](const std::vector<MobileContentHashCollision>& dropped) {
        AppLogger::log(QStringLiteral("Links: %1 row(s) dropped as content_hash duplicates — merging into the "
                                      "surviving links")
                           .arg(dropped.size()),
                       kTag);
        collisions = dropped;
    };
    // A row moved to another workspace here since the phase read it is already there on the server;
    // one changed here while its request was out stays unsent.
    const LinkPushOutcome pushed = co_await pushLinkRecordsAsRead(*m_c.linkRemote, db, pass.userId, pass.workspaceId,
                                                                  std::move(queue), plan.queuedFrom, plan.now,
                                                                  onCollisions);
    const QSet<QString> kept(pushed.kept.begin(), pushed.kept.end());
    for (const Json& record : pushed.sent) {
        const QString id = toQString(record.value("id", std::string()));
        if (kept.contains(id) && !sync_record::deleted(record)) {
            pass.pushedAliveLinkIds.insert(id);
        }
    }
    if (!collisions.empty()) {
        const QStringList merged = co_await mergeDroppedDuplicates(pass, std::move(collisions));
        for (const QString& id : merged) {
            pass.pushedAliveLinkIds.insert(id);
        }
    }
    co_return static_cast<int>(pushed.sent.size());
}

QCoro::Task<QStringList> DifferentialSyncService::mergeDroppedDuplicates(
    PassContext& pass, std::vector<MobileContentHashCollision> collisions) {
    AppDatabase& db = *m_c.database;
    const QDateTime now = m_c.clock->now().toUTC();
    QStringList survivors;
    std::vector<Json> toPush;
    for (const MobileContentHashCollision& collision : collisions) {
        const QString droppedId = collision.droppedId;
        const QString existingId = collision.existingId.value_or(QString());
        const std::optional<LinkEntry> dropped = co_await db.linksDao().getLinkRowById(droppedId);
        std::optional<LinkEntry> existing;
        if (!existingId.isEmpty()) {
            existing = co_await db.linksDao().getLinkRowById(existingId);
        }
        if (!dropped || dropped->workspaceId != pass.workspaceId || existingId == droppedId || !existing ||
            existing->workspaceId != pass.workspaceId) {
            // The surviving link is not here yet: the row stays unsent, and the full pass merges it
            // when the server's copy arrives.
            log(QStringLiteral("Links: %1 dropped as a duplicate of %2 — left unsynced for the full-sync merge")
                    .arg(droppedId, existingId.isEmpty() ? QStringLiteral("(none)") : existingId));
            continue;
        }
        const sync_pass::ServerLinkPlace place =
            co_await sync_pass::serverPlaceOfLink(*m_apiClient, droppedId);
        if (place.held) {
            // The server keeps this link under its own id beside the other: it is no copy to fold.
            // Filed in another workspace there, the row follows it with its edit.
            if (!co_await sync_pass::followServerWorkspace(db, *dropped, place)) {
                log(QStringLiteral("Links: %1 is a link of the server's own, not a duplicate of %2 — kept")
                        .arg(droppedId, existingId));
            }
            continue;
        }
        // The merge is made of the two rows as read: it is written only while neither changed since.
        co_await reachPhaseWrite(m_c, QStringLiteral("links_merge"));
        const UserSetOutputs existingUserSet = co_await m_c.titleLock->outputsSet(existingId);
        const std::optional<sync_pass::DroppedDuplicateFold> folded =
            co_await sync_pass::foldDroppedDuplicateAsRead(db, *dropped, *existing, now, existingUserSet,
                                                           m_c.titleLock.get());
        if (!folded) {
            // Its unsent changes go out with the next pass, which merges it as it is then.
            log(QStringLiteral("Links: %1 changed here while merging into %2, or %2 is deleted here — left for the next pass")
                    .arg(droppedId, existingId));
            continue;
        }
        const LinkDuplicateMergeResult& merge = folded->merge;
        const QStringList& orphanFiles = folded->orphanFiles;
        co_await deleteFilesOf(m_c, orphanFiles);
        co_await m_c.eventLog->logSyncEvent(
            pass.deviceId, QStringLiteral("link_dedup_resolved"), pass.userId,
            linkDedupEventData(droppedId, existingId, dropped->contentHash.value_or(QString()), merge.mergedFields),
            false, QStringLiteral("info"));
        survivors << existingId;
        if (merge.changed) {
            toPush.push_back(merge.merged);
        }
    }
    if (!toPush.empty()) {
        // Each merged row goes as the fold wrote it: one changed here since stays unsent.
        co_await pushLinkRecordsAsRead(*m_c.linkRemote, db, pass.userId, pass.workspaceId, std::move(toPush), {},
                                       now, {});
    }
    co_return survivors;
}

} // namespace qn
