#pragma once

#include "core/utils/json.h"
#include "database/app_database.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace qn {

// Reads and writes saved entries (links) and their extracted URLs. Hands out rows, never domain
// records, checks no rights, logs nothing and catches nothing: the repositories wrap failures.
class LinksDao {
public:
    explicit LinksDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    // ---- list watches (newest created_at first; re-run on every change of links) ----------------
    WatchPtr<std::vector<LinkEntry>> watchAllLinks(QString userId);
    WatchPtr<std::vector<LinkEntry>> watchAllLinksInWorkspace(QString workspaceId, bool includeLegacyPersonal,
                                                              bool onlyFiles, bool onlyPrivate, QString userId);
    WatchPtr<std::vector<LinkEntry>> watchFavoriteLinksInWorkspace(QString workspaceId, bool includeLegacyPersonal,
                                                                   bool onlyFiles, bool onlyPrivate, QString userId);
    WatchPtr<std::vector<LinkEntry>> watchLinksByCategoryInWorkspace(QString categoryId, QString workspaceId,
                                                                     bool includeLegacyPersonal, bool onlyFiles,
                                                                     bool onlyPrivate, QString userId);
    // Titles, descriptions, summaries or urls that contain the search text ("%" and "_" in it are
    // plain characters; ASCII letters match in either case).
    WatchPtr<std::vector<LinkEntry>> searchLinksInWorkspace(QString search, QString workspaceId,
                                                            bool includeLegacyPersonal, bool onlyFiles,
                                                            bool onlyPrivate, QString userId);

    // ---- lookups --------------------------------------------------------------------------------
    // The user's own row, else a row of a shared workspace (workspace_id set and not its owner's id).
    QCoro::Task<std::optional<LinkEntry>> getLinkById(QString linkId, QString userId);
    // Any user, deleted or not.
    QCoro::Task<std::optional<LinkEntry>> getLinkRowById(QString linkId);
    // With a workspace id: that workspace, any user; without: the user's rows of any workspace.
    // Several matches give the newest (created_at, then insertion order).
    QCoro::Task<std::optional<LinkEntry>> findByContentHash(QString contentHash, QString userId,
                                                            std::optional<QString> workspaceId);
    // Every row of the workspace: any user, deleted rows included.
    QCoro::Task<QSet<QString>> getLinkIdsForWorkspace(QString workspaceId);
    QCoro::Task<int> countLinksInWorkspace(QString workspaceId, bool includeLegacyPersonal, QString userId);

    // ---- writes ---------------------------------------------------------------------------------
    QCoro::Task<qint64> insertLink(LinksCompanion companion);
    QCoro::Task<qint64> upsertLink(LinksCompanion companion);
    // Replaces the row with the companion's id; columns the companion leaves absent keep their
    // stored values. True when a row changed.
    QCoro::Task<bool> updateLink(LinksCompanion companion);
    // An edit made on this device: as updateLink, and the stored version goes up by one, so the
    // edit counts as newer than the copy the server holds. The read state is left as stored: a whole
    // entry read before may carry a state the server changed since, and only recordReadToggle
    // records the user's own toggle. False (and nothing written) when no row has the companion's id.
    QCoro::Task<bool> updateLinkAsLocalEdit(LinksCompanion companion);
    QCoro::Task<int> softDeleteLink(QString linkId, QString userId, QDateTime now);

    // Worker-side forms of the writes above, for work run inside AppDatabase::run / transaction (e.g.
    // many rows in one transaction without a worker round trip per row). Same checks and statements.
    static qint64 insertLink(db::DbConnection& c, const LinksCompanion& companion);
    static qint64 upsertLink(db::DbConnection& c, const LinksCompanion& companion);
    static bool updateLinkAsLocalEdit(db::DbConnection& c, const LinksCompanion& companion);
    // Worker side of getLinkRowById.
    static std::optional<LinkEntry> linkRowById(db::DbConnection& c, const QString& linkId);
    // A row written from a server record (a pass, the answer to a move) over an entry whose re-run
    // the user asked here keeps the stored run fields (state, error, outputs the re-run cleared, the
    // run's time and model): what the server holds of them is the run the request replaces.
    // Nothing changes when no row is stored.
    static void keepAskedRerun(db::DbConnection& c, LinksCompanion& row, const QString& linkId);
    // Read toggles the user made on this device that the server has not acknowledged yet: only a
    // toggle here writes one, never a state or record pulled from the server, so a pass sends back
    // exactly these, each with its own time (as this device's clock wrote it).
    struct ReadToggle {
        bool isRead = false;
        QDateTime toggledAt;
        bool operator==(const ReadToggle&) const = default;
    };
    // Marks the entry read or unread as the user's toggle at `at`: the row's read state, updated_at
    // and version change and the toggle is kept until acknowledged, in one transaction. False (and
    // nothing written) when there is no such row.
    static bool recordReadToggle(db::DbConnection& c, const QString& linkId, bool isRead, const QDateTime& at);
    QCoro::Task<bool> recordReadToggle(QString linkId, bool isRead, QDateTime at);
    // The unacknowledged toggles of the rows of one workspace, or of the given ids.
    static QHash<QString, ReadToggle> readTogglesInWorkspace(db::DbConnection& c, const QString& workspaceId);
    static QHash<QString, ReadToggle> readTogglesByIds(db::DbConnection& c, const QStringList& ids);
    // Drops the toggle of the link only while it is still the given one (a toggle made since stays).
    static void dropReadToggleIfSame(db::DbConnection& c, const QString& linkId, const ReadToggle& toggle);
    // A duplicate folded into its survivor hands on its toggle, unless the survivor holds a later one;
    // the survivor's row then shows the toggle it keeps.
    static void moveReadToggle(db::DbConnection& c, const QString& fromId, const QString& toId);

    // ---- fields changed here ------------------------------------------------------------------
    // Which synced fields of an entry an edit on this device changed, each with its wire value
    // before the first such change (the base the server's record is weighed against), until the
    // server acknowledges a record carrying them. Only updateLinkAsLocalEdit records them; a pass
    // sets what stays changed after a merge and a stamp of a row pushed as read clears them.
    // Field (wire and column name) → base; kEveryField, with no base, stands for every field.
    using FieldChanges = QHash<QString, std::optional<Json>>;
    static inline const QString kEveryField = QStringLiteral("*");
    // The synced fields a local edit can change, by their wire names (the column names as well).
    static const QStringList& trackedFields();
    // The wire value of a tracked field of a row, as a record of the row carries it.
    static Json fieldWireValue(const LinkEntry& row, const QString& field);
    static QHash<QString, FieldChanges> fieldChangesByIds(db::DbConnection& c, const QStringList& ids);
    QCoro::Task<FieldChanges> fieldChangesOf(QString linkId);
    // Replaces the record of the entry's changed fields (an empty one clears it).
    static void setFieldChanges(db::DbConnection& c, const QString& linkId, const FieldChanges& changes);
    static void clearFieldChanges(db::DbConnection& c, const QStringList& ids);
    // Two wire values of one field are the same value: null and an empty text alike (a server may
    // send either for a field with no value), a flag as a boolean or a number alike.
    static bool sameFieldValue(const Json& a, const Json& b);
    // Whether a field keeps this device's value `mine` over the server's `theirs`, given its base
    // (none: not known) when it is among the fields changed here: changed here only, it does; changed
    // on the server only (or back to its base here), it does not; changed on both sides, as the
    // whole-record rule decided (`bothChangedMine`).
    static bool keepsFieldChangedHere(const Json& mine, const Json& theirs, const std::optional<Json>& base,
                                      bool bothChangedMine);
    // A server record was just written over the row `before` (the answer to a move): the fields
    // changed here that the record did not change keep this device's value and stay changed here
    // (based on the record's values), the row unsent one version past the record and changed at
    // `now`; every other field is the record's. Nothing is kept where the server changed a field too.
    static void keepFieldsChangedHere(db::DbConnection& c, const LinkEntry& before, const QDateTime& now);
    // Forgets the changes recorded for the run's outputs the entry now holds empty (the outputs a
    // re-run asked here clears): emptied by the ask, they are no value the user gave them. A
    // description the user set (userSetDescription), a clear too, stays changed.
    static void forgetEmptiedRunOutputs(db::DbConnection& c, const QString& linkId, bool userSetDescription);
    // Records the fields an edit here changed from `before` to `after` (updateLinkAsLocalEdit's
    // record); a field already changed keeps the base it has.
    static void recordEditedFields(db::DbConnection& c, const LinkEntry& before, const LinkEntry& after);
    // Adds changed fields; a field already changed keeps the base it has.
    static void addFieldChanges(db::DbConnection& c, const QString& linkId, const FieldChanges& changes);

    // Worker side: where the rows of the ids live and what a local edit moves on them, for many rows
    // at once (a pass checking its planned writes); ids without a row have no key.
    struct ChangeState {
        std::optional<QString> workspaceId;
        QDateTime updatedAt;
        qint64 version = 0;
        std::optional<QDateTime> syncedAt;
    };
    static QHash<QString, ChangeState> changeStatesByIds(db::DbConnection& c, const QStringList& ids);
    // Worker side, inside the caller's transaction when there is one: deletes the links rows of the
    // ids with their tag pairings, extracted addresses and translated texts. Answers the stored local
    // file paths of the removed rows that no remaining row refers to (each once).
    static QStringList removeLinksForGood(db::DbConnection& c, const QStringList& ids);
    static void replaceExtractedUrls(db::DbConnection& c, const QString& linkId,
                                     const std::vector<ExtractedUrlsCompanion>& urls);
    // Whether findByContentHash would find a row, for many hashes in one scope (e.g. every entry of
    // an import), worker-side: the look-up is prepared once and the scope bound once. The rows the
    // batch inserts itself are told to inserted() and found in memory; the file is asked only when
    // the scope held a hashed row when the probe was made (an import into an empty workspace asks
    // it nothing). Rows written by other means during the probe's life are not seen unless they
    // were in the scope before.
    class ContentHashProbe {
    public:
        ContentHashProbe(db::DbConnection& c, const QString& userId, const std::optional<QString>& workspaceId);
        bool contains(const QString& contentHash);
        // A row the batch has just inserted; counts only when it lies in the probe's scope.
        void inserted(const LinksCompanion& row);

    private:
        ContentHashProbe(db::DbConnection& c, const std::pair<QString, db::SqlArgs>& condition,
                         const QString& userId, const std::optional<QString>& workspaceId);
        db::DbConnection::Statement m_statement;
        QString m_userId;
        std::optional<QString> m_workspaceId;
        bool m_scopeHeldHashes = true;
        QSet<QString> m_inserted;
    };

    // ---- extracted URLs -------------------------------------------------------------------------
    QCoro::Task<std::vector<ExtractedUrl>> getExtractedUrlsForLink(QString linkId);
    // One query per slice of at most kIdSliceSize ids; links without rows have no key.
    QCoro::Task<QHash<QString, std::vector<ExtractedUrl>>> extractedUrlsByLinkIds(QStringList linkIds);
    // Worker side of the above, for a caller that reads more in the same job.
    static QHash<QString, std::vector<ExtractedUrl>> extractedUrlsByLinkIds(db::DbConnection& c,
                                                                            const QStringList& linkIds);
    // Worker side: the stored translations into the locale of the given links, by link id. One query
    // for any list a screen shows (kLocaleTextSlice ids per query).
    static QHash<QString, LinkLocaleText> localeTextsByLinkIds(db::DbConnection& c, const QString& locale,
                                                               const QStringList& linkIds);
    // In one transaction: the link's rows are deleted, then the given rows inserted in order.
    QCoro::Task<> replaceExtractedUrls(QString linkId, std::vector<ExtractedUrlsCompanion> urls);

    // Marks the user's rows whose url equals an item's "url" text with the reason. Items without a
    // non-empty "url" text are skipped; each item is its own statement.
    QCoro::Task<> applyUrlBlockedFromSync(QString userId, QString reason, std::vector<Json> blocked);

    // True when a row other than linkId stores one of the paths as its local_media_path. Deleted
    // rows count: they still name their file.
    QCoro::Task<bool> isMediaPathNamedByOtherLink(QString linkId, QStringList storedPaths);

    // ---- processing and health bookkeeping ----------------------------------------------------------
    QCoro::Task<std::optional<QString>> getProcessingState(QString linkId, QString userId);
    // Pending, pending_reprocess and failed rows, oldest first, without failed rows whose error
    // begins with "noretry:" (any letter case).
    QCoro::Task<QStringList> getPendingProcessingIds(QString userId);
    QCoro::Task<QStringList> getFailedProcessingIds(QString userId);
    QCoro::Task<QStringList> getAwaitingAiProcessingIds(QString userId);
    // "processing" rows untouched for more than 600 s go back to "pending" (updated_at kept).
    QCoro::Task<int> resetStaleProcessingEntries(QString userId);
    QCoro::Task<int> markProcessingPermanentlyFailed(QString linkId, QString userId);
    // At most 10 due links, never-checked first, then the oldest checks.
    QCoro::Task<std::vector<LinkEntry>> getLinksNeedingHealthCheck(QString userId);
    QCoro::Task<int> updateHealthCheck(QString linkId, QString userId, QDateTime checkedAt,
                                       std::optional<int> statusCode);

    // ---- entry counts (the user's rows that are not deleted) ---------------------------------------
    QCoro::Task<int> getTotalEntryCount(QString userId);
    QCoro::Task<int> getFileEntryCount(QString userId);
    QCoro::Task<int> getPendingEntryCount(QString userId);
    QCoro::Task<int> getFailedEntryCount(QString userId);
    QCoro::Task<int> getProcessedEntryCount(QString userId);
    QCoro::Task<int> getPrivateNotProcessedEntryCount(QString userId);

    // Reads over many link ids send them in slices of this size.
    static constexpr int kIdSliceSize = 400;
    // Far beyond what a screen shows, and clear of SQLite's limit on bound values.
    static constexpr int kLocaleTextSlice = 30000;

private:
    WatchPtr<std::vector<LinkEntry>> watchList(QString condition, SqlArgs args);
    QCoro::Task<int> countWhere(QString condition, SqlArgs args);
    QCoro::Task<QStringList> idsWhere(QString sql, SqlArgs args);

    AppDatabase& m_db;
};

} // namespace qn
