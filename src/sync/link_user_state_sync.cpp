#include "sync/link_user_state_sync.h"

#include "core/utils/json_coercion.h"
#include "database/daos/dao_support.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "sync/sync_pass_support.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/remote_source_support.h"
#include "database/daos/links_dao.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kLinks = QStringLiteral("links");
const QString kLinkLocaleTexts = QStringLiteral("link_locale_texts");
// Read states pulled for the rows of one workspace; prepared once, run for every changed row.
const QString kWriteReadState =
    QStringLiteral("UPDATE links SET is_read = ?, read_at = ? WHERE id = ? AND workspace_id = ?");

const Json* linkUserStateSyncAt(const Json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// A key that must be a text when present: none when absent or null; another type throws.
std::optional<QString> optionalTextKey(const Json& record, const char* key) {
    const Json* value = linkUserStateSyncAt(record, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    }
    return toQString(value->get_ref<const std::string&>());
}

// The text form of a locale-text field: numbers and booleans as their text, absent or null empty.
QString localeKeyText(const Json& record, const char* key) { return coerceString(linkUserStateSyncAt(record, key)); }

// Writes is_read and read_at of one link row; the row must lie in the workspace when one is given.
void writeReadState(db::DbConnection& c, const LinksCompanion& state, const QString& linkId,
                    const std::optional<QString>& workspaceId) {
    LinksCompanion values;
    values.isRead = state.isRead;
    values.readAt = state.readAt;
    if (workspaceId) {
        c.update(values, QStringLiteral("id = ? AND workspace_id = ?"), {linkId, *workspaceId});
    } else {
        c.update(values, QStringLiteral("id = ?"), {linkId});
    }
}

} // namespace

bool applyPersonalReadStateFromLinkJson(db::DbConnection& c, const QString& userId, const Json& record) {
    const std::optional<QString> id = optionalTextKey(record, "id");
    if (!id) {
        return false;
    }
    const LinksCompanion merged = mergePersonalReadStateFromLinkJson(LinksCompanion{}, record, userId);
    if (!merged.isRead.present()) {
        return false;
    }
    // A toggle made here and not yet acknowledged stays: the read-state exchange settles it against
    // the server's state by the toggles' own times, which a link record does not carry.
    if (!LinksDao::readTogglesByIds(c, {*id}).isEmpty()) {
        return false;
    }
    writeReadState(c, merged, *id, std::nullopt);
    return true;
}

QCoro::Task<> applyPersonalReadStateFromLinkJson(AppDatabase& database, QString userId, Json record) {
    auto job = [userId, record](db::DbConnection& c) { applyPersonalReadStateFromLinkJson(c, userId, record); };
    co_await database.run(std::move(job));
}

void upsertLinkLocaleTexts(db::DbConnection& c, const std::vector<Json>& records) {
    std::vector<LinkLocaleTextsCompanion> rows;
    for (const Json& record : records) {
        const QString linkId = localeKeyText(record, "link_id");
        const QString locale = localeKeyText(record, "locale");
        const QString bodyHash = localeKeyText(record, "body_hash");
        if (linkId.isEmpty() || locale.isEmpty() || bodyHash.isEmpty()) {
            continue;
        }
        LinkLocaleTextsCompanion row;
        row.linkId = linkId;
        row.locale = locale;
        row.bodyHash = bodyHash;
        row.title = coerceStringOrNull(linkUserStateSyncAt(record, "title"));
        row.contentSummary = coerceStringOrNull(linkUserStateSyncAt(record, "content_summary"));
        row.description = coerceStringOrNull(linkUserStateSyncAt(record, "description"));
        row.sourceLanguage = coerceStringOrNull(linkUserStateSyncAt(record, "source_language"));
        rows.push_back(std::move(row));
    }
    if (rows.empty()) {
        return;
    }
    c.transaction([&rows](db::DbConnection& tx) {
        for (const LinkLocaleTextsCompanion& row : rows) {
            tx.upsert(row);
        }
    });
}

QCoro::Task<> upsertLinkLocaleTexts(AppDatabase& database, std::vector<Json> records) {
    if (records.empty()) {
        co_return;
    }
    auto job = [records = std::move(records)](db::DbConnection& c) { upsertLinkLocaleTexts(c, records); };
    co_await database.run(std::move(job));
}

void clearTeamLinkLocaleTexts(db::DbConnection& c, const QStringList& linkIds) {
    daos::forEachSlice(linkIds, 400, [&c](const QStringList& slice) {
        c.executeUpdate(QStringLiteral("DELETE FROM link_locale_texts WHERE link_id IN (%1)")
                            .arg(daos::placeholders(slice.size())),
                        daos::toArgs(slice), {kLinkLocaleTexts});
    });
}

QCoro::Task<> clearTeamLinkLocaleTexts(AppDatabase& database, QStringList linkIds) {
    if (linkIds.isEmpty()) {
        co_return;
    }
    auto job = [linkIds = std::move(linkIds)](db::DbConnection& c) { clearTeamLinkLocaleTexts(c, linkIds); };
    co_await database.run(std::move(job));
}

std::optional<QString> translatedListTitle(const std::optional<QString>& linkBodyHash, const QString& listTextMode,
                                           const std::optional<QString>& localeBodyHash,
                                           const std::optional<QString>& localeText) {
    if (listTextMode != QStringLiteral("translated") || !linkBodyHash || linkBodyHash->isEmpty() ||
        linkBodyHash != localeBodyHash || !localeText) {
        return std::nullopt;
    }
    const QString text = localeText->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

LinkUserStateSync::UnsyncedReading LinkUserStateSync::readUnsynced(db::DbConnection& c, const QString& workspaceId,
                                                                    const std::optional<QDateTime>& cursor,
                                                                    const std::optional<QDateTime>& lastSync) {
    UnsyncedReading out;
    c.forEachRow(QStringLiteral("SELECT id, updated_at, synced_at FROM links WHERE workspace_id = ?"), {workspaceId},
                 [&](sqlite3_stmt* stmt) {
                     QString id = db::cellValue(stmt, 0).toString();
                     const QDateTime updatedAt = db::dateTimeFromStored(db::cellValue(stmt, 1).toLongLong());
                     const db::SqlValue synced = db::cellValue(stmt, 2);
                     const std::optional<QDateTime> syncedAt =
                         synced.isNull() ? std::nullopt
                                         : std::optional<QDateTime>(db::dateTimeFromStored(synced.toLongLong()));
                     // A differential pass counts edits after its cursor, a full pass edits after the
                     // row's last push and, as a differential pass would, after the last completed
                     // sync: a link's record can have gone up since without its read state (a team
                     // link's record does not carry it, and the state's own request may have failed).
                     const bool sinceLastSync = cursor ? updatedAt > *cursor : lastSync && updatedAt > *lastSync;
                     if (!syncedAt || sinceLastSync || (!cursor && updatedAt > *syncedAt)) {
                         out.unsynced.insert(id, updatedAt);
                     }
                     out.rows.insert(std::move(id), RowAsRead{updatedAt, syncedAt});
                 });
    return out;
}

void LinkUserStateSync::noteWritten(RowsAsRead& rows, const LinksCompanion& written) {
    if (!written.id.present()) {
        return;
    }
    // As the table holds them (whole seconds), for the comparison with what is read back.
    auto stored = [](const QDateTime& t) { return db::dateTimeFromStored(db::dateTimeToStored(t)); };
    RowAsRead& row = rows[written.id.value()];
    if (written.updatedAt.present()) {
        row.updatedAt = stored(written.updatedAt.value());
    }
    if (written.syncedAt.present()) {
        const std::optional<QDateTime>& synced = written.syncedAt.value();
        row.syncedAt = synced ? std::optional<QDateTime>(stored(*synced)) : std::nullopt;
    }
}

void LinkUserStateSync::noteStamped(RowsAsRead& rows, const QStringList& ids, const QDateTime& syncedAt) {
    for (const QString& id : ids) {
        if (auto it = rows.find(id); it != rows.end()) {
            it->syncedAt = db::dateTimeFromStored(db::dateTimeToStored(syncedAt));
        }
    }
}

LinkUserStateSync::LinkUserStateSync(std::shared_ptr<MobileLinkUserStateRemoteSource> remote, AppDatabase& database)
    : m_remote(std::move(remote)), m_db(database) {}

QCoro::Task<SyncResult> LinkUserStateSync::syncFull(QString workspaceId, Options options) {
    co_return co_await syncSince(std::move(workspaceId), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
                                 std::move(options));
}

QCoro::Task<SyncResult> LinkUserStateSync::syncSince(QString workspaceId, QDateTime since, Options options) {
    std::vector<Json> records;
    std::optional<QDateTime> serverTime;
    if (options.prefetchedRemoteRecords) {
        records = std::move(*options.prefetchedRemoteRecords);
        serverTime = options.prefetchedServerTime;
    } else {
        RemoteSyncPage<> page = co_await m_remote->fetchChangesSinceWithMeta(since, workspaceId);
        records = std::move(page.records);
        serverTime = page.serverTime;
        // The delta's records were checked with the page.
        records = sync_pass::withUsableRemoteTimes(std::move(records), serverTime, QStringLiteral("LinkUserStateSync"));
    }

    SyncResult result;
    result.maxRemoteUpdatedAt = maxRemoteUpdatedAtFromMaps(records);
    result.prefetchedServerTime = serverTime;

    struct Exchange {
        int pulled = 0;
        // The toggles made here that still stand, as state records, and each one as it was read.
        std::vector<Json> push;
        QHash<QString, LinksDao::ReadToggle> sent;
    };
    // One job, so no toggle made meanwhile slips between the decision and the write: the pulled
    // states are weighed against the toggles made here, the rows take what stands, and what goes
    // back is gathered from the same reading.
    auto exchange = [&records, workspaceId](db::DbConnection& c) -> Exchange {
        Exchange out;
        const QHash<QString, LinksDao::ReadToggle> toggles = LinksDao::readTogglesInWorkspace(c, workspaceId);
        // The state each link ends with: the records are taken in order, a later one for the same
        // link over an earlier one.
        struct Taken {
            bool isRead = false;
            std::optional<qint64> readAt;
        };
        QHash<QString, Taken> taken;
        taken.reserve(static_cast<qsizetype>(records.size()));
        // Toggles made here that a later toggle made elsewhere replaces.
        QSet<QString> overtaken;
        for (const Json& record : records) {
            const std::optional<QString> linkId = optionalTextKey(record, "link_id");
            if (!linkId) {
                continue;
            }
            ++out.pulled;
            // A toggle made here and not yet acknowledged stays unless the server's state was
            // toggled later: both times were written by the devices that made the toggles. A
            // server state without a usable time never wins over one.
            if (const auto toggle = toggles.constFind(*linkId); toggle != toggles.constEnd()) {
                const std::optional<QDateTime> remoteAt = coerceDateTimeOrNull(linkUserStateSyncAt(record, "updated_at"));
                if (!remoteAt || db::dateTimeToStored(*remoteAt) <= db::dateTimeToStored(toggle->toggledAt)) {
                    continue;
                }
                overtaken.insert(*linkId);
            }
            const LinkUserStateMapper::ReadState state = LinkUserStateMapper::toReadState(record);
            taken.insert(*linkId, Taken{state.isRead, state.readAt ? std::optional<qint64>(db::dateTimeToStored(*state.readAt))
                                                                   : std::nullopt});
        }
        // A toggle that stands shows in its row too, whatever a link record wrote there meanwhile.
        for (auto it = toggles.constBegin(); it != toggles.constEnd(); ++it) {
            if (!overtaken.contains(it.key())) {
                const std::optional<qint64> readAt =
                    it->isRead ? std::optional<qint64>(db::dateTimeToStored(it->toggledAt)) : std::nullopt;
                taken.insert(it.key(), Taken{it->isRead, readAt});
            }
        }
        // Only the rows of the workspace whose stored state differs are written (a full pass brings
        // the state of every link), all through one statement.
        std::vector<std::pair<QString, const Taken*>> changes;
        c.forEachRow(QStringLiteral("SELECT id, is_read, read_at, version FROM links WHERE workspace_id = ?"),
                     {workspaceId}, [&](sqlite3_stmt* stmt) {
                         QString id = db::cellValue(stmt, 0).toString();
                         const db::SqlValue storedReadAt = db::cellValue(stmt, 2);
                         const bool isRead = db::cellValue(stmt, 1).toLongLong() != 0;
                         const std::optional<qint64> readAt =
                             storedReadAt.isNull() ? std::nullopt : std::optional<qint64>(storedReadAt.toLongLong());
                         if (const auto it = taken.constFind(id); it != taken.constEnd()) {
                             if (isRead != it->isRead || readAt != it->readAt) {
                                 changes.emplace_back(id, &*it);
                             }
                         }
                         const auto toggle = toggles.constFind(id);
                         if (toggle == toggles.constEnd() || overtaken.contains(id)) {
                             return;
                         }
                         const std::optional<QDateTime> toggledReadAt =
                             toggle->isRead ? std::optional<QDateTime>(toggle->toggledAt) : std::nullopt;
                         out.push.push_back(LinkEntryReadStateToRemote::toLinkUserStateRemoteMap(
                             id, toggle->isRead, toggledReadAt, toggle->toggledAt, db::cellValue(stmt, 3).toLongLong()));
                         out.sent.insert(id, *toggle);
                     });
        if (!changes.empty() || !overtaken.isEmpty()) {
            c.transaction([&](db::DbConnection& tx) {
                // Every row runs the same cached statement; the table is reported once for them all.
                bool changed = false;
                for (const auto& [id, state] : changes) {
                    tx.execute(kWriteReadState, {state->isRead, state->readAt ? db::SqlValue(*state->readAt) : db::SqlValue(),
                                                 id, workspaceId});
                    changed = changed || tx.changes() > 0;
                }
                if (changed) {
                    tx.markChanged(kLinks);
                }
                for (const QString& id : overtaken) {
                    LinksDao::dropReadToggleIfSame(tx, id, toggles.value(id));
                }
            });
        }
        return out;
    };
    Exchange exchanged = co_await m_db.run(std::move(exchange));
    result.pulled = exchanged.pulled;
    // The toggles go in requests of 500; just before each, they are read again: one toggled anew or
    // moved out of the workspace since is not sent as it was, and goes with the next pass. Once the
    // server has a request, its toggles are acknowledged, each only while it is still the one sent.
    std::vector<std::vector<Json>> requests = remote::slices(std::move(exchanged.push));
    for (std::vector<Json>& slice : requests) {
        auto read = [workspaceId](db::DbConnection& c) { return LinksDao::readTogglesInWorkspace(c, workspaceId); };
        const QHash<QString, LinksDao::ReadToggle> now = co_await m_db.run(std::move(read));
        std::vector<Json> sending;
        sending.reserve(slice.size());
        QHash<QString, LinksDao::ReadToggle> sent;
        for (Json& state : slice) {
            const QString id = coerceString(state.value("link_id", Json()));
            const auto toggle = now.constFind(id);
            if (toggle == now.constEnd() || !(*toggle == exchanged.sent.value(id))) {
                continue;
            }
            sent.insert(id, *toggle);
            sending.push_back(std::move(state));
        }
        if (sending.empty()) {
            continue;
        }
        result.pushed += static_cast<int>(co_await m_remote->upsertBatch(std::move(sending), workspaceId));
        auto acknowledge = [sent](db::DbConnection& c) {
            c.transaction([&sent](db::DbConnection& tx) {
                for (auto it = sent.constBegin(); it != sent.constEnd(); ++it) {
                    LinksDao::dropReadToggleIfSame(tx, it.key(), it.value());
                }
            });
        };
        co_await m_db.run(std::move(acknowledge));
    }
    co_return result;
}

} // namespace qn
