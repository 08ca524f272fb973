#pragma once

// Per-link data that travels beside the link records: each user's read state (in a team workspace
// every member has one of their own) and the translated texts of a link per locale.

#include "core/utils/json.h"
#include "database/app_database.h"
#include "sync/sync_result.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace qn {

class MobileLinkUserStateRemoteSource;

// Takes the read state out of a link record the pass just wrote, when the record is a personal link
// that carries "is_read"; only is_read and read_at change. A record "id" that is neither a text nor
// absent throws std::invalid_argument.
QCoro::Task<> applyPersonalReadStateFromLinkJson(AppDatabase& database, QString userId, Json record);
// Worker-side form; answers whether a statement ran.
bool applyPersonalReadStateFromLinkJson(db::DbConnection& c, const QString& userId, const Json& record);

// Stores translated texts: one row per (link, locale), every column rewritten (texts a record lacks
// are cleared). Records without link_id, locale or body_hash are skipped. One transaction.
QCoro::Task<> upsertLinkLocaleTexts(AppDatabase& database, std::vector<Json> records);
void upsertLinkLocaleTexts(db::DbConnection& c, const std::vector<Json>& records);
// Deletes every translated text of the links (all locales).
QCoro::Task<> clearTeamLinkLocaleTexts(AppDatabase& database, QStringList linkIds);
void clearTeamLinkLocaleTexts(db::DbConnection& c, const QStringList& linkIds);

// The translated list text: the locale row's text trimmed, when the mode is "translated", the
// link's body hash is present, not empty and equal to the locale row's, and the text is not blank.
std::optional<QString> translatedListTitle(const std::optional<QString>& linkBodyHash, const QString& listTextMode,
                                           const std::optional<QString>& localeBodyHash,
                                           const std::optional<QString>& localeText);

// Pulls and pushes the calling user's read state of one workspace's links.
class LinkUserStateSync {
public:
    LinkUserStateSync(std::shared_ptr<MobileLinkUserStateRemoteSource> remote, AppDatabase& database);

    // A link row as a pass read it before its links phase (the links phases keep track of which
    // rows changed here while they ran).
    struct RowAsRead {
        QDateTime updatedAt;
        std::optional<QDateTime> syncedAt;
    };
    struct Options {
        // The delta page's records and server time; without records the changes are fetched.
        std::optional<std::vector<Json>> prefetchedRemoteRecords;
        std::optional<QDateTime> prefetchedServerTime;
    };

    // Worker side: the unsynced links of the workspace (the given condition over links rows) with
    // their updated_at, and every row of the workspace as it stands, both from one reading. A full
    // pass gives no cursor but lastSync. Both are times of this device's clock: the start of the
    // workspace's last completed pass (changedHereAfter), never the server's cursor.
    struct UnsyncedReading {
        QHash<QString, QDateTime> unsynced;
        QHash<QString, RowAsRead> rows;
    };
    static UnsyncedReading readUnsynced(db::DbConnection& c, const QString& workspaceId,
                                        const std::optional<QDateTime>& cursor,
                                        const std::optional<QDateTime>& lastSync = std::nullopt);
    // What a pass wrote into rows after that reading (rows from the server, stamps after a push): the
    // rows hold it as their new reading, so an edit here after the write still shows.
    using RowsAsRead = QHash<QString, RowAsRead>;
    static void noteWritten(RowsAsRead& rows, const LinksCompanion& written);
    static void noteStamped(RowsAsRead& rows, const QStringList& ids, const QDateTime& syncedAt);

    // Pull (the remote state overwrites the local one, only for rows of this workspace, except where
    // a toggle made here and not yet acknowledged is later than the server's), then push the toggles
    // made here that stand, each with its own time, and acknowledge them once the server has them;
    // `since` only bounds the fetch. A state record whose link_id is not a text, a failed fetch,
    // write or push fails the call (the toggles not acknowledged go with the next pass).
    QCoro::Task<SyncResult> syncSince(QString workspaceId, QDateTime since, Options options);
    QCoro::Task<SyncResult> syncSince(QString workspaceId, QDateTime since) {
        return syncSince(std::move(workspaceId), std::move(since), Options{});
    }
    // syncSince from 1970-01-01T00:00:00Z: every link's state is pushed.
    QCoro::Task<SyncResult> syncFull(QString workspaceId, Options options = {});

private:
    std::shared_ptr<MobileLinkUserStateRemoteSource> m_remote;
    AppDatabase& m_db;
};

} // namespace qn
