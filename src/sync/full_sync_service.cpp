#include "sync/full_sync_service.h"

#include "backend/network/mobile_api_client.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "database/daos/links_dao.h"
#include "database/daos/sync_meta_dao.h"
#include "database/daos/tags_dao.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "sync/conflict_resolver.h"
#include "sync/duplicate_link_merge.h"
#include "sync/global_category_catalogue.h"
#include "sync/link_removal.h"
#include "sync/link_user_state_sync.h"
#include "sync/processing_state_reconciler.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/sync_ports.h"
#include "sync/tag_slice_writer.h"
#include "sync/tag_sync_helpers.h"
#include "sync/workspace_scope.h"
#include "core/utils/run_in_pool.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <deque>

#include <stdexcept>

namespace qn {

using namespace sync_pass;

namespace {

const QString kFullSyncServiceTag = QStringLiteral("FullSync");

void fullSyncServiceLog(const QString& message) { AppLogger::log(message, kFullSyncServiceTag); }

QDateTime epoch() { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }

// A key that must hold a text: anything else makes the phase fail.
QString requiredText(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) {
        throw std::invalid_argument(std::string("Record without a text \"") + key + "\"");
    }
    return toQString(it->get_ref<const std::string&>());
}

// A key that may hold a text; any other value counts as none.
std::optional<QString> optionalText(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) {
        return std::nullopt;
    }
    return toQString(it->get_ref<const std::string&>());
}

QString fullSyncServiceTrimmedLanguage(const Json& record) {
    auto it = record.find("content_language");
    return it == record.end() ? QString() : coerceStringOrNull(&*it).value_or(QString()).trimmed();
}

QString shortId(const QString& id) { return id.size() > 8 ? id.left(8) + QChar(0x2026) : id; }

// A local row the links phase decided over and found edited at write time, settled again.
struct SettledLink {
    QString id;
    // The row written from the server's record, when it won.
    std::optional<LinksCompanion> written;
    std::optional<Json> push;
    // The row the push was made from, when nothing was written into it.
    std::optional<LinkChangeMark> pushFrom;
};

struct LinkWriteDone {
    QStringList orphanFiles;
    // Rows edited here after the phase read them.
    QSet<QString> editedSince;
    std::vector<SettledLink> settled;
    QSet<QString> leftAlone;
    // Survivors written as they would have been without their folds: a row of the fold changed
    // here after the phase read it.
    QSet<QString> unfolded;
};

// Settles a row edited here during the links phase against the server's record of its id, inside the
// write's commit, by the rule every matched row goes through.
struct LinkResettle {
    std::shared_ptr<std::vector<Json>> records;
    std::shared_ptr<ConflictResolver> resolver;
    QDateTime phaseStart;
    CategoryWorkspaces categories;
    QSet<QString> devices;
    // Entries whose re-run was asked here and not yet answered.
    QSet<QString> rerunAsked;

    SettledLink settle(db::DbConnection& tx, const LinkEntry& stored, size_t remoteAt,
                       const UserSetOutputs& userSet) const {
        const Json& record = (*records)[remoteAt];
        SettledLink out;
        out.id = stored.id;
        const Json localMap = LinkEntryToRemote::toRemoteMap(stored, userSet);
        const bool asked = rerunAsked.contains(stored.id);
        ChangedLinkSettlement settled = settleChangedLink(
            *resolver, stored, localMap, record,
            LinksDao::fieldChangesByIds(tx, {stored.id}).value(stored.id), userSet, asked, epoch());
        out.push = std::move(settled.push);
        if (out.push && !settled.write) {
            out.pushFrom = LinkChangeMark::of(stored);
        }
        if (settled.write) {
            out.written = sanitizeRemoteLinkFks(SyncLinkMapper::toLinksCompanion(settled.applied, phaseStart),
                                                categories, devices);
            if (out.push) {
                unsentUntilPushed(*out.written, *out.push, record, phaseStart);
            }
            if (asked) {
                LinksDao::keepAskedRerun(tx, *out.written, stored.id);
            }
            tx.replace(*out.written);
            LinksDao::setFieldChanges(tx, stored.id, settled.stillChanged);
        }
        const QString language = fullSyncServiceTrimmedLanguage(record);
        if ((!stored.contentLanguage || stored.contentLanguage->trimmed().isEmpty()) && !language.isEmpty()) {
            LinksCompanion fill;
            fill.contentLanguage = std::optional<QString>(language);
            tx.update(fill, QStringLiteral("id = ?"), {stored.id});
        }
        return out;
    }

    // A planned row as it is written: over an entry whose re-run is asked, with the stored run kept;
    // with the fields that stay changed here.
    void write(db::DbConnection& tx, const LinksCompanion& row, bool replace,
               const LinksDao::FieldChanges& fieldChanges) const {
        std::optional<LinksCompanion> kept;
        if (row.id.present() && rerunAsked.contains(row.id.value())) {
            kept = row;
            LinksDao::keepAskedRerun(tx, *kept, kept->id.value());
        }
        const LinksCompanion& out = kept ? *kept : row;
        if (replace) {
            tx.replace(out);
        } else {
            LinksDao::upsertLink(tx, out);
        }
        LinksDao::setFieldChanges(tx, out.id.value(), fieldChanges);
    }
};

} // namespace

FullSyncService::FullSyncService(SyncPassCollaborators collaborators,
                                 std::shared_ptr<MobileDeviceRemoteSource> deviceRemote,
                                 AdoptServerDeviceId adoptServerDeviceId,
                                 std::shared_ptr<MobileApiClient> apiClient)
    : m_c(std::move(collaborators)), m_deviceRemote(std::move(deviceRemote)),
      m_adoptServerDeviceId(std::move(adoptServerDeviceId)), m_apiClient(std::move(apiClient)) {}

FullSyncService::~FullSyncService() = default;

QString FullSyncService::readDeviceDisplayName() { return QStringLiteral("Quorvelin Device"); }

QCoro::Task<SyncResult> FullSyncService::performFullSync(QString userId, QString deviceId, QString workspaceId,
                                                         SyncProgressCallback onProgress, bool isPersonal) {
    AppDatabase& db = *m_c.database;
    const QDateTime start = m_c.clock->now().toUTC();
    const std::optional<SyncMetaData> meta = co_await m_c.syncMetaDao->getSyncMeta(deviceId, userId, workspaceId);
    const std::optional<QDateTime> previousCursor = meta ? meta->lastSyncAt : std::nullopt;

    fullSyncServiceLog(QStringLiteral("Starting full sync for user ") + userId);
    Json startData = Json::object();
    startData["strategy"] = "merge";
    co_await m_c.eventLog->logSyncEvent(deviceId, QStringLiteral("full_sync_start"), userId, std::move(startData), true,
                                        QStringLiteral("info"));

    SyncResult total;
    auto progress = [&onProgress](const char* phase, double value) {
        if (onProgress) {
            onProgress(QString::fromLatin1(phase), value);
        }
    };
    // A revoked workspace ends the pass; any other failure is logged, sent as an error event and
    // confines itself to its phase. A phase that succeeded adds its counts and sends its event.
    auto runPhase = [&](QString name, QString label, std::function<QCoro::Task<SyncResult>()> body,
                        bool withConflicts, bool announce) -> QCoro::Task<bool> {
        auto onFailure = [&](std::exception_ptr failure) -> QCoro::Task<> {
            fullSyncServiceLog(label + QStringLiteral(" full sync failed: ") + errorText(failure));
            Json data = Json::object();
            data["error"] = toJson(errorText(failure));
            co_await m_c.eventLog->logSyncEvent(deviceId, name + QStringLiteral("_sync_failed"), userId,
                                                std::move(data), false, QStringLiteral("error"));
        };
        const std::optional<SyncResult> phase = co_await guardedPhase(std::move(body), workspaceId, onFailure);
        if (!phase) {
            co_return false;
        }
        foldInto(total, *phase, withConflicts);
        if (announce) {
            co_await m_c.eventLog->logSyncEvent(deviceId, name + QStringLiteral("_sync_completed"), userId,
                                                countsEventData(*phase, withConflicts), true, QStringLiteral("info"));
        }
        co_return true;
    };

    progress("devices", 0.05);
    bool devicesOk = true;
    if (isPersonal) {
        auto devices = [&]() -> QCoro::Task<SyncResult> {
            co_await syncDevices(userId, deviceId);
            co_return SyncResult{};
        };
        devicesOk = co_await runPhase(QStringLiteral("devices"), QStringLiteral("Devices"), devices, true, false);
    }

    progress("categories", 0.15);
    auto categories = [&]() { return pullCatalogueCategories(m_c, userId); };
    const bool categoriesOk =
        co_await runPhase(QStringLiteral("categories"), QStringLiteral("Categories"), categories, true, true);

    progress("tags", 0.35);
    auto tags = [&]() { return syncTags(userId, workspaceId, isPersonal); };
    const bool tagsOk = co_await runPhase(QStringLiteral("tags"), QStringLiteral("Tags"), tags, true, true);

    progress("links", 0.65);
    auto links = [&]() { return syncLinks(userId, workspaceId, deviceId, isPersonal); };
    bool linksOk = co_await runPhase(QStringLiteral("links"), QStringLiteral("Links"), links, true, true);
    if (linksOk && m_c.reconciler) {
        // A failed reconciliation fails the link phase, whose counts stay in the totals.
        auto reconcile = [&]() -> QCoro::Task<SyncResult> {
            co_await m_c.reconciler->reconcile(deviceId, userId);
            co_return SyncResult{};
        };
        linksOk = co_await runPhase(QStringLiteral("links"), QStringLiteral("Links"), reconcile, true, false);
    }

    progress("link_user_state", 0.9);
    auto userState = [&]() -> QCoro::Task<SyncResult> {
        LinkUserStateSync sync(m_c.linkUserStateRemote, db);
        LinkUserStateSync::Options options;
        co_await reachPhaseWrite(m_c, QStringLiteral("link_user_state"));
        co_return co_await sync.syncFull(workspaceId, std::move(options));
    };
    const bool userStateOk = co_await runPhase(QStringLiteral("link_user_state"), QStringLiteral("Link user state"),
                                               userState, false, true);

    total.success = devicesOk && linksOk && categoriesOk && tagsOk && userStateOk;
    const std::pair<bool, const char*> phases[] = {{devicesOk, "devices"},
                                                   {linksOk, "links"},
                                                   {categoriesOk, "categories"},
                                                   {tagsOk, "tags"},
                                                   {userStateOk, "link_user_state"}};
    for (const auto& [ok, name] : phases) {
        if (!ok) {
            total.failedPhases << QString::fromLatin1(name);
        }
    }
    if (total.success) {
        const std::optional<QDateTime> next = SyncConstants::syncCursorWatermark(
            total.maxRemoteUpdatedAt, previousCursor, total.prefetchedServerTime, start);
        co_await m_c.syncMetaDao->recordFullSyncSuccess(deviceId, userId, *next, workspaceId, start);
    } else {
        fullSyncServiceLog(QStringLiteral("Full sync: lastSyncAt not updated (devicesOk=%1 linksOk=%2 categoriesOk=%3 tagsOk=%4)")
                .arg(flagText(devicesOk), flagText(linksOk), flagText(categoriesOk), flagText(tagsOk)));
    }

    progress("completed", 1.0);
    co_await announcePassCompleted(*m_c.eventLog, kFullSyncServiceTag, QStringLiteral("Full sync"), QStringLiteral("full_sync_completed"), deviceId, userId,
                                   total);
    co_return total;
}

// ---- devices -------------------------------------------------------------------------------------------

QCoro::Task<> FullSyncService::ensureCurrentDeviceOnServerAndLocal(QString userId, QString deviceId) {
    Json record = Json::object();
    record["id"] = toJson(deviceId);
    record["user_id"] = toJson(userId);
    record["device_name"] = toJson(readDeviceDisplayName());
    record["platform"] = "windows";
    const Json stored = co_await m_deviceRemote->upsert(std::move(record));
    const std::optional<QString> serverId = optionalText(stored, "id");
    if (serverId && !serverId->isEmpty() && *serverId != deviceId && m_adoptServerDeviceId) {
        co_await m_adoptServerDeviceId(*serverId);
    }
    co_await m_c.database->upsert(SyncDeviceMapper::toDevicesCompanion(stored));
    fullSyncServiceLog(QStringLiteral("Current device ensured (id=%1)").arg(shortId(deviceId)));
}

QCoro::Task<> FullSyncService::syncDevices(QString userId, QString deviceId) {
    AppDatabase& db = *m_c.database;
    co_await ensureCurrentDeviceOnServerAndLocal(userId, deviceId);
    const std::vector<Json> remote = co_await m_deviceRemote->fetchAll();
    const std::vector<DeviceEntry> local = co_await db.selectRows<DeviceEntry>(QStringLiteral("SELECT * FROM devices"));
    QSet<QString> localIds;
    for (const DeviceEntry& row : local) {
        localIds.insert(row.id);
    }
    QSet<QString> remoteIds;
    for (const Json& record : remote) {
        auto user = record.find("user_id");
        auto id = record.find("id");
        if (id != record.end() && id->is_string()) {
            remoteIds.insert(toQString(id->get_ref<const std::string&>()));
        }
        if (user == record.end() || user->is_null()) {
            continue;
        }
        const QString recordId = requiredText(record, "id");
        const DevicesCompanion row = SyncDeviceMapper::toDevicesCompanion(record);
        if (localIds.contains(recordId)) {
            co_await db.replace(row);
        } else {
            co_await db.insert(row);
            localIds.insert(recordId);
        }
    }
    for (const DeviceEntry& row : local) {
        if (row.userId == userId && !remoteIds.contains(row.id) && row.id != deviceId) {
            co_await m_deviceRemote->upsert(DeviceEntryToRemote::toRemoteMap(row));
        }
    }
}

// ---- tags ------------------------------------------------------------------------------------------------

namespace {

// Tags written per job of the tag phase: a read of the screens waits at most for one of them.
constexpr size_t kTagWriteSlice = 200;

// The workspace's tags of the given ids as they stand now.
QHash<QString, Tag> currentTagsOfWorkspace(db::DbConnection& c, const QStringList& ids, const QString& workspaceId) {
    QHash<QString, Tag> out;
    for (qsizetype from = 0; from < ids.size(); from += 400) {
        const QStringList part = ids.mid(from, 400);
        QString sql = QStringLiteral("SELECT * FROM tags WHERE id IN (");
        SqlArgs args;
        for (qsizetype i = 0; i < part.size(); ++i) {
            sql += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
            args << part[i];
        }
        sql += QLatin1Char(')');
        for (Tag& tag : c.selectRows<Tag>(sql, args)) {
            if (tag.workspaceId == workspaceId) {
                out.insert(tag.id, std::move(tag));
            }
        }
    }
    return out;
}

// What a slice of the local tags left to settle hands back: those that stay and are pushed.
struct TagSliceDone {
    std::vector<Tag> keptLocal;
};

} // namespace

// The tag phase's decisions, made off the UI thread from the fetched records and the local tags.
struct FullTagPlan {
    std::optional<QDateTime> maxRemoteUpdatedAt;
    // The workspace's tags as read (deleted ones included), in that order, with their name keys.
    std::vector<Tag> local;
    std::vector<QString> localKeys;
    QHash<QString, size_t> localAt;
    // Name key of each live remote record: its id (the later record of a name wins).
    QHash<QString, QString> remoteNames;
    // Records the device lacks under their id, in the server's order.
    std::vector<Json> unknown;
    // The name key of every server tag by id (empty for a deleted one).
    std::shared_ptr<const QHash<QString, QString>> serverNameKeys;
    // Records that won over the local tag of their id: (its place in `local`, the record).
    std::vector<std::pair<size_t, Json>> replacements;
    // Local records that won over the server's, and the server's records they won over.
    std::vector<Json> pushes;
    QHash<QString, Json> pushedOver;
    QSet<QString> matched;
};

namespace {

FullTagPlan planFullTagPull(std::vector<Json> records, std::vector<Tag> local, const ConflictResolver& resolver) {
    FullTagPlan plan;
    plan.maxRemoteUpdatedAt = maxRemoteUpdatedAtFromMaps(records);
    reportRefusedTagRecords(takeUnwritableTagRecords(records), kFullSyncServiceTag);
    plan.serverNameKeys = serverTagNameKeys(records);
    plan.local = std::move(local);
    plan.localKeys.reserve(plan.local.size());
    plan.localAt.reserve(static_cast<qsizetype>(plan.local.size()));
    for (size_t i = 0; i < plan.local.size(); ++i) {
        plan.localKeys.push_back(tagNameKey(plan.local[i].name));
        plan.localAt.insert(plan.local[i].id, i);
    }
    plan.remoteNames.reserve(static_cast<qsizetype>(records.size()));
    // Every record left has a text id and name. A deleted record holds no name: a local tag of its
    // name is not folded into it but sent.
    for (const Json& record : records) {
        if (sync_record::deleted(record)) {
            continue;
        }
        plan.remoteNames.insert(tagNameKey(coerceString(record.value("name", Json()))),
                                coerceString(record.value("id", Json())));
    }
    for (Json& record : records) {
        const QString id = requiredText(record, "id");
        const auto at = plan.localAt.constFind(id);
        // A second record of an id meets no local tag any more: it is written as one the device lacks.
        if (at == plan.localAt.constEnd() || plan.matched.contains(id)) {
            plan.unknown.push_back(std::move(record));
            continue;
        }
        plan.matched.insert(id);
        Json localMap = TagToRemote::toRemoteMap(plan.local[*at]);
        const ConflictResolution resolution = resolver.resolveConflict(localMap, record, epoch());
        if (resolution.winner == ConflictWinner::remote) {
            plan.replacements.emplace_back(*at, std::move(record));
        } else if (resolution.type == ConflictResolutionType::push) {
            // Renamed here: the push gives up the server's name for it, which a tag made here under
            // that name (two names swapped) takes rather than fold into a tag that leaves it.
            const QString serverKey = tagNameKey(coerceString(record.value("name", Json())));
            if (serverKey != plan.localKeys[*at] && plan.remoteNames.value(serverKey) == id) {
                plan.remoteNames.remove(serverKey);
            }
            plan.pushes.push_back(std::move(localMap));
            plan.pushedOver.insert(id, std::move(record));
        }
    }
    return plan;
}

} // namespace

void FullSyncService::setTagWriteHook(std::function<void(int slicesWritten)> hook) { m_tagWriteHook = std::move(hook); }

void FullSyncService::beforeTagSlice(int* slicesWritten) {
    if (m_tagWriteHook) {
        m_tagWriteHook(*slicesWritten);
    }
    ++*slicesWritten;
}

QCoro::Task<SyncResult> FullSyncService::syncTags(QString userId, QString workspaceId, bool personal) {
    AppDatabase& db = *m_c.database;
    RemoteSyncPage<> page = co_await m_c.tagRemote->fetchAllWithMeta(workspaceId);
    SyncResult result;
    result.prefetchedServerTime = page.serverTime;
    std::vector<Tag> localTags =
        co_await db.selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE workspace_id = ?"), {workspaceId});
    // Thousands of records are checked, compared and keyed off the UI thread.
    auto decide = [records = std::move(page.records), localTags = std::move(localTags),
                   resolver = m_c.conflictResolver, workspaceId, userId, personal, at = page.serverTime]() mutable {
        records = usableRemoteRecords(std::move(records), workspaceId, userId, personal, kFullSyncServiceTag, at);
        return std::make_shared<FullTagPlan>(planFullTagPull(std::move(records), std::move(localTags), *resolver));
    };
    const std::shared_ptr<FullTagPlan> plan = co_await runInPool(std::move(decide));
    result.maxRemoteUpdatedAt = plan->maxRemoteUpdatedAt;

    // Every write goes a slice at a time, so the screens' reads are served in between; inside each
    // slice a local tag edited since it was read meets the server's record by the conflict rule,
    // as if it had been edited before the pass. The phase read every tag of the workspace: a tag
    // it did not read was made since, a local change.
    TagWrites writes;
    // The local tags left to push arrive a slice at a time: room for all of them from the start, so
    // that thousands are never moved at once on the UI thread as the list grows.
    writes.pushRows.reserve(plan->local.size());
    writes.presentRemoteIds = plan->matched;
    SlicedTagWriter writer(db,
                           TagWriteRules{.userId = userId,
                                         .workspaceId = workspaceId,
                                         .personalWorkspace = personal,
                                         .lastSyncAt = epoch(),
                                         .readOnlyChangedTags = false,
                                         .serverNameKeys = plan->serverNameKeys},
                           m_c.conflictResolver, kFullSyncServiceTag);
    writer.setBeforeSlice([this, &writes] { beforeTagSlice(&writes.slices); });
    // The records the device lacks under their id (each folding local tags of its name into it),
    // then those that won over the local tags of their ids.
    std::vector<TagRecordWrite> planned;
    planned.reserve(plan->unknown.size() + plan->replacements.size());
    for (Json& record : plan->unknown) {
        const QString id = coerceString(record.value("id", Json()));
        planned.push_back(TagRecordWrite{.id = id, .record = std::move(record), .readRow = std::nullopt});
    }
    for (auto& [at, record] : plan->replacements) {
        planned.push_back(TagRecordWrite{.id = plan->local[at].id, .record = std::move(record), .readRow = plan->local[at]});
    }
    result.pulled += takeTagWrites(co_await writer.write(std::move(planned)), &writes);
    co_await foldLocalTags(plan, &writes, userId, workspaceId);

    // A local tag folded into a server tag of its name is gone here: it is not pushed, and when the
    // server holds it under its id (a rename made here into a name another tag took first), the
    // server's record of it is written as of a tag the device lacks, so the names here are the
    // server's. Each round writes ids folded in the one before; an id is written once.
    QStringList folded = std::exchange(writes.folded, {});
    while (!folded.isEmpty()) {
        const QSet<QString> gone(folded.begin(), folded.end());
        std::erase_if(plan->pushes, [&gone](const Json& r) { return gone.contains(coerceString(r.value("id", Json()))); });
        std::erase_if(writes.pushRows, [&gone](const Tag& t) { return gone.contains(t.id); });
        std::vector<TagRecordWrite> again;
        for (const QString& id : std::as_const(folded)) {
            if (auto record = plan->pushedOver.find(id); record != plan->pushedOver.end()) {
                again.push_back(TagRecordWrite{.id = id, .record = std::move(*record), .readRow = std::nullopt});
                plan->pushedOver.erase(record);
            }
        }
        if (again.empty()) {
            break;
        }
        fullSyncServiceLog(QStringLiteral("Tags: %1 local tag(s) folded into server tags of their names; taking the "
                                          "server's records of them")
                               .arg(again.size()));
        result.pulled += takeTagWrites(co_await writer.write(std::move(again)), &writes);
        folded = std::exchange(writes.folded, {});
    }

    const QSet<QString> sameName =
        co_await foldSameNamedTagsMadeHere(db, m_c.tagRemote, &writes.pushRows, workspaceId, plan->serverNameKeys);
    if (!sameName.isEmpty()) {
        std::erase_if(writes.pushRows, [&sameName](const Tag& t) { return sameName.contains(t.id); });
    }
    const int pushed = static_cast<int>(plan->pushes.size() + writes.pushRows.size());
    if (pushed > 0) {
        co_await pushTagsInSlices(db, m_c.tagRemote, std::move(plan->pushes), std::move(writes.pushRows), workspaceId,
                                  userId);
        result.pushed = pushed;
    }
    co_return result;
}

// What a run of the tag writer leaves to push and to fold; gives the number written.
int FullSyncService::takeTagWrites(TagWritesDone done, TagWrites* writes) {
    for (qsizetype i = 0; i < done.writtenIds.size(); ++i) {
        writes->presentRemoteIds.insert(done.writtenIds[i]);
        if (!done.writtenNames[i].isEmpty()) {
            writes->writtenNames.insert(tagNameKey(done.writtenNames[i]));
        }
    }
    for (Tag& kept : done.keptLocal) {
        writes->pushRows.push_back(std::move(kept));
    }
    writes->folded += done.folded;
    return done.written;
}

// Local tags the server holds under another id with the same name give their pairings to that tag
// and go; the others are pushed. A tag edited since it was read is judged by what it is now.
QCoro::Task<> FullSyncService::foldLocalTags(std::shared_ptr<FullTagPlan> plan, TagWrites* writes, QString userId,
                                             QString workspaceId) {
    AppDatabase& db = *m_c.database;
    // Into which present server tag a local tag of this name folds, if any.
    auto foldTarget = [plan](const QString& id, const QString& key) -> std::optional<QString> {
        const auto sameName = plan->remoteNames.constFind(key);
        if (sameName == plan->remoteNames.constEnd() || *sameName == id) {
            return std::nullopt;
        }
        return *sameName;
    };
    // The local tags still to settle, picked from the whole catalogue off the UI thread.
    auto pick = [plan, written = writes->writtenNames] {
        std::vector<size_t> left;
        for (size_t i = 0; i < plan->local.size(); ++i) {
            const Tag& tag = plan->local[i];
            if (plan->matched.contains(tag.id) || written.contains(plan->localKeys[i])) {
                // On the server under its id, or folded into a written tag of its name.
                continue;
            }
            left.push_back(i);
        }
        return left;
    };
    const std::vector<size_t> left = co_await runInPool(std::move(pick));
    for (size_t from = 0; from < left.size(); from += kTagWriteSlice) {
        const size_t to = std::min(left.size(), from + kTagWriteSlice);
        beforeTagSlice(&writes->slices);
        QStringList ids;
        for (size_t k = from; k < to; ++k) {
            ids << plan->local[left[k]].id;
        }
        auto job = [plan, ids, userId, workspaceId, foldTarget, present = writes->presentRemoteIds](
                       db::DbConnection& c) {
            return c.transaction([&](db::DbConnection& tx) {
                TagSliceDone done;
                const QHash<QString, Tag> now = currentTagsOfWorkspace(tx, ids, workspaceId);
                for (const QString& id : ids) {
                    const auto current = now.constFind(id);
                    if (current == now.constEnd()) {
                        continue;
                    }
                    const std::optional<QString> target = foldTarget(id, tagNameKey(current->name));
                    if (!target) {
                        done.keptLocal.push_back(*current);
                    } else if (present.contains(*target)) {
                        TagsDao::foldTagInto(tx, id, *target);
                    }
                    // Otherwise the server's tag of that name was not written here: the local tag stays.
                }
                return done;
            });
        };
        TagSliceDone done = co_await db.run(std::move(job));
        for (Tag& kept : done.keptLocal) {
            writes->pushRows.push_back(std::move(kept));
        }
    }
}

// ---- links -------------------------------------------------------------------------------------------

// What the links phase decides before it writes: the rows to write and the records to push, one
// entry per link id in the order first decided.
struct FullSyncService::LinksPlan {
    struct Write {
        LinksCompanion row;
        bool replace = false;
        // A local row met by a remote record of its id: the row as read, the record (its place in
        // the fetched list) and the fields the user set on it. Settled again if the row changed since,
        // left alone if it went to another workspace. For a take-over: the other workspace's row as
        // read; left alone if it changed since.
        QString id;
        std::optional<LinkChangeMark> read;
        size_t remoteAt = 0;
        UserSetOutputs userSet;
        // A duplicate was folded into this write's row after the decision.
        bool folded = false;
        // The record takes over an unchanged row of another workspace (a move made elsewhere).
        bool takesOver = false;
        // The fields that stay changed here once the row is written.
        LinksDao::FieldChanges fieldChanges;
    };
    // A local row folded into a remote link, as read: it goes only if it did not change since.
    struct Repoint {
        QString from;
        QString to;
        LinkChangeMark read;
    };
    // What a survivor's write and push were before the first row was folded into it: what the phase
    // does with it when a fold cannot stand.
    struct FoldBase {
        std::optional<Write> write;
        std::optional<Json> push;
        std::optional<LinkChangeMark> pushFrom;
    };
    struct DedupEvent {
        QString survivor;
        Json data;
    };
    QDateTime phaseStart;
    std::vector<Write> writes;
    QHash<QString, size_t> writeAt;
    std::vector<Json> pushes;
    QHash<QString, size_t> pushAt;
    // The rows pushed records were made from, as read (none for records over rows this phase writes).
    QHash<QString, LinkChangeMark> pushFrom;
    // Per remote id: the record that stands for it once this phase is done; records made here are
    // kept in `made` (a deque keeps them in place), the others are the fetched records themselves.
    QHash<QString, const Json*> current;
    std::deque<Json> made;
    QSet<QString> matchedById;
    QStringList deletedLocalIds;
    std::vector<Repoint> repoints;
    QHash<QString, FoldBase> foldBases;
    std::vector<std::pair<QString, QString>> languageFills;
    std::vector<DedupEvent> dedupEvents;
    // Every id the server listed, its records refused here included: a row of one of them is the
    // server's own link, never a copy of another server link, whatever order the list came in.
    QSet<QString> serverIds;
    // Rows that may be the server's own links, filed where this pass did not ask: neither folded
    // nor sent until a pass learns where the server holds them.
    QSet<QString> waitingForPlace;
    // The local rows by id (those the server holds under their id leave it) and by content hash.
    QHash<QString, const LinkEntry*> byId;
    // The fields changed here on the rows read, by id.
    QHash<QString, LinksDao::FieldChanges> fieldChanges;
    // What the user set on the rows a fold may join (a local row of some content and the server's
    // link of it), by id: it stands in the merge.
    QHash<QString, UserSetOutputs> foldMarks;
    QHash<QString, const LinkEntry*> byHash;
    // Per content hash, the remote record holding it (the later one when two do).
    QHash<QString, QString> remoteHolderOfHash;
    // The local rows met by a remote record of their id, as read: a duplicate folded into one of
    // them is written, and goes up, only while that row has not changed since.
    QHash<QString, LinkChangeMark> matchedRead;
    // Of those, the rows whose own record stands for their link (their edit won, nothing written
    // over them): a fold into one is made of a record without the row's processing columns.
    QHash<QString, const LinkEntry*> ownRecordRows;
    // The fields the user set on the local rows awaiting their run: their records send them.
    QHash<QString, UserSetOutputs> awaitedUserSets;

    void setCurrent(const QString& id, Json record) { current.insert(id, &made.emplace_back(std::move(record))); }

    // Lets go of what only the planning reads (the look-ups over the fetched records and the local
    // rows); the writes, pushes and what goes with them stay.
    void releasePlanning() {
        current = {};
        made = {};
        matchedById = {};
        serverIds = {};
        byId = {};
        byHash = {};
        remoteHolderOfHash = {};
        matchedRead = {};
        ownRecordRows = {};
    }

    Write& setWrite(const QString& id, LinksCompanion row, bool replace) {
        if (auto it = writeAt.constFind(id); it != writeAt.constEnd()) {
            writes[*it].row = std::move(row);
            writes[*it].folded = true;
            return writes[*it];
        }
        writeAt.insert(id, writes.size());
        Write& w = writes.emplace_back();
        w.row = std::move(row);
        w.replace = replace;
        w.id = id;
        return w;
    }

    // A push planned from a row that has changed since: the row's new state decides again.
    void dropPush(const QString& id) {
        pushFrom.remove(id);
        const auto it = pushAt.constFind(id);
        if (it == pushAt.constEnd()) {
            return;
        }
        pushes.erase(pushes.begin() + static_cast<std::ptrdiff_t>(*it));
        pushAt.clear();
        for (size_t i = 0; i < pushes.size(); ++i) {
            pushAt.insert(coerceString(pushes[i].value("id", Json())), i);
        }
    }

    void setPush(const QString& id, Json record, std::optional<LinkChangeMark> madeFrom = std::nullopt) {
        if (madeFrom) {
            pushFrom.insert(id, *madeFrom);
        } else {
            pushFrom.remove(id);
        }
        if (auto it = pushAt.constFind(id); it != pushAt.constEnd()) {
            pushes[*it] = std::move(record);
            return;
        }
        pushAt.insert(id, pushes.size());
        pushes.push_back(std::move(record));
    }

    // Folds local row `row` into the link `remoteId` as it stands now (duplicate-link merge).
    void foldDuplicate(const LinkEntry& row, const QString& remoteId, const Json& base, bool pushAlways) {
        keepFoldBase(remoteId);
        const DuplicateMarks marks{foldMarks.value(row.id), foldMarks.value(remoteId)};
        const LinkDuplicateMergeResult merge =
            mergeDuplicateLinkRecords(LinkEntryToRemote::toRemoteMap(row), base, marks, phaseStart);
        LinksCompanion merged = SyncLinkMapper::toLinksCompanion(merge.merged, phaseStart);
        Json pushed = merge.merged;
        if (const auto own = ownRecordRows.constFind(remoteId); own != ownRecordRows.constEnd()) {
            // The survivor is this device's row as its own record: it keeps its processing, and the
            // merged record goes without the outputs it holds no value for while its run is awaited.
            keepSurvivorsOwnProcessing(merged, pushed, **own, awaitedUserSets.value(remoteId));
        }
        // Over a local row (the survivor), the fold replaces it as read: its write checks the row,
        // and a row edited or moved since keeps that change, leaving the fold to the next pass.
        const auto survivor = matchedRead.constFind(remoteId);
        Write& w = setWrite(remoteId, std::move(merged), survivor != matchedRead.constEnd());
        if (survivor != matchedRead.constEnd() && !w.read) {
            w.read = *survivor;
        }
        w.folded = true;
        // What the fold changed stays changed here until it is sent; a field changed before keeps
        // its base.
        const LinksDao::FieldChanges folded = fieldChangesAgainst(merge.merged, base);
        for (auto it = folded.constBegin(); it != folded.constEnd(); ++it) {
            if (!w.fieldChanges.contains(it.key())) {
                w.fieldChanges.insert(it.key(), it.value());
            }
        }
        if (merge.changed || pushAlways) {
            setPush(remoteId, std::move(pushed));
        }
        setCurrent(remoteId, merge.merged);
        repoints.push_back(Repoint{row.id, remoteId, LinkChangeMark::of(row)});
        deletedLocalIds << row.id;
        dedupEvents.push_back(DedupEvent{
            remoteId, linkDedupEventData(row.id, remoteId, row.contentHash.value_or(QString()), merge.mergedFields)});
    }

    void keepFoldBase(const QString& survivor) {
        if (foldBases.contains(survivor)) {
            return;
        }
        FoldBase base;
        if (const auto at = writeAt.constFind(survivor); at != writeAt.constEnd()) {
            base.write = writes[*at];
        }
        if (const auto at = pushAt.constFind(survivor); at != pushAt.constEnd()) {
            base.push = pushes[*at];
            if (const auto from = pushFrom.constFind(survivor); from != pushFrom.constEnd()) {
                base.pushFrom = *from;
            }
        }
        foldBases.insert(survivor, std::move(base));
    }

    // The survivors whose folds cannot stand, read inside the write's commit: a row folded into one
    // (or the survivor itself, when it was a row here) changed or went here since the phase read it.
    // A delete here moves a row's mark as any edit does.
    QSet<QString> foldsNoLongerAsRead(db::DbConnection& tx, const QHash<QString, LinksDao::ChangeState>& survivorStates) const {
        QSet<QString> out;
        QStringList from;
        for (const Repoint& r : repoints) {
            from << r.from;
        }
        const QHash<QString, LinksDao::ChangeState> now = LinksDao::changeStatesByIds(tx, from);
        for (const Repoint& r : repoints) {
            const auto state = now.constFind(r.from);
            if (state == now.constEnd() || !r.read.sameAs(*state)) {
                out.insert(r.to);
            }
        }
        for (auto it = foldBases.constBegin(); it != foldBases.constEnd(); ++it) {
            const Write& w = writes[writeAt.value(it.key())];
            const auto state = w.read ? survivorStates.constFind(w.id) : survivorStates.constEnd();
            if (state != survivorStates.constEnd() && !w.read->sameAs(*state)) {
                out.insert(w.id);
            }
        }
        return out;
    }

    // The write the survivor gets in the commit: as planned, or as it was before its folds.
    const Write* writeInCommit(const Write& w, const QSet<QString>& unfolded) const {
        if (!unfolded.contains(w.id)) {
            return &w;
        }
        const auto base = foldBases.constFind(w.id);
        return base != foldBases.constEnd() && base->write ? &*base->write : nullptr;
    }

    // After the commit: the folds that could not stand are undone, and only the folds made are told.
    void keepFoldsMade(const LinkWriteDone& done) {
        for (const QString& id : done.unfolded) {
            fullSyncServiceLog(
                QStringLiteral("Links: a row folded into %1 changed here during the pass — the fold waits for the next pass")
                    .arg(id));
            undoFolds(id);
        }
        std::erase_if(dedupEvents, [&done](const DedupEvent& e) {
            return done.unfolded.contains(e.survivor) || done.editedSince.contains(e.survivor) ||
                   done.leftAlone.contains(e.survivor);
        });
    }

    // The survivor's write and push go back to what they were before its folds; the folds are made again, from the rows as they are then, by the next pass.
    void undoFolds(const QString& survivor) {
        const FoldBase base = foldBases.take(survivor);
        if (const auto at = writeAt.constFind(survivor); at != writeAt.constEnd()) {
            if (base.write) {
                writes[*at] = *base.write;
            } else {
                writes.erase(writes.begin() + static_cast<std::ptrdiff_t>(*at));
                writeAt.clear();
                for (size_t i = 0; i < writes.size(); ++i) {
                    writeAt.insert(writes[i].id, i);
                }
            }
        }
        dropPush(survivor);
        if (base.push) {
            setPush(survivor, *base.push, base.pushFrom);
        }
    }
};

QCoro::Task<SyncResult> FullSyncService::syncLinks(QString userId, QString workspaceId, QString deviceId,
                                                   bool personal) {
    AppDatabase& db = *m_c.database;
    LinksPlan plan;
    plan.phaseStart = m_c.clock->now().toUTC();
    fullSyncServiceLog(QStringLiteral("Links: fetching remote") + QChar(0x2026));
    RemoteSyncPage<> page = co_await m_c.linkRemote->fetchAllWithMeta(workspaceId);
    for (const Json& record : page.records) {
        if (const std::optional<QString> id = remoteRowId(record)) {
            plan.serverIds.insert(*id);
        }
    }
    page.records =
        usableRemoteRecords(std::move(page.records), workspaceId, userId, personal, kFullSyncServiceTag, page.serverTime);
    std::vector<Json>& remote = page.records;
    fullSyncServiceLog(QStringLiteral("Links: got %1 remote record(s)").arg(remote.size()));
    SyncResult result;
    result.maxRemoteUpdatedAt = maxRemoteUpdatedAtFromMaps(remote);
    result.prefetchedServerTime = page.serverTime;

    std::vector<LinkEntry> localRows = co_await db.selectRows<LinkEntry>(
        QStringLiteral("SELECT * FROM links WHERE workspace_id = ? ORDER BY rowid"), {workspaceId});
    fullSyncServiceLog(QStringLiteral("Links: %1 local record(s)").arg(localRows.size()));
    co_await settleLinksHeldElsewhere(&plan, remote, &localRows);
    // Read before the decisions: a fold into a row awaiting its run sends what the user set on it.
    plan.awaitedUserSets = co_await userSetOutputsOfAwaited(*m_c.titleLock, localRows);
    plan.foldMarks = co_await foldMarksOf(remote, localRows);
    result.pulled = co_await planRemoteLinks(&plan, &remote, &localRows, workspaceId);
    planLocalOnlyLinks(&plan, &localRows, workspaceId);

    if (!plan.deletedLocalIds.isEmpty()) {
        fullSyncServiceLog(QStringLiteral("Links: deleting %1 orphaned dedup row(s)").arg(plan.deletedLocalIds.size()));
    }
    co_await reachPhaseWrite(m_c, QStringLiteral("links"));
    result.pulled += co_await writeLinksPlan(&plan, &remote, userId);
    for (const LinksPlan::DedupEvent& e : plan.dedupEvents) {
        // The survivor of a fold that stood carries what the user set on the row folded into it.
        co_await m_c.titleLock->handOver(coerceString(e.data.value("local_id", Json())), e.survivor);
    }
    for (LinksPlan::DedupEvent& e : plan.dedupEvents) {
        co_await m_c.eventLog->logSyncEvent(deviceId, QStringLiteral("link_dedup_resolved"), userId, std::move(e.data),
                                            false, QStringLiteral("info"));
    }
    if (!plan.pushes.empty()) {
        result.pushed = co_await pushLinksPlan(&plan, userId, workspaceId);
    }
    co_await storeLinkLocaleTexts(workspaceId, personal, page.clearedLinkLocaleTexts, page.linkLocaleTexts);
    fullSyncServiceLog(QStringLiteral("Links: pushed=%1 pulled=%2 conflicts=%3").arg(result.pushed).arg(result.pulled).arg(0));
    co_return result;
}

QCoro::Task<QHash<QString, UserSetOutputs>>
FullSyncService::foldMarksOf(const std::vector<Json>& remote, const std::vector<LinkEntry>& localRows) {
    QSet<QString> hashes;
    QStringList ids;
    for (const LinkEntry& row : localRows) {
        if (row.contentHash && !row.isDeleted) {
            hashes.insert(*row.contentHash);
            ids << row.id;
        }
    }
    for (const Json& record : remote) {
        if (const std::optional<QString> hash = optionalText(record, "content_hash");
            hash && hashes.contains(*hash)) {
            ids << requiredText(record, "id");
        }
    }
    QHash<QString, UserSetOutputs> marks;
    for (const QString& id : std::as_const(ids)) {
        if (const UserSetOutputs set = co_await m_c.titleLock->outputsSet(id); set.any()) {
            marks.insert(id, set);
        }
    }
    co_return marks;
}

// A local row this workspace's list lacks, whose content a listed record of another id holds, would
// fold into that link as a copy; one with an edit made here would go up to this workspace. A row the
// server may hold (serverMayHoldLink) is no copy when the server files a link under its own id, and
// its edit goes where the server files it, so the server is asked where, once per row and without
// retries, for at most kMaxLinkPlaceLookupsPerPass rows a pass; the first failure ends the asking.
// A row the pass did not ask about waits as it is (neither folded nor sent) for a pass that can ask;
// the rows asked about go round from pass to pass, so none waits behind the others for ever. A row
// never sent is a copy without asking. Filed live in another workspace (moved there on another
// device) while the row holds an edit made here, the row follows it there and leaves this pass; the
// pass of that workspace sends it.
QCoro::Task<> FullSyncService::settleLinksHeldElsewhere(LinksPlan* plan, const std::vector<Json>& remote,
                                                        std::vector<LinkEntry>* localRows) {
    if (!m_apiClient) {
        co_return;
    }
    QHash<QString, QString> holderOfHash;
    for (const Json& record : remote) {
        const std::optional<QString> id = remoteRowId(record);
        const std::optional<QString> hash = optionalText(record, "content_hash");
        if (id && hash && !hash->isEmpty() && !sync_record::deleted(record)) {
            holderOfHash.insert(*hash, *id);
        }
    }
    QSet<QString> localIds;
    localIds.reserve(static_cast<qsizetype>(localRows->size()));
    for (const LinkEntry& row : *localRows) {
        localIds.insert(row.id);
    }
    std::vector<const LinkEntry*> asked;
    for (const LinkEntry& row : *localRows) {
        if (row.isDeleted || plan->serverIds.contains(row.id) || !serverMayHoldLink(row)) {
            continue;
        }
        // An edit made here would go up to this workspace and take the link back from where it
        // was moved.
        if (changedSinceLastPush(row)) {
            asked.push_back(&row);
            continue;
        }
        // A row with nothing to send meets only a holder this device lacks: one it holds already
        // takes nothing from it, and nothing is asked.
        const auto holder = row.contentHash ? holderOfHash.constFind(*row.contentHash) : holderOfHash.constEnd();
        if (holder != holderOfHash.constEnd() && *holder != row.id && !localIds.contains(*holder)) {
            asked.push_back(&row);
        }
    }
    if (asked.empty()) {
        co_return;
    }
    // Where the last pass's asking stopped.
    const size_t first = m_nextLinkPlaceLookup % asked.size();
    std::rotate(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(first), asked.end());
    QSet<QString> followed;
    size_t done = 0;
    bool failed = false;
    for (const LinkEntry* row : asked) {
        if (failed || done == kMaxLinkPlaceLookupsPerPass) {
            plan->serverIds.insert(row->id);
            plan->waitingForPlace.insert(row->id);
            continue;
        }
        ++done;
        const sync_pass::ServerLinkPlace place =
            co_await sync_pass::serverPlaceOfLink(*m_apiClient, row->id, MobileApiClient::Attempts::once);
        if (!place.answered) {
            failed = true;
            plan->serverIds.insert(row->id);
            plan->waitingForPlace.insert(row->id);
            continue;
        }
        // A link deleted there holds no content of its own: the row's edit folds into the holder.
        if (!place.held || !place.live) {
            continue;
        }
        plan->serverIds.insert(row->id);
        if (co_await sync_pass::followServerWorkspace(*m_c.database, *row, place)) {
            followed.insert(row->id);
        }
    }
    // A row that failed is asked again first.
    m_nextLinkPlaceLookup = first + done - (failed ? 1 : 0);
    if (!plan->waitingForPlace.isEmpty()) {
        fullSyncServiceLog(
            QStringLiteral("Links: %1 row(s) wait for a later pass to learn where the server files them")
                .arg(plan->waitingForPlace.size()));
    }
    if (!followed.isEmpty()) {
        std::erase_if(*localRows, [&followed](const LinkEntry& row) { return followed.contains(row.id); });
    }
}

// Each remote record against the local rows: the same id resolves as a conflict, the same content
// under another id folds the local row into the remote link, anything else is written as it came.
// Gives the number of records pulled.
QCoro::Task<int> FullSyncService::planRemoteLinks(LinksPlan* plan, const std::vector<Json>* remoteRecords,
                                                  const std::vector<LinkEntry>* localRows, QString workspaceId) {
    AppDatabase& db = *m_c.database;
    const std::vector<Json>& remote = *remoteRecords;
    plan->byId.reserve(static_cast<qsizetype>(localRows->size()));
    for (const LinkEntry& row : *localRows) {
        plan->byId.insert(row.id, &row);
        // Only a live row the user has not deleted is a duplicate: a row deleted here holds no
        // content to fold into a link, and goes up as a delete. A row the server holds under its
        // own id is that link, settled by its own record, never folded into another one.
        if (row.contentHash && !row.isDeleted && !plan->serverIds.contains(row.id)) {
            plan->byHash.insert(*row.contentHash, &row);
        }
    }
    plan->remoteHolderOfHash.reserve(static_cast<qsizetype>(remote.size()));
    // Each record's id and content hash, read once for both walks over the records.
    std::vector<std::pair<QString, std::optional<QString>>> keys;
    keys.reserve(remote.size());
    QStringList outsideIds;
    for (const Json& record : remote) {
        // A deleted record holds no content: a row here with its hash is an entry of its own (saved
        // again after the delete, say), never folded into the tombstone.
        auto& key = keys.emplace_back(requiredText(record, "id"), optionalText(record, "content_hash"));
        if (sync_record::deleted(record)) {
            key.second.reset();
        }
        const QString& id = key.first;
        if (key.second) {
            plan->remoteHolderOfHash.insert(*key.second, id);
        }
        if (!plan->byId.contains(id)) {
            outsideIds << id;
        }
    }
    auto placesJob = [outsideIds, workspaceId](db::DbConnection& c) { return linkRowPlaces(c, outsideIds, workspaceId); };
    const QHash<QString, LinkRowPlace> places = co_await db.run(std::move(placesJob));

    QStringList heldIds;
    heldIds.reserve(plan->byId.size());
    for (auto it = plan->byId.cbegin(); it != plan->byId.cend(); ++it) {
        heldIds << it.key();
    }
    auto changesJob = [heldIds](db::DbConnection& c) { return LinksDao::fieldChangesByIds(c, heldIds); };
    plan->fieldChanges = co_await db.run(std::move(changesJob));

    // A first pass writes every remote record: room for all of them up front.
    plan->writes.reserve(remote.size());
    plan->writeAt.reserve(static_cast<qsizetype>(remote.size()));
    plan->current.reserve(static_cast<qsizetype>(remote.size()));
    int pulled = 0;
    for (size_t i = 0; i < remote.size(); ++i) {
        const Json& record = remote[i];
        const QString& id = keys[i].first;
        const std::optional<QString>& hash = keys[i].second;
        if (auto local = plan->byId.find(id); local != plan->byId.end()) {
            const LinkEntry& row = **local;
            if (co_await planMatchedLink(plan, &row, &record, i)) {
                ++pulled;
            }
            plan->matchedById.insert(id);
            plan->byId.erase(local);
            continue;
        }
        if (auto place = places.constFind(id); place != places.constEnd() && !mayTakeOverLinkRow(*place, record)) {
            fullSyncServiceLog(QStringLiteral("Links: remote record %1 names a row of workspace %2 — left alone")
                    .arg(id, place->workspaceId.value_or(QString()).left(8)));
            continue;
        }
        // The record is written as it came; a local row of its content is folded into it, a fold that
        // falls back to that write when the row changes before the commit.
        LinksPlan::Write& w = plan->setWrite(id, SyncLinkMapper::toLinksCompanion(record, plan->phaseStart), false);
        if (auto place = places.constFind(id); place != places.constEnd()) {
            w.takesOver = true;
            w.read = place->mark;
        }
        plan->current.insert(id, &record);
        ++pulled;
        auto duplicate = hash ? plan->byHash.find(*hash) : plan->byHash.end();
        if (duplicate != plan->byHash.end() && !plan->matchedById.contains((*duplicate)->id)) {
            const LinkEntry& row = **duplicate;
            plan->byId.remove(row.id);
            plan->byHash.erase(duplicate);
            plan->foldDuplicate(row, id, record, false);
        }
    }
    co_return pulled;
}

// A remote record the device holds under the same id: true when the remote side is written.
QCoro::Task<bool> FullSyncService::planMatchedLink(LinksPlan* plan, const LinkEntry* localRow, const Json* remoteRecord,
                                                   size_t remoteAt) {
    const LinkEntry& row = *localRow;
    const Json& record = *remoteRecord;
    const QString id = row.id;
    const UserSetOutputs userSet = co_await m_c.titleLock->outputsSet(id);
    const Json localMap = LinkEntryToRemote::toRemoteMap(row, userSet);
    ChangedLinkSettlement settled =
        settleChangedLink(*m_c.conflictResolver, row, localMap, record, plan->fieldChanges.value(id), userSet,
                          askedReruns(m_c.reprocessRequests).contains(id), epoch());
    const Json& applied = settled.applied;
    const bool write = settled.write;
    plan->matchedRead.insert(id, LinkChangeMark::of(row));
    if (write) {
        LinksPlan::Write& w = plan->setWrite(id, SyncLinkMapper::toLinksCompanion(applied, plan->phaseStart), true);
        w.read = LinkChangeMark::of(row);
        w.remoteAt = remoteAt;
        w.userSet = userSet;
        w.fieldChanges = std::move(settled.stillChanged);
    }
    const QString language = fullSyncServiceTrimmedLanguage(record);
    if ((!row.contentLanguage || row.contentLanguage->trimmed().isEmpty()) && !language.isEmpty()) {
        plan->languageFills.emplace_back(id, language);
    }
    std::optional<Json>& push = settled.push;
    if (push && write) {
        unsentUntilPushed(plan->writes[plan->writeAt.value(id)].row, *push, record, plan->phaseStart);
    }
    if (push) {
        plan->setPush(id, *push, write ? std::nullopt : std::optional<LinkChangeMark>(LinkChangeMark::of(row)));
    }
    plan->setCurrent(id, write ? (push ? *push : applied) : localMap);
    if (!write || settled.ownProcessing) {
        plan->ownRecordRows.insert(id, &row);
    }
    co_return write;
}

// Local rows the server does not hold under their id, in the order read.
void FullSyncService::planLocalOnlyLinks(LinksPlan* plan, const std::vector<LinkEntry>* localRows,
                                         const QString& workspaceId) {
    for (const LinkEntry& row : *localRows) {
        if (!plan->byId.contains(row.id) || !changedSinceLastPush(row) ||
            plan->waitingForPlace.contains(row.id)) {
            continue;
        }
        // A row deleted here is no duplicate: its delete goes up, and it brings nothing to the link
        // that holds its content.
        if (row.isDeleted) {
            Json map = LinkEntryToRemote::toRemoteMap(row, plan->awaitedUserSets.value(row.id));
            withWorkspaceId(map, workspaceId);
            plan->setPush(row.id, std::move(map), LinkChangeMark::of(row));
            continue;
        }
        // A row whose own record the server listed (one refused here) is no copy of another link.
        const bool copyCandidate = row.contentHash && !plan->serverIds.contains(row.id);
        const auto holder = copyCandidate ? plan->remoteHolderOfHash.constFind(*row.contentHash)
                                          : plan->remoteHolderOfHash.constEnd();
        const bool held = holder != plan->remoteHolderOfHash.constEnd();
        const auto base = held ? plan->current.constFind(*holder) : plan->current.constEnd();
        if (held && base == plan->current.constEnd()) {
            fullSyncServiceLog(QStringLiteral("Links: %1 duplicates %2, which is not synced here — left alone").arg(row.id, *holder));
            continue;
        }
        // The server holds this content under another id: the row is merged into that link rather
        // than left unsent for ever. A link deleted here (its delete goes up in this pass) holds no
        // content: the row is an entry of its own, saved again after the delete, and goes as it is.
        if (held && !sync_record::deleted(**base)) {
            plan->foldDuplicate(row, *holder, **base, plan->pushAt.contains(*holder));
            continue;
        }
        Json map = LinkEntryToRemote::toRemoteMap(row, plan->awaitedUserSets.value(row.id));
        withWorkspaceId(map, workspaceId);
        plan->setPush(row.id, std::move(map), LinkChangeMark::of(row));
    }
}

// The planned rows in one commit, with the read states and languages they carry; folded duplicates
// go once their survivors are written. Each local row the plan decided over is read again inside the
// commit: one edited here since is settled anew, as a row changed before the pass would be (conflict
// rule, no server read state over it); a row of another workspace that gained an unsent edit is not
// taken over; a fold stands only while its rows are as read (a duplicate or survivor changed or
// deleted here since leaves the survivor as it would have been without it, and the fold to the next
// pass). The fetched records go with the job,
// which reads those of rows settled anew; this thread lets go of the look-ups meanwhile.
QCoro::Task<int> FullSyncService::writeLinksPlan(LinksPlan* plan, std::vector<Json>* remoteRecords, QString userId) {
    if (plan->writes.empty() && plan->deletedLocalIds.isEmpty() && plan->languageFills.empty()) {
        co_return 0;
    }
    AppDatabase& db = *m_c.database;
    const QSet<QString> devices = co_await loadKnownDeviceIds(db);
    const CategoryWorkspaces categories = co_await loadKnownCategoryIds(db);
    for (LinksPlan::Write& w : plan->writes) {
        w.row = sanitizeRemoteLinkFks(std::move(w.row), categories, devices);
    }
    for (LinksPlan::FoldBase& base : plan->foldBases) {
        if (base.write) {
            base.write->row = sanitizeRemoteLinkFks(std::move(base.write->row), categories, devices);
        }
    }
    // The personal read state each written record carries (a toggle made here and not yet
    // acknowledged stays, see applyPersonalReadStateFromLinkJson).
    std::vector<Json> readStates;
    for (const Json& record : *remoteRecords) {
        if (!record.contains("is_read")) {
            continue;
        }
        const QString id = coerceString(record.value("id", Json()));
        if (plan->writeAt.contains(id)) {
            readStates.push_back(record);
        }
    }
    // What the user set on a matched row, as it stands now: a row edited here while the phase decided
    // is settled again inside the commit, and an output typed with that edit (a title the editor
    // locks) must stand there against the server's finished run. Read right before the commit is
    // queued: an edit landing after this reading lands after the commit too.
    for (LinksPlan::Write& w : plan->writes) {
        if (w.replace && w.read) {
            w.userSet = co_await m_c.titleLock->outputsSet(w.id);
        }
    }
    LinkResettle resettle{std::make_shared<std::vector<Json>>(std::move(*remoteRecords)), m_c.conflictResolver,
                          plan->phaseStart, categories, devices, askedReruns(m_c.reprocessRequests)};
    std::vector<Json>().swap(*remoteRecords);
    const QString user = userId;
    const LinksPlan* planned = plan;
    auto& writes = plan->writes;
    auto& repoints = plan->repoints;
    auto& languageFills = plan->languageFills;
    auto job = [planned, &writes, &repoints, &languageFills, readStates, user, resettle](db::DbConnection& c) {
        return c.transaction([&](db::DbConnection& tx) {
            LinkWriteDone done;
            // The rows the plan read, as they stand now, read at once; a row found edited is read whole.
            QStringList checked;
            for (const LinksPlan::Write& w : writes) {
                if ((w.replace && w.read) || (!w.replace && w.takesOver)) {
                    checked << w.id;
                }
            }
            const QHash<QString, LinksDao::ChangeState> states = LinksDao::changeStatesByIds(tx, checked);
            // A survivor whose fold cannot stand is written as it would have been without it.
            done.unfolded = planned->foldsNoLongerAsRead(tx, states);
            for (const LinksPlan::Write& asPlanned : writes) {
                // A survivor left with no write of its own is still checked, for what the phase
                // does with a row changed since.
                const LinksPlan::Write* in = planned->writeInCommit(asPlanned, done.unfolded);
                const LinksPlan::Write& w = in ? *in : asPlanned;
                if (!w.replace) {
                    continue;
                }
                const auto state = w.read ? states.constFind(w.id) : states.constEnd();
                if (state != states.constEnd() && state->workspaceId != w.read->workspaceId) {
                    // Moved to another workspace here since: the server holds it there already.
                    done.leftAlone << w.id;
                    continue;
                }
                if (state != states.constEnd() && !w.read->sameAs(*state)) {
                    done.editedSince.insert(w.id);
                    const std::optional<LinkEntry> stored = LinksDao::linkRowById(tx, w.id);
                    if (stored && in && !w.folded) {
                        done.settled.push_back(resettle.settle(tx, *stored, w.remoteAt, w.userSet));
                    }
                    continue;
                }
                if (in) {
                    resettle.write(tx, w.row, true, w.fieldChanges);
                }
            }
            for (const LinksPlan::Write& asPlanned : writes) {
                const LinksPlan::Write* in = planned->writeInCommit(asPlanned, done.unfolded);
                if (!in || in->replace) {
                    continue;
                }
                const LinksPlan::Write& w = *in;
                // A row of another workspace taken over is left alone when it changed since it was read
                // (an edit, or a move here), as one that held an unsent edit then was.
                const auto state = w.takesOver && w.read ? states.constFind(w.id) : states.constEnd();
                if (state != states.constEnd() && !w.read->sameAs(*state)) {
                    done.leftAlone << w.id;
                    continue;
                }
                resettle.write(tx, w.row, false, w.fieldChanges);
            }
            for (const auto& [id, language] : languageFills) {
                if (done.editedSince.contains(id) || done.leftAlone.contains(id)) {
                    continue;
                }
                LinksCompanion fill;
                fill.contentLanguage = std::optional<QString>(language);
                tx.update(fill, QStringLiteral("id = ?"), {id});
            }
            for (const Json& record : readStates) {
                const QString id = coerceString(record.value("id", Json()));
                if (!done.editedSince.contains(id) && !done.leftAlone.contains(id)) {
                    applyPersonalReadStateFromLinkJson(tx, user, record);
                }
            }
            // The folded duplicates hand on their tags and their attached files.
            for (const LinksPlan::Repoint& r : repoints) {
                if (done.unfolded.contains(r.to) || done.editedSince.contains(r.to) || done.leftAlone.contains(r.to)) {
                    continue;
                }
                done.orphanFiles << foldDroppedLinkInto(tx, r.from, r.to);
            }
            return done;
        });
    };
    // The job is queued as the call is made; meanwhile this thread frees the look-ups over a first
    // sync's thousands of links, which would otherwise be freed after the write, on the pass's way.
    QCoro::Task<LinkWriteDone> writing = db.run(std::move(job));
    resettle.records.reset();
    plan->releasePlanning();
    const LinkWriteDone done = co_await std::move(writing);
    plan->keepFoldsMade(done);
    int pulledChange = 0;
    for (const QString& id : done.editedSince) {
        fullSyncServiceLog(QStringLiteral("Links: %1 changed here during the pass — settled again").arg(id));
        plan->dropPush(id);
        --pulledChange;
    }
    for (const SettledLink& settled : done.settled) {
        pulledChange += settled.written ? 1 : 0;
        if (settled.push) {
            plan->setPush(settled.id, *settled.push, settled.pushFrom);
        }
    }
    for (const QString& id : done.leftAlone) {
        fullSyncServiceLog(QStringLiteral("Links: remote record %1 names a row changed or moved here during the pass — left alone").arg(id));
        plan->dropPush(id);
        --pulledChange;
    }
    co_await deleteFilesOf(m_c, done.orphanFiles);
    co_return pulledChange;
}

// Pushes the planned records and stamps those the server kept; gives the number pushed.
QCoro::Task<int> FullSyncService::pushLinksPlan(LinksPlan* plan, QString userId, QString workspaceId) {
    AppDatabase& db = *m_c.database;
    std::vector<Json> pushes = std::move(plan->pushes);
    plan->pushes.clear();
    plan->pushAt.clear();
    if (pushes.empty()) {
        co_return 0;
    }
    fullSyncServiceLog(QStringLiteral("Links: pushing %1 local record(s) to backend").arg(pushes.size()) + QChar(0x2026));
    // A row moved to another workspace here since the phase read it is already there on the server;
    // one changed here while its request was out stays unsent, as does a link the server dropped for
    // its content hash (the next pass merges it).
    const LinkPushOutcome pushed = co_await pushLinkRecordsAsRead(*m_c.linkRemote, db, userId, workspaceId,
                                                                  std::move(pushes), plan->pushFrom, plan->phaseStart, {});
    co_return static_cast<int>(pushed.sent.size());
}

// The translated texts of the page, for the links in scope; a team drops the ones the server cleared.
QCoro::Task<> FullSyncService::storeLinkLocaleTexts(QString workspaceId, bool personal, QStringList cleared,
                                                    std::vector<Json> texts) {
    AppDatabase& db = *m_c.database;
    const bool team = co_await isTeamWorkspace(db, workspaceId);
    auto job = [workspaceId, personal, team, cleared, texts](db::DbConnection& c) {
        if (team) {
            clearTeamLinkLocaleTexts(c, idsInScope(c, QStringLiteral("links"), cleared, workspaceId, personal));
        }
        QStringList ids;
        for (const Json& text : texts) {
            ids << coerceString(text.value("link_id", Json()));
        }
        const QStringList allowed = idsInScope(c, QStringLiteral("links"), ids, workspaceId, personal);
        const QSet<QString> allowedSet(allowed.begin(), allowed.end());
        std::vector<Json> kept;
        for (const Json& text : texts) {
            if (allowedSet.contains(coerceString(text.value("link_id", Json())))) {
                kept.push_back(text);
            }
        }
        upsertLinkLocaleTexts(c, kept);
    };
    co_await db.run(std::move(job));
}

} // namespace qn
