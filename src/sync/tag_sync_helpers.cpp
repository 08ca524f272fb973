#include "sync/tag_sync_helpers.h"

#include "backend/remote/mobile_tag_remote_source.h"
#include "backend/remote/remote_source_support.h"
#include "core/domain/entities/tag_name_index.h"
#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "core/utils/run_in_pool.h"
#include "database/daos/tags_dao.h"
#include "sync/conflict_resolver.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "sync/remote_fk_sanitizer.h"
#include "sync/workspace_scope.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <utility>

#include <stdexcept>

namespace qn {

namespace {

const QString kLinkTags = QStringLiteral("link_tags");

QString requiredRecordText(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_string()) {
        throw std::invalid_argument(std::string("Tag record without a text ") + key);
    }
    return toQString(it->get_ref<const std::string&>());
}

std::vector<Tag> tagsOfWorkspace(db::DbConnection& c, const QString& workspaceId) {
    return c.selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE workspace_id = ?"), {workspaceId});
}

} // namespace

QString parkedTagName(const QString& id) {
    // A control character no name typed or sent carries, then the id: unique in the workspace.
    return QStringLiteral("\u0001") + id;
}

RemoteTagWriter::RemoteTagWriter(QString userId, QString workspaceId, bool personalWorkspace)
    : m_userId(std::move(userId)), m_workspaceId(std::move(workspaceId)), m_personal(personalWorkspace) {}

void RemoteTagWriter::load(db::DbConnection& c) {
    m_idsByName.clear();
    m_nameById.clear();
    auto consider = [this](const std::vector<Tag>& tags) {
        for (const Tag& tag : tags) {
            if (!m_nameById.contains(tag.id)) {
                remember(tag.id, tag.name);
            }
        }
    };
    consider(tagsOfWorkspace(c, m_workspaceId));
    if (m_personal) {
        // Tags written before workspaces existed belong to their owner's personal workspace.
        consider(c.selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE workspace_id IS NULL AND user_id = ?"),
                                   {m_userId}));
    }
    m_devices = loadKnownDeviceIds(c);
}

void RemoteTagWriter::setServerNameHeld(std::function<bool(const Tag& row)> held) {
    m_serverNameHeld = std::move(held);
}

bool RemoteTagWriter::holdsServerName(db::DbConnection& c, const QString& id) const {
    if (!m_serverNameHeld) {
        return false;
    }
    const auto written = m_writtenNames.constFind(id);
    if (written != m_writtenNames.constEnd() && *written == m_nameById.value(id)) {
        return true;
    }
    const std::optional<Tag> row = TagsDao::tagRowById(c, id);
    return row && !row->isDeleted && m_serverNameHeld(*row);
}

void RemoteTagWriter::expect(const QStringList& ids) {
    for (const QString& id : ids) {
        m_pending.insert(id);
    }
}

void RemoteTagWriter::settle(const QString& id) { m_pending.remove(id); }

QStringList RemoteTagWriter::takeFolded() { return std::exchange(m_folded, {}); }

QStringList RemoteTagWriter::takeParked() { return std::exchange(m_newlyParked, {}); }

bool RemoteTagWriter::isParked(const Tag& row) const {
    return m_parkedFrom.contains(row.id) && row.name == parkedTagName(row.id);
}

Tag RemoteTagWriter::unparked(Tag row) const {
    if (isParked(row)) {
        row.name = m_parkedFrom.value(row.id);
    }
    return row;
}

void RemoteTagWriter::remember(const QString& id, const QString& name) {
    m_nameById.insert(id, name);
    m_idsByName[tagNameKey(name)] << id;
}

void RemoteTagWriter::forget(const QString& id) {
    const auto at = m_nameById.constFind(id);
    if (at == m_nameById.constEnd()) {
        return;
    }
    auto ids = m_idsByName.find(tagNameKey(*at));
    if (ids != m_idsByName.end()) {
        ids->removeOne(id);
        if (ids->isEmpty()) {
            m_idsByName.erase(ids);
        }
    }
    m_nameById.erase(at);
}

RemoteTagWrite RemoteTagWriter::write(db::DbConnection& c, const Json& serverRecord) {
    Json record = serverRecord;
    withWorkspaceAndUser(record, m_workspaceId, m_userId);
    const QString id = requiredRecordText(record, "id");
    QString name = requiredRecordText(record, "name");
    TagsCompanion row = SyncTagMapper::toTagsCompanion(record);
    // A tag of this workspace is in the names; only another id may name a row elsewhere.
    if (!m_nameById.contains(id)) {
        const std::optional<Tag> existing =
            c.selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {id});
        if (existing) {
            const bool sameWorkspace = existing->workspaceId == m_workspaceId;
            const bool ownLegacy = m_personal && !existing->workspaceId && existing->userId == m_userId;
            if (!sameWorkspace && !ownLegacy) {
                return RemoteTagWrite::SkippedForeignRow;
            }
        }
    }
    QStringList holders = m_idsByName.value(tagNameKey(name));
    holders.removeAll(id);
    QStringList folded;
    QStringList parked;
    if (!holders.isEmpty() && row.isDeleted.valueOr(false)) {
        // A tombstone keeps no name from a tag here: pairings are never handed to a deleted tag.
        name = parkedTagName(id);
        row.name = name;
        holders.clear();
    }
    for (const QString& holder : std::as_const(holders)) {
        if (m_pending.contains(holder)) {
            parked << holder;
        } else if (m_nameById.value(holder) == name || !holdsServerName(c, holder)) {
            folded << holder;
        }
        // Otherwise another server tag whose name only compares equal: it stays as it is.
    }
    const bool tombstone = row.isDeleted.valueOr(false);
    if (parked.isEmpty() && folded.isEmpty() && !tombstone) {
        // One statement, all or nothing by itself: no savepoint, whose journal costs a write of every
        // page the tag touches.
        c.upsert(sanitizeRemoteTagFks(row, m_devices));
    } else {
        c.transaction([&](db::DbConnection& tx) {
            for (const QString& holder : std::as_const(parked)) {
                TagsDao::setTagNameOnly(tx, holder, parkedTagName(holder));
            }
            for (const QString& holder : std::as_const(folded)) {
                TagsDao::foldTagInto(tx, holder, id);
            }
            tx.upsert(sanitizeRemoteTagFks(row, m_devices));
            if (tombstone) {
                // A deleted tag is carried by no entry.
                TagsDao::dropPairingsOfTags(tx, {id});
            }
        });
    }
    for (const QString& holder : std::as_const(parked)) {
        if (!m_parkedFrom.contains(holder)) {
            m_parkedFrom.insert(holder, m_nameById.value(holder));
        }
        forget(holder);
        remember(holder, parkedTagName(holder));
        m_newlyParked << holder;
    }
    // The folded tags are gone; the written one now holds the name in the workspace.
    for (const QString& holder : std::as_const(folded)) {
        forget(holder);
        m_folded << holder;
    }
    forget(id);
    remember(id, name);
    m_writtenNames.insert(id, name);
    m_parkedFrom.remove(id);
    m_pending.remove(id);
    return RemoteTagWrite::Written;
}

RemoteTagWrite upsertRemoteTagResolvingNameCollision(db::DbConnection& c, const QString& userId,
                                                    const QString& workspaceId, const Json& serverRecord,
                                                    bool personalWorkspace) {
    // The record's text id and name are checked before anything is read.
    (void)requiredRecordText(serverRecord, "id");
    (void)requiredRecordText(serverRecord, "name");
    RemoteTagWriter writer(userId, workspaceId, personalWorkspace);
    writer.load(c);
    return writer.write(c, serverRecord);
}

QCoro::Task<RemoteTagWrite> upsertRemoteTagResolvingNameCollision(AppDatabase& database, QString userId,
                                                                  QString workspaceId, Json serverRecord,
                                                                  bool personalWorkspace) {
    auto work = [=](db::DbConnection& c) {
        return upsertRemoteTagResolvingNameCollision(c, userId, workspaceId, serverRecord, personalWorkspace);
    };
    co_return co_await database.run(std::move(work));
}

namespace {

QString recordId(const Json& record) { return coerceString(record.value("id", Json())); }

// The workspace's tags on the server by id.
QCoro::Task<QHash<QString, Json>> serverTagsById(std::shared_ptr<MobileTagRemoteSource> remote, QString workspaceId) {
    RemoteSyncPage<> page = co_await remote->fetchAllWithMeta(workspaceId);
    QHash<QString, Json> byId;
    for (Json& record : page.records) {
        const QString id = recordId(record);
        byId.insert(id, std::move(record));
    }
    co_return byId;
}

// Why the server did not take a live tag record the push sent, judged by its record there after
// the push (none when it lacks the id).
enum class TagRefusal {
    None,
    // The server keeps its own name for the tag, which folds like the one sent.
    NameFoldsAlike,
    // The name sent is held there by another tag (or the tag is new there): a hand-over the push
    // could not make.
    NameHeldElsewhere,
};

TagRefusal refusalOf(const Json& sent, const Json* onServer) {
    if (sync_record::deleted(sent)) {
        return TagRefusal::None;
    }
    const QString name = coerceString(sent.value("name", Json()));
    if (onServer == nullptr || sync_record::deleted(*onServer)) {
        return TagRefusal::NameHeldElsewhere;
    }
    const QString there = coerceString(onServer->value("name", Json()));
    if (there == name) {
        return TagRefusal::None;
    }
    return tagNameKey(there) == tagNameKey(name) ? TagRefusal::NameFoldsAlike : TagRefusal::NameHeldElsewhere;
}

// A record the server refused, and the server's record of its tag.
struct RefusedTagName {
    Json sent;
    Json onServer;
};

// Each refused tag whose row here is still as it was sent takes the server's record of it (its name
// there, its version and time, so that it is no local change any more); the tag stays on its entries.
// A row changed since keeps its change, which the next pass sends. Names swapped here between such
// tags go back in one transaction: each steps aside under a placeholder before any takes its name.
QCoro::Task<> takeRefusedNamesBack(AppDatabase& database, std::vector<RefusedTagName> refused, QString workspaceId,
                                   QString userId) {
    auto work = [refused = std::move(refused), workspaceId, userId](db::DbConnection& c) {
        int taken = 0;
        c.transaction([&](db::DbConnection& tx) {
            std::vector<const Json*> records;
            for (const RefusedTagName& r : refused) {
                const QString id = recordId(r.sent);
                const std::optional<Tag> row = TagsDao::tagRowById(tx, id);
                if (!row || row->workspaceId != workspaceId) {
                    continue;
                }
                Json asNow = TagToRemote::toRemoteMap(*row);
                if (withWorkspaceAndUser(asNow, workspaceId, userId) != r.sent) {
                    continue;
                }
                TagsDao::setTagNameOnly(tx, id, parkedTagName(id));
                records.push_back(&r.onServer);
            }
            const QSet<QString> devices = loadKnownDeviceIds(tx);
            for (const Json* onServer : records) {
                Json record = *onServer;
                withWorkspaceAndUser(record, workspaceId, userId);
                tx.upsert(sanitizeRemoteTagFks(SyncTagMapper::toTagsCompanion(record), devices));
                ++taken;
            }
        });
        return taken;
    };
    const int taken = co_await database.run(std::move(work));
    if (taken > 0) {
        AppLogger::log(QStringLiteral("Tags: %1 rename(s) refused by the server, whose names there fold like them; "
                                      "the tags take their server names back")
                           .arg(taken),
                       QStringLiteral("Sync"));
    }
}

// The slice's live tags that hold another name on the server, under their placeholder names and
// one version below their own: the names they hold there are free for the next send, and should the
// push stop before the real names follow, the row here still wins over the server's record at the
// next pass and is sent again. A tag the server lacks holds no name there and is left out.
std::vector<Json> parkedSlice(const std::vector<Json>& slice, const QHash<QString, Json>& onServer) {
    std::vector<Json> parked;
    for (const Json& record : slice) {
        const auto there = onServer.constFind(recordId(record));
        if (sync_record::deleted(record) || there == onServer.cend() || sync_record::deleted(*there) ||
            tagNameKey(coerceString(there->value("name", Json()))) == tagNameKey(coerceString(record.value("name", Json())))) {
            continue;
        }
        Json copy = record;
        copy["name"] = toJson(parkedTagName(recordId(record)));
        copy["version"] = std::max<std::int64_t>(0, sync_record::version(record) - 1);
        parked.push_back(std::move(copy));
    }
    return parked;
}

// What a tag push sends: the given records first, then the rows.
struct TagPushSource {
    std::vector<Json> records;
    std::vector<Tag> rows;
    size_t size() const { return records.size() + rows.size(); }
};

// The push's slice from start, made into records with the workspace and the user in the pool. The
// source stays as it is, so that a slice the server answered short can be made again.
QCoro::Task<std::vector<Json>> tagSliceAt(std::shared_ptr<const TagPushSource> source, size_t start,
                                          QString workspaceId, QString userId) {
    auto make = [source = std::move(source), start, workspaceId = std::move(workspaceId),
                 userId = std::move(userId)]() {
        const size_t end = std::min(source->size(), start + remote::kBatchSize);
        auto slice = std::make_shared<std::vector<Json>>();
        slice->reserve(end - start);
        for (size_t i = start; i < end; ++i) {
            const size_t given = source->records.size();
            Json record = i < given ? source->records[i] : TagToRemote::toRemoteMap(source->rows[i - given]);
            withWorkspaceAndUser(record, workspaceId, userId);
            slice->push_back(std::move(record));
        }
        return slice;
    };
    co_return std::move(*co_await runInPool(std::move(make)));
}

// Once the server has taken a push, each tag sent holds what the server holds: its version is marked
// acknowledged, only while the row is still as sent (a change made here meanwhile stays a change).
QCoro::Task<> markTagsAcknowledged(AppDatabase& database, std::shared_ptr<const TagPushSource> source) {
    auto job = [source = std::move(source)](db::DbConnection& c) {
        const QString sql =
            QStringLiteral("UPDATE tags SET synced_version = version WHERE id = ? AND version = ? "
                           "AND name = ? AND is_deleted = ?");
        const QSet<QString> touched{QStringLiteral("tags")};
        c.transaction([&](db::DbConnection& tx) {
            for (const Json& record : source->records) {
                tx.executeUpdate(sql,
                                 {recordId(record), static_cast<qint64>(sync_record::version(record)),
                                  coerceString(record.value("name", Json())), sync_record::deleted(record)},
                                 touched);
            }
            for (const Tag& row : source->rows) {
                tx.executeUpdate(sql, {row.id, row.version, row.name, row.isDeleted}, touched);
            }
        });
    };
    co_await database.run(std::move(job));
}

} // namespace

QCoro::Task<> pushTagsInSlices(AppDatabase& database, std::shared_ptr<MobileTagRemoteSource> remote,
                               std::vector<Json> records, std::vector<Tag> rows, QString workspaceId, QString userId) {
    // The server drops a tag whose name another of its tags holds (tags are unique by workspace and
    // name) and counts only what it wrote. A name this push takes from a tag that gives it up in the
    // same push (a rename into a freed name, a swap, a shift) is dropped when the taker comes first:
    // such a slice goes again after its tags stepped aside under placeholder names, and a slice still
    // short then goes once more after the others freed their names. A name still refused then is
    // held by a tag this device has not seen yet: the tags that stepped aside get the server's
    // records back (the next pass folds the tag here into that holder) and the push fails rather
    // than count as sent. A rename the server refuses although the tag's name there folds like the
    // new one (another of its tags holds a name that folds alike, and both keep theirs) has no name
    // to hand over and never will: the tag here takes its name there back (takeRefusedNamesBack),
    // which folds like the one given, and the push goes on as sent.
    // The records and rows stay as given; each slice is made from them in the pool (a slice sent
    // again is made again), and they are freed there at the end: the UI thread never holds the
    // work of a slice's records, which a sanitizer build on a loaded machine stretched to a second.
    auto source = std::make_shared<TagPushSource>(TagPushSource{std::move(records), std::move(rows)});
    const size_t total = source->size();
    std::optional<QHash<QString, Json>> before;
    std::vector<size_t> shortSlices;
    for (size_t start = 0; start < total; start += remote::kBatchSize) {
        const auto sent = static_cast<std::int64_t>(std::min(total - start, remote::kBatchSize));
        std::vector<Json> slice = co_await tagSliceAt(source, start, workspaceId, userId);
        if (co_await remote->upsertBatch(std::move(slice), workspaceId) >= sent) {
            continue;
        }
        if (!before) {
            before = co_await serverTagsById(remote, workspaceId);
        }
        slice = co_await tagSliceAt(source, start, workspaceId, userId);
        co_await remote->upsertBatch(parkedSlice(slice, *before), workspaceId);
        if (co_await remote->upsertBatch(std::move(slice), workspaceId) < sent) {
            shortSlices.push_back(start);
        }
    }
    bool refused = false;
    for (const size_t start : shortSlices) {
        const auto sent = static_cast<std::int64_t>(std::min(total - start, remote::kBatchSize));
        std::vector<Json> slice = co_await tagSliceAt(source, start, workspaceId, userId);
        refused = co_await remote->upsertBatch(std::move(slice), workspaceId) < sent || refused;
    }
    if (!refused) {
        co_await markTagsAcknowledged(database, source);
        auto release = [dropped = std::move(source)]() mutable { dropped.reset(); };
        co_await runInPool(std::move(release));
        co_return;
    }
    const QHash<QString, Json> after = co_await serverTagsById(remote, workspaceId);
    std::vector<Json> restore;
    std::vector<RefusedTagName> takeBack;
    bool unsettled = false;
    for (const size_t start : shortSlices) {
        std::vector<Json> slice = co_await tagSliceAt(source, start, workspaceId, userId);
        for (Json& record : slice) {
            const QString id = recordId(record);
            const auto now = after.constFind(id);
            const auto was = before->constFind(id);
            if (now != after.cend() && was != before->cend() &&
                coerceString(now->value("name", Json())) == parkedTagName(id)) {
                restore.push_back(*was);
            }
            switch (refusalOf(record, now == after.cend() ? nullptr : &*now)) {
            case TagRefusal::None: break;
            case TagRefusal::NameFoldsAlike: takeBack.push_back(RefusedTagName{std::move(record), *now}); break;
            case TagRefusal::NameHeldElsewhere: unsettled = true; break;
            }
        }
    }
    if (!takeBack.empty()) {
        co_await takeRefusedNamesBack(database, std::move(takeBack), workspaceId, userId);
    }
    if (!unsettled) {
        co_await markTagsAcknowledged(database, source);
        co_return;
    }
    co_await remote->upsertBatch(std::move(restore), workspaceId);
    throw std::runtime_error("The server holds tag names this device gave its tags on tags this device has not seen");
}

std::shared_ptr<const QHash<QString, QString>> serverTagNameKeys(const std::vector<Json>& records) {
    auto keys = std::make_shared<QHash<QString, QString>>();
    keys->reserve(static_cast<qsizetype>(records.size()));
    for (const Json& record : records) {
        const auto id = record.find("id");
        if (id == record.end() || !id->is_string()) {
            continue;
        }
        const auto name = record.find("name");
        const bool named = !sync_record::deleted(record) && name != record.end() && name->is_string();
        keys->insert(toQString(id->get_ref<const std::string&>()),
                     named ? tagNameKey(toQString(name->get_ref<const std::string&>())) : QString());
    }
    return keys;
}

QCoro::Task<std::shared_ptr<const QHash<QString, QString>>> serverTagNameKeysWhereNamesMeet(
    AppDatabase& database, std::shared_ptr<MobileTagRemoteSource> remote, QString workspaceId,
    QHash<QString, QString> recordKeys) {
    if (recordKeys.isEmpty()) {
        co_return std::shared_ptr<const QHash<QString, QString>>();
    }
    auto meet = [workspaceId, recordKeys = std::move(recordKeys)](db::DbConnection& c) {
        QSet<QString> keys;
        for (const QString& key : recordKeys) {
            keys.insert(key);
        }
        const std::vector<Tag> holders = TagsDao::liveTagsOfWorkspaceByKeys(c, workspaceId, QStringList(keys.begin(), keys.end()));
        return std::any_of(holders.begin(), holders.end(),
                           [&recordKeys](const Tag& tag) { return !recordKeys.contains(tag.id); });
    };
    if (!co_await database.run(std::move(meet))) {
        co_return std::shared_ptr<const QHash<QString, QString>>();
    }
    RemoteSyncPage<> page = co_await remote->fetchAllWithMeta(workspaceId);
    auto index = [records = std::move(page.records)] { return serverTagNameKeys(records); };
    co_return co_await runInPool(std::move(index));
}

namespace {

// The folds that make one tag of each name that tags made here share: (from, to) pairs over the
// workspace's live tags of those names, as read.
std::vector<std::pair<Tag, Tag>> sameNameFolds(const std::vector<Tag>& sharing, const QHash<QString, QString>& serverKeys) {
    QHash<QString, std::vector<const Tag*>> byKey;
    QStringList order;
    for (const Tag& tag : sharing) {
        const QString key = tagNameKey(tag.name);
        if (!byKey.contains(key)) {
            order << key;
        }
        byKey[key].push_back(&tag);
    }
    std::vector<std::pair<Tag, Tag>> folds;
    for (const QString& key : std::as_const(order)) {
        const std::vector<const Tag*>& tags = byKey.value(key);
        // The rows come oldest first: the first the server holds under this name, else the first the
        // server holds at all, else the oldest made here.
        const Tag* survivor = nullptr;
        for (const Tag* tag : tags) {
            if (serverKeys.value(tag->id) == key) {
                survivor = tag;
                break;
            }
        }
        for (const Tag* tag : tags) {
            if (!survivor && serverKeys.contains(tag->id)) {
                survivor = tag;
            }
        }
        if (!survivor) {
            survivor = tags.front();
        }
        for (const Tag* tag : tags) {
            if (tag != survivor && !serverKeys.contains(tag->id)) {
                folds.emplace_back(*tag, *survivor);
            }
        }
    }
    return folds;
}

} // namespace

QCoro::Task<QSet<QString>> foldSameNamedTagsMadeHere(AppDatabase& database,
                                                     std::shared_ptr<MobileTagRemoteSource> remote,
                                                     const std::vector<Tag>* pushedRows, QString workspaceId,
                                                     std::shared_ptr<const QHash<QString, QString>> serverNameKeys) {
    QStringList keys;
    {
        QSet<QString> seen;
        // Read before the first wait: the caller's rows are not copied.
        for (const Tag& tag : *pushedRows) {
            const QString key = tagNameKey(tag.name);
            if (!tag.isDeleted && !seen.contains(key)) {
                seen.insert(key);
                keys << key;
            }
        }
    }
    if (keys.isEmpty()) {
        co_return {};
    }
    // The workspace's live tags of the pushed names; only names two of them share matter.
    auto read = [workspaceId, keys](db::DbConnection& c) {
        std::vector<Tag> rows = TagsDao::liveTagsOfWorkspaceByKeys(c, workspaceId, keys);
        QHash<QString, int> count;
        for (const Tag& tag : rows) {
            ++count[tagNameKey(tag.name)];
        }
        std::erase_if(rows, [&count](const Tag& tag) { return count.value(tagNameKey(tag.name)) < 2; });
        return rows;
    };
    const std::vector<Tag> sharing = co_await database.run(std::move(read));
    if (sharing.empty()) {
        co_return {};
    }
    if (!serverNameKeys) {
        RemoteSyncPage<> page = co_await remote->fetchAllWithMeta(workspaceId);
        auto index = [records = std::move(page.records)] { return serverTagNameKeys(records); };
        serverNameKeys = co_await runInPool(std::move(index));
    }
    std::vector<std::pair<Tag, Tag>> folds = sameNameFolds(sharing, *serverNameKeys);
    if (folds.empty()) {
        co_return {};
    }
    auto fold = [folds = std::move(folds)](db::DbConnection& c) {
        QSet<QString> gone;
        c.transaction([&](db::DbConnection& tx) {
            for (const auto& [from, to] : folds) {
                const std::optional<Tag> fromNow = TagsDao::tagRowById(tx, from.id);
                const std::optional<Tag> toNow = TagsDao::tagRowById(tx, to.id);
                // Edited, deleted or moved since: it stays, and the push sends it as it is.
                if (!fromNow || !toNow || !(*fromNow == from) || !(*toNow == to) || gone.contains(to.id)) {
                    continue;
                }
                TagsDao::foldTagInto(tx, from.id, to.id);
                gone.insert(from.id);
            }
        });
        return gone;
    };
    const QSet<QString> gone = co_await database.run(std::move(fold));
    if (!gone.isEmpty()) {
        AppLogger::log(QStringLiteral("Tags: %1 tag(s) made here folded into a tag of the same name before the push")
                           .arg(gone.size()),
                       QStringLiteral("Sync"));
    }
    co_return gone;
}

QCoro::Task<> rebindLinkTagsToWorkspace(TagsDao& tagsDao, QString sourceLinkId, QString targetLinkId,
                                        QString targetWorkspaceId, QString userId, std::shared_ptr<Clock> clock) {
    const QDateTime now = clock->now().toUTC();
    auto work = [=](db::DbConnection& c) {
        c.transaction([&](db::DbConnection& tx) {
            const std::vector<Tag> sourceTags = tx.selectRows<Tag>(
                QStringLiteral("SELECT tags.* FROM tags INNER JOIN link_tags ON link_tags.tag_id = tags.id "
                               "WHERE link_tags.link_id = ?"),
                {sourceLinkId});
            // The target's tags indexed once, the first of each name as the workspace lists them: a
            // search of the whole list for each tag of the entry cost the entry's tags times the
            // workspace's, minutes for an entry with ten thousand tags. Two server tags there may have
            // names that only compare equal: the one of the very name is the entry's tag.
            const std::vector<Tag> targetTags = tagsOfWorkspace(tx, targetWorkspaceId);
            TagNameIndex target;
            target.reserve(static_cast<qsizetype>(targetTags.size()));
            for (const Tag& tag : targetTags) {
                target.add(tag.name, tag.id);
            }
            QStringList names;
            for (const Tag& tag : sourceTags) {
                if (!tag.isDeleted) {
                    names << tag.name;
                }
            }
            const auto make = [&](const QString& name) {
                TagsCompanion created;
                created.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                created.userId = userId;
                created.workspaceId = std::optional<QString>(targetWorkspaceId);
                created.name = name;
                created.createdAt = now;
                // Made here: a change the next pass sends.
                created.updatedAt = std::optional<QDateTime>(now);
                created.createdByDeviceId = std::optional<QString>();
                TagsDao::insertTag(tx, created);
                return created.id.value();
            };
            const QStringList collected = resolveNamesThroughIndex(target, names, make);
            if (sourceLinkId == targetLinkId || !collected.isEmpty()) {
                TagsDao::setTagsForLink(tx, targetLinkId, collected);
            }
        });
    };
    co_await tagsDao.database().run(std::move(work));
}

QCoro::Task<> TagSyncRebinder::rebindLinkTagsToWorkspace(QString sourceLinkId, QString targetLinkId,
                                                         QString targetWorkspaceId, QString userId) {
    co_await qn::rebindLinkTagsToWorkspace(m_tagsDao, std::move(sourceLinkId), std::move(targetLinkId),
                                           std::move(targetWorkspaceId), std::move(userId), m_clock);
}

void repointLinkTagsForDedup(db::DbConnection& c, const QString& fromLinkId, const QString& toLinkId) {
    if (fromLinkId == toLinkId) {
        return;
    }
    c.transaction([&](db::DbConnection& tx) {
        tx.executeUpdate(QStringLiteral("INSERT OR IGNORE INTO link_tags (link_id, tag_id) "
                                        "SELECT ?, tag_id FROM link_tags WHERE link_id = ?"),
                         {toLinkId, fromLinkId}, {kLinkTags});
        tx.executeUpdate(QStringLiteral("DELETE FROM link_tags WHERE link_id = ?"), {fromLinkId}, {kLinkTags});
    });
}

QCoro::Task<> repointLinkTagsForDedup(AppDatabase& database, QString fromLinkId, QString toLinkId) {
    if (fromLinkId == toLinkId) {
        co_return;
    }
    auto work = [fromLinkId, toLinkId](db::DbConnection& c) { repointLinkTagsForDedup(c, fromLinkId, toLinkId); };
    co_await database.run(std::move(work));
}

} // namespace qn
