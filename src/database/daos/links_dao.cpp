/*
 * Runs the SQL behind saved entries: list watches, lookups, edits, processing and health queues,
 * counts and final removal. List conditions are built as text with arguments in matching order and
 * shared by the watches and the head read. Static methods work on a connection, so a caller can
 * combine them in one job; several coroutine methods only wrap them with m_db.run. A local edit
 * also stores, per field, the value it started from, and keepFieldsChangedHere uses these values
 * after a later write to decide what to put back. Read toggles are kept in a table of their own.
 */
#include "database/daos/links_dao.h"

#include "database/daos/dao_support.h"
#include "database/daos/link_list_rows.h"

#include <QSet>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <iterator>

namespace qn {

LinksDao& AppDatabase::linksDao() { return dao<LinksDao>(); }

namespace {

// Names the table in change reports and is also the key name under which the keyed list watch asks
// for changed entries; the two uses share this one text.
const QString kLinks = QStringLiteral("links");
const QString kReadToggles = QStringLiteral("link_read_toggles");
const QString kFieldChanges = QStringLiteral("link_field_changes");
// A local edit's next version: one higher, but never past the largest integer SQLite keeps as one
// (above it SQLite would store a real number).
const QString kNextVersion =
    QStringLiteral("(CASE WHEN version < 9223372036854775807 THEN version + 1 ELSE version END)");
// Ends in WHERE, so a condition must follow; with an empty one the statement would not parse.
const QString kSelectLinks = QStringLiteral("SELECT * FROM links WHERE ");
const QString kNewestFirst = QStringLiteral(" ORDER BY created_at DESC");

// The source types that stand for a stored file rather than a web page or note.
const QStringList kFileSourceTypes{QStringLiteral("document_pdf"), QStringLiteral("document_text"),
                                   QStringLiteral("document_markdown"), QStringLiteral("image")};

const QString kStatePending = QStringLiteral("pending");
const QString kStateProcessing = QStringLiteral("processing");
const QString kStatePendingReprocess = QStringLiteral("pending_reprocess");
const QString kStateFailed = QStringLiteral("failed");
const QString kStateCompleted = QStringLiteral("completed");
const QString kStatePartial = QStringLiteral("partial");
const QString kStateNone = QStringLiteral("none");

// At most this many entries come back from one call of getLinksNeedingHealthCheck.
constexpr int kHealthCheckBatch = 10;

// The synced fields a local edit can change, in order: how a record carries each, and how a row's
// value of it goes into a partial row.
struct TrackedField {
    // Name of the field in link_field_changes and in lookups through trackedField(); the two
    // functions beside it read the same member, which the macro below guarantees by taking the
    // member once.
    QString name;
    Json (*wire)(const LinkEntry&) = nullptr;
    void (*copy)(LinksCompanion&, const LinkEntry&) = nullptr;
};
// clang-format off
#define QN_TRACKED_FIELD(name, member, toWire)                                                        \
    TrackedField{QStringLiteral(name), [](const LinkEntry& r) { return toWire(r.member); },          \
                 [](LinksCompanion& c, const LinkEntry& r) { c.member = r.member; }}
// Built once, on first use. A field missing here is neither recorded by a local edit nor put back
// by keepFieldsChangedHere. The two flags go through Json directly, the other fields through
// toJson. The table's order is the order trackedFields() hands out.
const std::vector<TrackedField>& trackedFieldTable() {
    static const std::vector<TrackedField> table{
        QN_TRACKED_FIELD("url", url, toJson),
        QN_TRACKED_FIELD("title", title, toJson),
        QN_TRACKED_FIELD("description", description, toJson),
        QN_TRACKED_FIELD("content_summary", contentSummary, toJson),
        QN_TRACKED_FIELD("category_id", categoryId, toJson),
        QN_TRACKED_FIELD("source_type", sourceType, toJson),
        QN_TRACKED_FIELD("remote_media_path", remoteMediaPath, toJson),
        QN_TRACKED_FIELD("ai_tags", aiTags, toJson),
        QN_TRACKED_FIELD("is_favorite", isFavorite, Json),
        QN_TRACKED_FIELD("is_private", isPrivate, Json),
        QN_TRACKED_FIELD("workspace_id", workspaceId, toJson),
        QN_TRACKED_FIELD("raw_information", rawInformation, toJson),
        QN_TRACKED_FIELD("content_hash", contentHash, toJson),
        QN_TRACKED_FIELD("content_language", contentLanguage, toJson),
        QN_TRACKED_FIELD("content_format", contentFormat, toJson),
        QN_TRACKED_FIELD("content_access", contentAccess, toJson),
        QN_TRACKED_FIELD("ai_processing_state", aiProcessingState, toJson),
        QN_TRACKED_FIELD("ai_model_used", aiModelUsed, toJson),
    };
    return table;
}
#undef QN_TRACKED_FIELD
// clang-format on

const TrackedField* trackedField(const QString& name) {
    // Gives nullptr for a name the table does not hold, so a caller with a name from elsewhere,
    // such as a stored row, must check before using it.
    for (const TrackedField& field : trackedFieldTable()) {
        if (field.name == name) {
            return &field;
        }
    }
    return nullptr;
}
// Days between checks of an address whose last answer was below kFailingStatus, or that gave no
// status at all.
constexpr int kHealthyRecheckDays = 7;
constexpr int kFailingRecheckDays = 3;
// A status of 400 or more counts as failing and brings the next check forward from seven days to
// three.
constexpr int kFailingStatus = 400;
// Ten minutes: an entry still marked as processing whose updated_at is older than this goes back
// to the queue.
constexpr qint64 kStaleProcessingSeconds = 600;

// A piece of a WHERE clause with its values. The values stand in the order of the "?" in the text,
// so whoever adds text in front must add its values in front too, and text at the end takes its
// values at the end.
struct Condition {
    QString sql;
    SqlArgs args;
};

// Rows of the workspace, or (with the legacy flag) the user's rows from before workspaces, which
// carry no workspace id or the user's own id; never deleted rows.
Condition workspaceScope(const QString& workspaceId, bool includeLegacyPersonal, const QString& userId) {
    // The outer brackets matter because callers join more tests with AND. The user's id is bound
    // twice: once as the owner and once as the workspace id that older personal rows may carry.
    // Workspace "w1" and user "u1" bind w1, u1, u1.
    if (includeLegacyPersonal) {
        return {QStringLiteral("(workspace_id = ? OR (user_id = ? AND (workspace_id IS NULL OR workspace_id = ?)))"
                               " AND is_deleted = 0"),
                {workspaceId, userId, userId}};
    }
    return {QStringLiteral("workspace_id = ? AND is_deleted = 0"), {workspaceId}};
}

// Both filters are added at the end, so the arguments already there keep their places. The private
// filter binds nothing; the file filter binds one value per source type.
void addListFilters(Condition& condition, bool onlyFiles, bool onlyPrivate) {
    if (onlyPrivate) {
        condition.sql += QStringLiteral(" AND is_private = 1");
    }
    if (onlyFiles) {
        condition.sql += QStringLiteral(" AND source_type IN (") + daos::placeholders(kFileSourceTypes.size()) +
                         QLatin1Char(')');
        condition.args += daos::toArgs(kFileSourceTypes);
    }
}

// The common base of the workspace lists: scope first, then the switches. Callers put their own
// test in front of it.
Condition scopedList(const QString& workspaceId, bool includeLegacyPersonal, bool onlyFiles, bool onlyPrivate,
                     const QString& userId) {
    Condition c = workspaceScope(workspaceId, includeLegacyPersonal, userId);
    addListFilters(c, onlyFiles, onlyPrivate);
    return c;
}

// The entries whose title, description, summary or address contains the text, within the scope.
Condition searchCondition(const QString& search, const Condition& scope) {
    // The text "50%" becomes the pattern "%50\%%", bound once for each of the four columns. These
    // four values come before the scope's, as their placeholders do. SQLite's LIKE ignores case
    // for ASCII letters only, unless the connection is set otherwise.
    const QString pattern = daos::likeContainsPattern(search);
    return {QStringLiteral("(title LIKE ? ESCAPE '\\' OR description LIKE ? ESCAPE '\\' OR "
                           "content_summary LIKE ? ESCAPE '\\' OR url LIKE ? ESCAPE '\\') AND ") +
                scope.sql,
            SqlArgs{pattern, pattern, pattern, pattern} + scope.args};
}

// Turns a selection into the condition shared by the whole list, its per-entry updates and its
// first rows, so the three agree on which entries belong. A search is tested first, then
// favourites, then the category; only the first that applies is used.
Condition selectionCondition(const LinkListSelection& selection) {
    Condition c = scopedList(selection.workspaceId, selection.includeLegacyPersonal, selection.onlyFiles,
                             selection.onlyPrivate, selection.userId);
    if (selection.search) {
        return searchCondition(*selection.search, c);
    }
    if (selection.favoritesOnly) {
        c.sql = QStringLiteral("is_favorite = 1 AND ") + c.sql;
    } else if (selection.categoryId) {
        c.sql = QStringLiteral("category_id = ? AND ") + c.sql;
        // The category's "?" now stands first in the text, so its value must go to the front as
        // well. The favourites test above binds nothing and needs no such step.
        c.args.prepend(*selection.categoryId);
    }
    return c;
}

// Hands out a reference into the table's description. A name that is not there throws instead of
// giving a default, so a misspelt column shows up on the first read.
const db::ColumnInfo& linksColumn(const QString& name) {
    for (const db::ColumnInfo& column : LinkEntry::tableInfo().columns) {
        if (column.name == name) {
            return column;
        }
    }
    throw DatabaseException(QStringLiteral("No column ") + name + QStringLiteral(" in links"));
}

// The whole list's rows with their tag ids. Texts most rows share (user, workspace, source type,
// tag ids) are kept once and shared.
std::vector<LinkListRow> listRows(db::DbConnection& c, const Condition& condition) {
    // The order of these names is the order of the cells read below: index 0 is id, 8 is
    // updated_at. A column added or moved here needs the same change in the readCell calls.
    static const QStringList kColumns{QStringLiteral("id"),         QStringLiteral("user_id"),
                                      QStringLiteral("workspace_id"), QStringLiteral("title"),
                                      QStringLiteral("source_type"), QStringLiteral("url"),
                                      QStringLiteral("local_media_path"), QStringLiteral("created_at"),
                                      QStringLiteral("updated_at")};
    std::vector<const db::ColumnInfo*> columns;
    for (const QString& name : kColumns) {
        columns.push_back(&linksColumn(name));
    }
    // QString shares its data between copies, so replacing a text with the equal one already held
    // frees the duplicate. With 10,000 rows of one user, a single copy of the user's id remains.
    QSet<QString> shared;
    const auto share = [&shared](QString& text) {
        const auto it = shared.constFind(text);
        if (it != shared.cend()) {
            text = *it;
        } else {
            shared.insert(text);
        }
    };
    std::vector<LinkListRow> rows;
    QHash<QString, size_t> byId;
    const QString sql = QStringLiteral("SELECT ") + kColumns.join(QStringLiteral(", ")) +
                        QStringLiteral(" FROM links WHERE ") + condition.sql + kNewestFirst +
                        QStringLiteral(", id ASC");
    c.forEachRow(sql, condition.args, [&](sqlite3_stmt* stmt) {
        // The reference is good only until the next row is added, as the vector may then move its
        // contents; it is used only within this call.
        LinkListRow& row = rows.emplace_back();
        db::readCell(stmt, 0, row.id, *columns[0]);
        db::readCell(stmt, 1, row.userId, *columns[1]);
        db::readCell(stmt, 2, row.workspaceId, *columns[2]);
        db::readCell(stmt, 3, row.title, *columns[3]);
        db::readCell(stmt, 4, row.sourceType, *columns[4]);
        db::readCell(stmt, 5, row.url, *columns[5]);
        db::readCell(stmt, 6, row.localMediaPath, *columns[6]);
        db::readCell(stmt, 7, row.createdAt, *columns[7]);
        db::readCell(stmt, 8, row.updatedAt, *columns[8]);
        share(row.userId);
        if (row.workspaceId) {
            share(*row.workspaceId);
        }
        share(row.sourceType);
    });
    // Maps ids to positions once the rows are complete. The tag pass below needs it to reach a row
    // without a search through the list for each assignment.
    byId.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        byId.insert(rows[i].id, i);
    }
    // One column description serves both cells of a pair, the link's id and the tag's id.
    const db::ColumnInfo& pairColumn = LinkTag::tableInfo().columns.front();
    // Declared outside the callback so that the same two strings are used for each pair read.
    QString linkId;
    QString tagId;
    // Reads the assignments of the whole table in one statement and drops those of entries outside
    // the list, so the list's condition need not be repeated. The inner join leaves out
    // assignments whose tag has no row. Without an ORDER BY, the order of an entry's tag ids is
    // not fixed.
    c.forEachRow(QStringLiteral("SELECT link_tags.link_id, link_tags.tag_id FROM link_tags INNER JOIN tags ON "
                                "link_tags.tag_id = tags.id"),
                 {}, [&](sqlite3_stmt* stmt) {
                     db::readCell(stmt, 0, linkId, pairColumn);
                     const auto it = byId.constFind(linkId);
                     if (it == byId.cend()) {
                         return;
                     }
                     db::readCell(stmt, 1, tagId, pairColumn);
                     share(tagId);
                     rows[*it].tagIds.append(tagId);
                 });
    return rows;
}

// A missing or NULL value counts as 0.
int toCount(const QVariant& value) { return value.isNull() ? 0 : static_cast<int>(value.toLongLong()); }

// Rows inserted, changed or deleted over the connection since it was opened: every write of the
// database goes through it.
qint64 rowsWritten(db::DbConnection& c) { return sqlite3_total_changes64(c.handle()); }

} // namespace

// ---- list watches -------------------------------------------------------------------------------

WatchPtr<std::vector<LinkEntry>> LinksDao::watchList(QString condition, SqlArgs args) {
    // Base of the full-row list watches. The condition must not be empty, and its values must
    // match its placeholders in order. Rows with the same created_at come in no fixed order, as
    // nothing else is sorted by. The watch names only the links table, so a change of tag
    // assignments alone does not make it run again.
    const QString sql = kSelectLinks + condition + kNewestFirst;
    std::function<std::vector<LinkEntry>(db::DbConnection&)> query = [sql, args](db::DbConnection& c) {
        return c.selectRows<LinkEntry>(sql, args);
    };
    return m_db.watch<std::vector<LinkEntry>>({kLinks}, std::move(query));
}

// Each run gets the ids changed since the last one, or nothing when they are not known. Without
// ids the whole list is read; with ids only those entries are looked up, under the same condition
// as the list.
KeyedWatchPtr<LinkListRows> watchLinkListRows(AppDatabase& database, LinkListSelection selection) {
    const Condition condition = selectionCondition(selection);
    KeyedWatch<LinkListRows>::Query query = [condition](db::DbConnection& c,
                                                        const std::optional<QSet<QString>>& changed) {
        LinkListRows out;
        if (!changed) {
            // The count is taken before the list is read, so it never stands for a write that the
            // rows could lack.
            out.writes = rowsWritten(c);
            out.rows = listRows(c, condition);
            return out;
        }
        out.whole = false;
        // The changed ids are handed on as well as the rows found. An entry in `changed` but not
        // in `entries` no longer belongs to the list: if a and b were written and only b still
        // matches, the receiver drops a and takes b's new row.
        out.changed = *changed;
        const QStringList ids(changed->cbegin(), changed->cend());
        // Each statement binds the slice's ids and then the condition's own values, so the slice
        // size must leave room for the latter under SQLite's limit on parameters. An empty set of
        // changes makes no query.
        daos::forEachSlice(ids, LinksDao::kIdSliceSize, [&](const QStringList& slice) {
            std::vector<LinkEntry> rows = c.selectRows<LinkEntry>(
                kSelectLinks + QStringLiteral("id IN (") + daos::placeholders(slice.size()) + QStringLiteral(") AND ") +
                    condition.sql,
                daos::toArgs(slice) + condition.args);
            // Rows arrive slice by slice and in no order within a slice, so `entries` is not
            // sorted as the list is; placing them is up to the receiver.
            std::move(rows.begin(), rows.end(), std::back_inserter(out.entries));
        });
        return out;
    };
    // Tag assignments are watched too because a list row carries its tag ids, which change without
    // a write to links. Both tables have to report under the link's id for a run to stay limited
    // to the entries concerned.
    return KeyedWatch<LinkListRows>::open(database, {kLinks, QStringLiteral("link_tags")}, kLinks, std::move(query));
}

// Uses the selection and order of the whole list, so these rows are the list's beginning when
// nothing was written in between; the `writes` count lets a caller tell. INDEXED BY makes the
// statement fail if idx_links_created_at is missing, so the index cannot be dropped or renamed
// without changing this read. SQLite takes a negative limit as no limit.
LinkListHeadRows linkListHeadRows(db::DbConnection& c, const LinkListSelection& selection, int limit) {
    const Condition condition = selectionCondition(selection);
    LinkListHeadRows out;
    out.writes = rowsWritten(c);
    // Left to itself the planner narrows by a filter's index and sorts every row of the list.
    out.rows = c.selectRows<LinkEntry>(QStringLiteral("SELECT * FROM links INDEXED BY idx_links_created_at WHERE ") +
                                           condition.sql + kNewestFirst + QStringLiteral(", id ASC LIMIT ?"),
                                       condition.args + SqlArgs{limit});
    return out;
}

// An id given twice yields one row if both fall into the same slice, but two if they fall into
// different ones. Deleted entries are returned too, as nothing tests is_deleted.
std::vector<LinkEntry> linkRowsByIds(db::DbConnection& c, const QStringList& ids) {
    std::vector<LinkEntry> out;
    out.reserve(static_cast<size_t>(ids.size()));
    daos::forEachSlice(ids, LinksDao::kIdSliceSize, [&](const QStringList& slice) {
        std::vector<LinkEntry> rows = c.selectRows<LinkEntry>(
            kSelectLinks + QStringLiteral("id IN (") + daos::placeholders(slice.size()) + QLatin1Char(')'),
            daos::toArgs(slice));
        std::move(rows.begin(), rows.end(), std::back_inserter(out));
    });
    return out;
}

// Goes by owner alone: the user's entries of all workspaces, without the deleted ones.
WatchPtr<std::vector<LinkEntry>> LinksDao::watchAllLinks(QString userId) {
    return watchList(QStringLiteral("user_id = ? AND is_deleted = 0"), {userId});
}

WatchPtr<std::vector<LinkEntry>> LinksDao::watchAllLinksInWorkspace(QString workspaceId, bool includeLegacyPersonal,
                                                                    bool onlyFiles, bool onlyPrivate, QString userId) {
    Condition c = scopedList(workspaceId, includeLegacyPersonal, onlyFiles, onlyPrivate, userId);
    return watchList(c.sql, c.args);
}

WatchPtr<std::vector<LinkEntry>> LinksDao::watchFavoriteLinksInWorkspace(QString workspaceId,
                                                                         bool includeLegacyPersonal, bool onlyFiles,
                                                                         bool onlyPrivate, QString userId) {
    Condition c = scopedList(workspaceId, includeLegacyPersonal, onlyFiles, onlyPrivate, userId);
    // The favourites test binds no value, so the scope's arguments can be passed on unchanged.
    return watchList(QStringLiteral("is_favorite = 1 AND ") + c.sql, c.args);
}

WatchPtr<std::vector<LinkEntry>> LinksDao::watchLinksByCategoryInWorkspace(QString categoryId, QString workspaceId,
                                                                           bool includeLegacyPersonal,
                                                                           bool onlyFiles, bool onlyPrivate,
                                                                           QString userId) {
    Condition c = scopedList(workspaceId, includeLegacyPersonal, onlyFiles, onlyPrivate, userId);
    // The category's placeholder comes first in the text, so its id leads the arguments.
    return watchList(QStringLiteral("category_id = ? AND ") + c.sql, SqlArgs{categoryId} + c.args);
}

// The search text is fixed for the life of the watch; another text needs another watch.
WatchPtr<std::vector<LinkEntry>> LinksDao::searchLinksInWorkspace(QString search, QString workspaceId,
                                                                  bool includeLegacyPersonal, bool onlyFiles,
                                                                  bool onlyPrivate, QString userId) {
    const Condition c =
        searchCondition(search, scopedList(workspaceId, includeLegacyPersonal, onlyFiles, onlyPrivate, userId));
    return watchList(c.sql, c.args);
}

// ---- lookups ------------------------------------------------------------------------------------

QCoro::Task<std::optional<LinkEntry>> LinksDao::getLinkById(QString linkId, QString userId) {
    // Both reads in one job, so no write can slip in between them.
    auto job = [linkId, userId](db::DbConnection& c) -> std::optional<LinkEntry> {
        // The user's own row is tried first and is returned whatever its workspace. Only when
        // there is none is the id looked up without regard to the owner, for the workspace test
        // below.
        if (auto own = c.selectSingle(kSelectLinks + QStringLiteral("id = ? AND user_id = ? AND is_deleted = 0"),
                                      {linkId, userId})) {
            return db::mapRow<LinkEntry>(*own);
        }
        auto any = c.selectSingle(kSelectLinks + QStringLiteral("id = ? AND is_deleted = 0"), {linkId});
        if (!any) {
            return std::nullopt;
        }
        LinkEntry row = db::mapRow<LinkEntry>(*any);
        // A row of a shared workspace; a guest's or legacy personal row stays its owner's.
        if (row.workspaceId && *row.workspaceId != row.userId) {
            return row;
        }
        return std::nullopt;
    };
    return m_db.run(std::move(job));
}

// Finds the row whoever owns it and even if it is marked deleted. Methods that compare a row
// before and after a write use it within their own job.
std::optional<LinkEntry> LinksDao::linkRowById(db::DbConnection& c, const QString& linkId) {
    return c.selectSingleRow<LinkEntry>(kSelectLinks + QStringLiteral("id = ?"), {linkId});
}

// Overwrites the run's state and outputs in `row` with what the database holds, so that writing
// `row` afterwards leaves these nine columns as stored. Other values of `row` stay as given.
// Without a stored row there is nothing to keep and `row` is unchanged. The read and the later
// write belong in one job, or a change in between would be undone.
void LinksDao::keepAskedRerun(db::DbConnection& c, LinksCompanion& row, const QString& linkId) {
    const std::optional<LinkEntry> stored = linkRowById(c, linkId);
    if (!stored) {
        return;
    }
    row.aiProcessingState = stored->aiProcessingState;
    row.aiProcessingError = stored->aiProcessingError;
    row.aiProcessedAt = stored->aiProcessedAt;
    row.aiModelUsed = stored->aiModelUsed;
    row.description = stored->description;
    row.contentSummary = stored->contentSummary;
    row.aiTags = stored->aiTags;
    row.contentHash = stored->contentHash;
    row.rawInformation = stored->rawInformation;
}

// Fetches just the five columns needed to compare versions, not whole entries with their texts. An
// id without a row has no item in the result, which callers can tell from an entry whose workspace
// or sync time is unset. Deleted entries are included.
QHash<QString, LinksDao::ChangeState> LinksDao::changeStatesByIds(db::DbConnection& c, const QStringList& ids) {
    QHash<QString, ChangeState> out;
    out.reserve(ids.size());
    daos::forEachSlice(ids, kIdSliceSize, [&](const QStringList& slice) {
        c.forEachRow(QStringLiteral("SELECT id, workspace_id, updated_at, version, synced_at FROM links WHERE id IN (") +
                         daos::placeholders(slice.size()) + QLatin1Char(')'),
                     daos::toArgs(slice), [&out](sqlite3_stmt* stmt) {
                         ChangeState state;
                         const db::SqlValue workspace = db::cellValue(stmt, 1);
                         // NULL leaves the optional unset, so "no workspace" and "never marked as
                         // synced" stay distinct from any stored value.
                         if (!workspace.isNull()) {
                             state.workspaceId = workspace.toString();
                         }
                         state.updatedAt = db::dateTimeFromStored(db::cellValue(stmt, 2).toLongLong());
                         state.version = db::cellValue(stmt, 3).toLongLong();
                         const db::SqlValue synced = db::cellValue(stmt, 4);
                         if (!synced.isNull()) {
                             state.syncedAt = db::dateTimeFromStored(synced.toLongLong());
                         }
                         out.insert(db::cellValue(stmt, 0).toString(), std::move(state));
                     });
    });
    return out;
}

// Unlike getLinkById, this tests neither the owner nor the deleted mark.
QCoro::Task<std::optional<LinkEntry>> LinksDao::getLinkRowById(QString linkId) {
    return m_db.selectSingleRow<LinkEntry>(kSelectLinks + QStringLiteral("id = ?"), {linkId});
}

namespace {

// The condition and arguments of a lookup by content hash: with a workspace id, that workspace (any
// user); without, the user's rows of any workspace. The unary "+" keeps SQLite from walking the
// is_deleted or workspace index (one of them matches nearly every row) instead of the hash index:
// without it, each lookup scans the whole collection.
std::pair<QString, db::SqlArgs> contentHashCondition(const QString& contentHash, const QString& userId,
                                                     const std::optional<QString>& workspaceId) {
    // Both forms bind the hash first and the scope second. ContentHashProbe relies on these
    // positions when it binds the two separately.
    if (workspaceId) {
        return {QStringLiteral("content_hash = ? AND +is_deleted = 0 AND +workspace_id = ?"),
                {contentHash, *workspaceId}};
    }
    return {QStringLiteral("content_hash = ? AND +is_deleted = 0 AND +user_id = ?"), {contentHash, userId}};
}

} // namespace

QCoro::Task<std::optional<LinkEntry>> LinksDao::findByContentHash(QString contentHash, QString userId,
                                                                  std::optional<QString> workspaceId) {
    // Two rows may share a hash (two devices saved the same page before syncing): take the newest,
    // the one the lists show first, with the insertion order breaking ties so the answer is stable.
    auto [condition, args] = contentHashCondition(contentHash, userId, workspaceId);
    return m_db.selectSingleRow<LinkEntry>(
        kSelectLinks + condition + QStringLiteral(" ORDER BY created_at DESC, rowid DESC LIMIT 1"), args);
}

// Builds the condition once and passes it to the private constructor. Only its text and its second
// argument, the scope, are used there; the hash is bound anew for each look-up.
LinksDao::ContentHashProbe::ContentHashProbe(db::DbConnection& c, const QString& userId,
                                             const std::optional<QString>& workspaceId)
    : ContentHashProbe(c, contentHashCondition(QString(), userId, workspaceId), userId, workspaceId) {}

LinksDao::ContentHashProbe::ContentHashProbe(db::DbConnection& c, const std::pair<QString, db::SqlArgs>& condition,
                                             const QString& userId, const std::optional<QString>& workspaceId)
    : m_statement(c, QStringLiteral("SELECT 1 FROM links WHERE ") + condition.first + QStringLiteral(" LIMIT 1")),
      m_userId(userId),
      m_workspaceId(workspaceId) {
    // The condition binds the hash first, then the scope, which every look-up of the batch shares.
    m_statement.bind(2, condition.second.at(1).toString());
    // Walks the scope's own index and stops at its first hashed row: at once in a scope whose rows
    // carry hashes, never past the scope.
    const QString scope = workspaceId ? QStringLiteral("workspace_id = ?") : QStringLiteral("user_id = ?");
    // Remembers whether the scope held any hash when the probe was made. If it held none, as in a
    // first import into an empty workspace, contains() can answer without running the statement.
    // Rows added later must therefore be reported through inserted().
    m_scopeHeldHashes = c.selectValue(QStringLiteral("SELECT 1 FROM links WHERE ") + scope +
                                          QStringLiteral(" AND +is_deleted = 0 AND +content_hash IS NOT NULL LIMIT 1"),
                                      {condition.second.at(1)})
                            .isValid();
}

bool LinksDao::ContentHashProbe::contains(const QString& contentHash) {
    // Hashes reported by this batch come first: they cost no query, and in a scope that began
    // without hashes they are the only source of a match.
    if (m_inserted.contains(contentHash)) {
        return true;
    }
    if (!m_scopeHeldHashes) {
        return false;
    }
    // Only the hash changes between look-ups; the prepared statement and the scope bound to it are
    // used again.
    m_statement.bind(1, contentHash);
    return m_statement.hasRow();
}

// To be called for each row the batch inserts, so that a second entry with the same content is
// found. Rows without a hash, deleted rows and rows outside the scope are passed over, matching
// what the query itself would find.
void LinksDao::ContentHashProbe::inserted(const LinksCompanion& row) {
    if (!row.contentHash.present() || !row.contentHash.value()) {
        return;
    }
    if (row.isDeleted.present() && row.isDeleted.value()) {
        return;
    }
    // Where the insert leaves a column out, the table's default is stored.
    static const QString defaultUser = LinkEntry::tableInfo().column(QStringLiteral("user_id"))->defaultValue.text;
    // A probe for a workspace takes only rows that name that very workspace; a row that leaves the
    // column out is not in it. A probe for a user goes by the owner and ignores the workspace,
    // filling in the default owner when none is given.
    const bool inScope = m_workspaceId ? row.workspaceId.present() && row.workspaceId.value() == m_workspaceId
                                       : row.userId.valueOr(defaultUser) == m_userId;
    if (inScope) {
        m_inserted.insert(*row.contentHash.value());
    }
}

// Deleted entries are included: an id in the result says that the workspace has a row, not that a
// list shows it.
QCoro::Task<QSet<QString>> LinksDao::getLinkIdsForWorkspace(QString workspaceId) {
    auto job = [workspaceId](db::DbConnection& c) {
        QSet<QString> ids;
        for (const auto& row : c.select(QStringLiteral("SELECT id FROM links WHERE workspace_id = ?"), {workspaceId})) {
            ids.insert(row.at(0).toString());
        }
        return ids;
    };
    return m_db.run(std::move(job));
}

// Uses the same scope as the lists but none of their switches, so files and private entries are
// counted with the rest.
QCoro::Task<int> LinksDao::countLinksInWorkspace(QString workspaceId, bool includeLegacyPersonal, QString userId) {
    Condition c = workspaceScope(workspaceId, includeLegacyPersonal, userId);
    return countWhere(c.sql, c.args);
}

// ---- writes -------------------------------------------------------------------------------------

qint64 LinksDao::insertLink(db::DbConnection& c, const LinksCompanion& companion) { return c.insert(companion); }

// Neither this nor insertLink steps the version or records changed fields; the values are stored
// as given.
qint64 LinksDao::upsertLink(db::DbConnection& c, const LinksCompanion& companion) { return c.upsert(companion); }

// The companion is moved into the job, which owns it until the job has run, so the caller's copy
// may be gone by then.
QCoro::Task<qint64> LinksDao::insertLink(LinksCompanion companion) {
    auto job = [companion = std::move(companion)](db::DbConnection& c) { return insertLink(c, companion); };
    return m_db.run(std::move(job));
}

QCoro::Task<qint64> LinksDao::upsertLink(LinksCompanion companion) {
    auto job = [companion = std::move(companion)](db::DbConnection& c) { return upsertLink(c, companion); };
    return m_db.run(std::move(job));
}

// Writes the row without stepping the version or recording which fields changed. An edit made by
// the user goes through updateLinkAsLocalEdit instead.
QCoro::Task<bool> LinksDao::updateLink(LinksCompanion companion) {
    return m_db.replace(std::move(companion));
}

// Replaces the row, steps its version and records the changed fields in one transaction, so that
// no edit is stored without its record. Returns false when the entry does not exist or the replace
// did not take place; then neither version nor record is written.
bool LinksDao::updateLinkAsLocalEdit(db::DbConnection& c, const LinksCompanion& given) {
    LinksCompanion companion = given;
    // Read state is taken out of the edit. It has its own path, recordReadToggle, which stores the
    // toggle with its time; an older value carried along in an edit must not pass for a new
    // toggle.
    companion.isRead = Value<bool>();
    companion.readAt = Value<std::optional<QDateTime>>();
    return c.transaction([&companion](db::DbConnection& tx) {
        const QString id = companion.id.value();
        // Has to be read before the replace, as it supplies the base values of the fields that
        // change.
        const std::optional<LinkEntry> before = linkRowById(tx, id);
        if (!before || !tx.replace(companion)) {
            return false;
        }
        // Steps the version the row holds after the replace: a stored 4 becomes 5.
        tx.executeUpdate(QStringLiteral("UPDATE links SET version = ") + kNextVersion +
                             QStringLiteral(" WHERE id = ?"),
                         {id}, {kLinks});
        // Every way an entry is edited here comes through this write, so this is where the fields
        // it changed are kept. The first change of a field keeps its base: a later one changes the
        // same field from the same server value.
        if (const std::optional<LinkEntry> after = linkRowById(tx, id)) {
            recordEditedFields(tx, *before, *after);
        }
        return true;
    });
}

void LinksDao::recordEditedFields(db::DbConnection& c, const LinkEntry& before, const LinkEntry& after) {
    // Stores the old value as JSON text. Title "A" edited to "B" and then to "C" leaves one record
    // with base "A", because the second insert is ignored. A field that was null is stored as the
    // text "null", which differs from SQL NULL: that stands for a base that is not known.
    for (const QString& field : trackedFields()) {
        const Json was = fieldWireValue(before, field);
        // The comparison is exact, so a change from null to an empty text is recorded here
        // although sameFieldValue() treats the two as equal.
        if (fieldWireValue(after, field) != was) {
            c.executeUpdate(QStringLiteral("INSERT OR IGNORE INTO link_field_changes (link_id, field, before) "
                                           "VALUES (?, ?, ?)"),
                            {before.id, field, QString::fromStdString(was.dump())}, {kFieldChanges});
        }
    }
}

// Derived from the table above, once, so a field added there is followed here without a second
// list to maintain.
const QStringList& LinksDao::trackedFields() {
    static const QStringList fields = [] {
        QStringList names;
        for (const TrackedField& field : trackedFieldTable()) {
            names << field.name;
        }
        return names;
    }();
    return fields;
}

// An unknown name gives a null value, the same as a known field that is empty; callers that must
// tell them apart have to check the name first.
Json LinksDao::fieldWireValue(const LinkEntry& row, const QString& field) {
    const TrackedField* tracked = trackedField(field);
    return tracked ? tracked->wire(row) : Json();
}

QHash<QString, LinksDao::FieldChanges> LinksDao::fieldChangesByIds(db::DbConnection& c,
                                                                   const QStringList& ids) {
    // Ids without recorded changes get no item, so a caller taking value(id) receives an empty set
    // for them.
    QHash<QString, FieldChanges> changes;
    daos::forEachSlice(ids, kIdSliceSize, [&](const QStringList& slice) {
        const QString sql = QStringLiteral("SELECT * FROM link_field_changes WHERE link_id IN (") +
                            daos::placeholders(slice.size()) + QLatin1Char(')');
        for (const LinkFieldChange& row : c.selectRows<LinkFieldChange>(sql, daos::toArgs(slice))) {
            std::optional<Json> before;
            // The base stays unset when none was stored and for the entry under kEveryField, which
            // speaks for no single field. An unset base means "changed here, from an unknown
            // value", whereas a base holding JSON null means "changed here, from nothing".
            if (row.before && row.field != kEveryField) {
                before = parseJson(row.before->toUtf8());
            }
            changes[row.linkId].insert(row.field, before);
        }
    });
    return changes;
}

QCoro::Task<LinksDao::FieldChanges> LinksDao::fieldChangesOf(QString linkId) {
    // Wraps the batch read for a single id; an entry without records gives an empty set.
    auto job = [linkId](db::DbConnection& c) { return fieldChangesByIds(c, {linkId}).value(linkId); };
    return m_db.run(std::move(job));
}

void LinksDao::setFieldChanges(db::DbConnection& c, const QString& linkId, const FieldChanges& changes) {
    // With nothing to store, a single delete is enough and needs no transaction.
    if (changes.isEmpty()) {
        c.executeUpdate(QStringLiteral("DELETE FROM link_field_changes WHERE link_id = ?"), {linkId},
                        {kFieldChanges});
        return;
    }
    // The old records go and the new ones come together: a failure in between must not leave the
    // entry with no records, as its local changes would then look like none. The delete also has
    // to come first, because addFieldChanges skips fields that already have a record.
    c.transaction([&](db::DbConnection& tx) {
        tx.executeUpdate(QStringLiteral("DELETE FROM link_field_changes WHERE link_id = ?"), {linkId},
                         {kFieldChanges});
        addFieldChanges(tx, linkId, changes);
    });
}

// Adds to the records already there. A field that has one keeps it, and with it the older base;
// use setFieldChanges to replace a base. An unset base is written as SQL NULL, which
// fieldChangesByIds reads back as unset.
void LinksDao::addFieldChanges(db::DbConnection& c, const QString& linkId, const FieldChanges& changes) {
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        c.executeUpdate(
            QStringLiteral(
                "INSERT OR IGNORE INTO link_field_changes (link_id, field, before) VALUES (?, ?, ?)"),
            {linkId, it.key(),
             it.value() ? db::SqlValue(QString::fromStdString(it.value()->dump())) : db::SqlValue()},
            {kFieldChanges});
    }
}

bool LinksDao::sameFieldValue(const Json& a, const Json& b) {
    // Null and empty text both mean "no value" here. This is settled first, so null and false stay
    // different: false is a value.
    const auto empty = [](const Json& v) {
        return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
    };
    if (empty(a) || empty(b)) {
        return empty(a) && empty(b);
    }
    const auto flagLike = [](const Json& v) { return v.is_boolean() || v.is_number(); };
    // Flags may come as true/false on one side and as 1/0 on the other: true equals 1, and false
    // equals 0. Two numbers, or two booleans, are left to the plain comparison below, so 1 and 2
    // differ.
    if (a.is_boolean() != b.is_boolean() && flagLike(a) && flagLike(b)) {
        const auto truth = [](const Json& v) {
            return v.is_boolean() ? v.get<bool>() : v.get<double>() != 0.0;
        };
        return truth(a) == truth(b);
    }
    return a == b;
}

bool LinksDao::keepsFieldChangedHere(const Json& mine, const Json& theirs, const std::optional<Json>& base,
                                     bool bothChangedMine) {
    // Nothing needs keeping when both sides agree, or when the value here is back at its base,
    // since the edit then cancelled itself.
    if (sameFieldValue(mine, theirs) || (base && sameFieldValue(mine, *base))) {
        return false;
    }
    // With base "A" and "B" here, an "A" on the other side means only this side changed, so "B" is
    // kept. With "C" there, both changed, and bothChangedMine decides. It also decides when the
    // base is unknown, as nothing then shows who changed the field.
    return (base && sameFieldValue(theirs, *base)) || bothChangedMine;
}

// Called after a write has replaced an entry; `before` is the row as it was until then. Compares
// it with the row now stored and puts back the fields that were changed here and that the write
// left at their base. All reads and writes use the same connection and have to follow the write in
// the same job, or another write could come between.
void LinksDao::keepFieldsChangedHere(db::DbConnection& c, const LinkEntry& before, const QDateTime& now) {
    const FieldChanges changes = fieldChangesByIds(c, {before.id}).value(before.id);
    const std::optional<LinkEntry> written = linkRowById(c, before.id);
    // Without records, or without a row, nothing can be put back, and records left over for the
    // entry are removed.
    if (changes.isEmpty() || !written) {
        clearFieldChanges(c, {before.id});
        return;
    }
    const bool everyField = changes.contains(kEveryField);
    FieldChanges kept;
    for (const QString& field : trackedFields()) {
        const auto change = changes.constFind(field);
        // The workspace is passed over, so the one just written stands. Its record is not added to
        // `kept` and goes when the records are replaced below.
        if (field == u"workspace_id" || (change == changes.constEnd() && !everyField)) {
            continue;
        }
        // Title with base "A" and "B" before the write: if the write stored "A" again, "B" is
        // kept; if it stored "C", "C" stands, because the last argument is false.
        const Json mine = fieldWireValue(before, field);
        const Json theirs = fieldWireValue(*written, field);
        if (keepsFieldChangedHere(mine, theirs, change == changes.constEnd() ? std::nullopt : *change,
                                  false)) {
            // The new base is the value just written, since a later comparison has to start from
            // there.
            kept.insert(field, theirs);
        }
    }
    // Replaces the records even when nothing is kept, so that fields settled by the write no
    // longer count as changed here.
    setFieldChanges(c, before.id, kept);
    if (kept.isEmpty()) {
        return;
    }
    // A partial row: just the kept fields are copied from the earlier row, and columns not set
    // here stay as the write left them. Each name in `kept` comes from trackedFields(), so the
    // look-up cannot give nullptr.
    LinksCompanion values;
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        trackedField(it.key())->copy(values, before);
    }
    // Goes one above the version just written, not above the earlier row's, so the restored values
    // count as newer than that write: written 7 gives 8.
    values.version = written->version + 1;
    values.updatedAt = now.toUTC();
    // Holds a null date, which clears the column. An empty Value, as used for the read state in
    // updateLinkAsLocalEdit, would leave the column out instead.
    values.syncedAt = std::optional<QDateTime>();
    c.update(values, QStringLiteral("id = ?"), {before.id});
}

void LinksDao::forgetEmptiedRunOutputs(db::DbConnection& c, const QString& linkId, bool userSetDescription) {
    // The fields a processing run fills. Title and category are not among them, so their records
    // stay even when the field is empty.
    static const QStringList kRunOutputs{QStringLiteral("description"),     QStringLiteral("content_summary"),
                                         QStringLiteral("ai_tags"),         QStringLiteral("raw_information"),
                                         QStringLiteral("content_hash"),    QStringLiteral("ai_model_used"),
                                         QStringLiteral("content_format"),  QStringLiteral("content_access"),
                                         QStringLiteral("content_language")};
    // Looks at the stored row, so it has to run after the write that emptied the outputs.
    const std::optional<LinkEntry> row = linkRowById(c, linkId);
    if (!row) {
        return;
    }
    for (const QString& field : kRunOutputs) {
        // A description the user set is an edit even when it is empty, so its record stays.
        if (userSetDescription && field == u"description") {
            continue;
        }
        // Comparing with null also catches the empty text. Dropping the record keeps an output
        // that was merely emptied from counting as an edit made here, which could later win over a
        // filled one.
        if (sameFieldValue(fieldWireValue(*row, field), Json())) {
            c.executeUpdate(QStringLiteral("DELETE FROM link_field_changes WHERE link_id = ? AND field = ?"),
                            {linkId, field}, {kFieldChanges});
        }
    }
}

void LinksDao::clearFieldChanges(db::DbConnection& c, const QStringList& ids) {
    // Removes the records only; the entries and their values stay as they are. An empty list does
    // nothing.
    daos::forEachSlice(ids, kIdSliceSize, [&](const QStringList& slice) {
        c.executeUpdate(QStringLiteral("DELETE FROM link_field_changes WHERE link_id IN (") +
                            daos::placeholders(slice.size()) + QLatin1Char(')'),
                        daos::toArgs(slice), {kFieldChanges});
    });
}

QCoro::Task<bool> LinksDao::updateLinkAsLocalEdit(LinksCompanion companion) {
    auto job = [companion = std::move(companion)](db::DbConnection& c) { return updateLinkAsLocalEdit(c, companion); };
    return m_db.run(std::move(job));
}

// Marks the row instead of removing it, so the deletion can still be synced: the version goes up
// and synced_at is cleared. A second call finds is_deleted set, changes nothing and returns 0, so
// the first deletion time stays. Besides the user's own entries, one in a shared workspace
// qualifies: its workspace id is set and differs from its owner's id.
QCoro::Task<int> LinksDao::softDeleteLink(QString linkId, QString userId, QDateTime now) {
    return m_db.customUpdate(
        QStringLiteral("UPDATE links SET is_deleted = 1, deleted_at = ?, updated_at = ?, synced_at = NULL, version = ") +
            kNextVersion +
            QStringLiteral(" WHERE id = ? AND is_deleted = 0 AND (user_id = ? OR "
                           "(workspace_id IS NOT NULL AND workspace_id <> user_id))"),
        {now, now, linkId, userId}, {kLinks});
}

// ---- extracted URLs -----------------------------------------------------------------------------

QCoro::Task<std::vector<ExtractedUrl>> LinksDao::getExtractedUrlsForLink(QString linkId) {
    return m_db.selectRows<ExtractedUrl>(QStringLiteral("SELECT * FROM extracted_urls WHERE link_id = ?"),
                                                     {linkId});
}

QHash<QString, std::vector<ExtractedUrl>> LinksDao::extractedUrlsByLinkIds(db::DbConnection& c,
                                                                          const QStringList& linkIds) {
    // An empty list makes no query (there is no slice).
    QHash<QString, std::vector<ExtractedUrl>> map;
    // Entries without extracted addresses get no item in the map.
    daos::forEachSlice(linkIds, kIdSliceSize, [&](const QStringList& slice) {
        const QString sql = QStringLiteral("SELECT * FROM extracted_urls WHERE link_id IN (") +
                            daos::placeholders(slice.size()) + QLatin1Char(')');
        for (auto& row : c.selectRows<ExtractedUrl>(sql, daos::toArgs(slice))) {
            // The key is copied out first, because the row it belongs to is moved from on the next
            // line.
            QString key = row.linkId;
            map[key].push_back(std::move(row));
        }
    });
    return map;
}

QCoro::Task<QHash<QString, std::vector<ExtractedUrl>>> LinksDao::extractedUrlsByLinkIds(QStringList linkIds) {
    auto job = [linkIds](db::DbConnection& c) { return extractedUrlsByLinkIds(c, linkIds); };
    return m_db.run(std::move(job));
}

QHash<QString, LinkLocaleText> LinksDao::localeTextsByLinkIds(db::DbConnection& c, const QString& locale,
                                                              const QStringList& linkIds) {
    // Holds one text per entry; an entry without a text in this locale has no item, and the caller
    // chooses what to show instead.
    QHash<QString, LinkLocaleText> texts;
    daos::forEachSlice(linkIds, kLocaleTextSlice, [&](const QStringList& slice) {
        const QString sql = QStringLiteral("SELECT * FROM link_locale_texts WHERE locale = ? AND link_id IN (") +
                            daos::placeholders(slice.size()) + QLatin1Char(')');
        // The locale is bound before the ids, as its placeholder stands first, and takes one
        // parameter of each statement on top of the slice.
        for (auto& row : c.selectRows<LinkLocaleText>(sql, SqlArgs{locale} + daos::toArgs(slice))) {
            QString key = row.linkId;
            texts.insert(key, std::move(row));
        }
    });
    return texts;
}

// Delete and inserts are one transaction, so a failing insert does not leave the entry with part
// of its addresses. An empty list just removes those stored. The companions carry their own
// link_id, which is not checked against `linkId`.
void LinksDao::replaceExtractedUrls(db::DbConnection& c, const QString& linkId,
                                    const std::vector<ExtractedUrlsCompanion>& urls) {
    c.transaction([&](db::DbConnection& tx) {
        tx.deleteWhere(ExtractedUrlsTable::info(), QStringLiteral("link_id = ?"), {linkId});
        for (const auto& url : urls) {
            tx.insert(url);
        }
    });
}

QCoro::Task<> LinksDao::replaceExtractedUrls(QString linkId, std::vector<ExtractedUrlsCompanion> urls) {
    // The job owns its copies of the id and the addresses, and the call inside it resolves to the
    // static overload that takes a connection.
    auto work = [linkId = std::move(linkId), urls = std::move(urls)](db::DbConnection& c) {
        replaceExtractedUrls(c, linkId, urls);
    };
    co_await m_db.run(std::move(work));
}

QCoro::Task<> LinksDao::applyUrlBlockedFromSync(QString userId, QString reason, std::vector<Json> blocked) {
    // The usable addresses are collected before any database work, so malformed items are skipped
    // one by one and a list without a usable address starts no job.
    QStringList urls;
    for (const auto& item : blocked) {
        // Only a non-empty text names a web address; anything else cannot match a stored url.
        if (!item.is_object()) {
            continue;
        }
        auto it = item.find("url");
        if (it == item.end() || !it->is_string()) {
            continue;
        }
        const QString url = toQString(it->get<std::string>());
        if (!url.isEmpty()) {
            urls << url;
        }
    }
    if (urls.isEmpty()) {
        co_return;
    }
    // One statement per address and no transaction: marks already written stay when a later one fails.
    auto job = [userId, reason, urls](db::DbConnection& c) {
        // The address must match exactly, and each entry of the user that has it is marked,
        // deleted ones included. Version and updated_at stay, so a mark does not count as an edit.
        for (const auto& url : urls) {
            c.executeUpdate(QStringLiteral("UPDATE links SET sync_blocked_reason = ? WHERE user_id = ? AND url = ?"),
                            {reason, userId, url}, {kLinks});
        }
    };
    co_await m_db.run(std::move(job));
}

// ---- processing and health bookkeeping ------------------------------------------------------------

QCoro::Task<std::optional<QString>> LinksDao::getProcessingState(QString linkId, QString userId) {
    const QString sql =
        QStringLiteral("SELECT ai_processing_state FROM links WHERE id = ? AND user_id = ? AND is_deleted = 0");
    SqlArgs args{linkId, userId};
    // No value can mean two things to the caller: there is no such entry, or its state is NULL.
    auto row = co_await m_db.customSelectSingle(sql, std::move(args));
    if (!row) {
        co_return std::nullopt;
    }
    co_return row->text(QStringLiteral("ai_processing_state"));
}

QCoro::Task<QStringList> LinksDao::getPendingProcessingIds(QString userId) {
    // Failed entries are fetched with the waiting ones because whether they may run again is
    // decided by the error text, in the loop below. Oldest entries come first, so the queue is
    // worked in the order of saving.
    const QString sql =
        QStringLiteral("SELECT id, ai_processing_state, ai_processing_error FROM links WHERE user_id = ? AND "
                       "is_deleted = 0 AND ai_processing_state IN (?, ?, ?) ORDER BY created_at ASC");
    SqlArgs args{userId, kStatePending, kStatePendingReprocess, kStateFailed};
    auto rows = co_await m_db.customSelect(sql, std::move(args));
    QStringList ids;
    for (const auto& row : rows) {
        const QString state = row.text(QStringLiteral("ai_processing_state")).value_or(QString());
        const QString error = row.text(QStringLiteral("ai_processing_error")).value_or(QString());
        // A permanent failure stays out of the queue; a retryable or unexplained one goes back in.
        if (state == kStateFailed && error.toLower().startsWith(QStringLiteral("noretry:"))) {
            continue;
        }
        ids << row.text(QStringLiteral("id")).value_or(QString());
    }
    co_return ids;
}

// Runs the given statement and takes the first column of each row, so the statement must select
// the id first. The order of the statement is kept.
QCoro::Task<QStringList> LinksDao::idsWhere(QString sql, SqlArgs args) {
    auto rows = co_await m_db.customSelect(sql, args);
    QStringList ids;
    ids.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& row : rows) {
        ids << row.at(0).toString();
    }
    co_return ids;
}

QCoro::Task<QStringList> LinksDao::getFailedProcessingIds(QString userId) {
    // Lists each failed entry, including those marked "noretry:" that getPendingProcessingIds
    // leaves out, with the most recently updated first.
    return idsWhere(QStringLiteral("SELECT id FROM links WHERE user_id = ? AND is_deleted = 0 AND "
                                               "ai_processing_state = ? ORDER BY updated_at DESC"),
                                {userId, kStateFailed});
}

QCoro::Task<QStringList> LinksDao::getAwaitingAiProcessingIds(QString userId) {
    // Counts an entry that is being processed as still waiting, unlike getPendingProcessingIds,
    // and leaves failed ones out.
    return idsWhere(QStringLiteral("SELECT id FROM links WHERE user_id = ? AND is_deleted = 0 AND "
                                               "ai_processing_state IN (?, ?, ?) ORDER BY created_at ASC"),
                                {userId, kStatePending, kStateProcessing, kStatePendingReprocess});
}

QCoro::Task<int> LinksDao::resetStaleProcessingEntries(QString userId) {
    // At 12:00:00 the limit is 11:50:00. An entry last updated at 11:49:59 is reset, one updated
    // at exactly 11:50:00 is not yet, as the comparison is strict.
    const QDateTime limit = m_db.clock()->now().addSecs(-kStaleProcessingSeconds);
    // updated_at stays: going back to the queue is not an edit of the entry.
    return m_db.customUpdate(
        QStringLiteral("UPDATE links SET ai_processing_state = ?, ai_processing_error = NULL WHERE user_id = ? AND "
                       "is_deleted = 0 AND ai_processing_state = ? AND updated_at < ?"),
        {kStatePending, userId, kStateProcessing, limit}, {kLinks});
}

// Writes the "noretry:" prefix that getPendingProcessingIds looks for, so the entry is not queued
// again while it keeps this state and error. It still appears among the failed ids and in the
// failed count.
QCoro::Task<int> LinksDao::markProcessingPermanentlyFailed(QString linkId, QString userId) {
    return m_db.customUpdate(
        QStringLiteral("UPDATE links SET ai_processing_state = ?, ai_processing_error = ? WHERE id = ? AND user_id = ?"),
        {kStateFailed, QStringLiteral("noretry:retry_limit_reached"), linkId, userId}, {kLinks});
}

QCoro::Task<std::vector<LinkEntry>> LinksDao::getLinksNeedingHealthCheck(QString userId) {
    // One reading of the clock serves both limits, so they lie exactly four days apart.
    const QDateTime now = m_db.clock()->now();
    const QDateTime healthyLimit = now.addDays(-kHealthyRecheckDays);
    const QDateTime failingLimit = now.addDays(-kFailingRecheckDays);
    // An address answered with 404 four days ago is due, one answered with 200 four days ago is
    // not, and after eight days both are. One checked without a status waits the full seven days.
    // SQLite sorts NULL first in ascending order, so entries never checked lead the batch,
    // followed by those checked longest ago.
    return m_db.selectRows<LinkEntry>(
        kSelectLinks +
            QStringLiteral("user_id = ? AND is_deleted = 0 AND url IS NOT NULL AND length(url) > 0 AND ("
                           "last_health_check_at IS NULL"
                           " OR (http_status_code IS NOT NULL AND http_status_code >= ? AND last_health_check_at < ?)"
                           " OR ((http_status_code IS NULL OR http_status_code < ?) AND last_health_check_at < ?))"
                           " ORDER BY last_health_check_at ASC LIMIT ?"),
        {userId, kFailingStatus, failingLimit, kFailingStatus, healthyLimit, kHealthCheckBatch});
}

QCoro::Task<int> LinksDao::updateHealthCheck(QString linkId, QString userId, QDateTime checkedAt,
                                             std::optional<int> statusCode) {
    // No status is stored as NULL, not as 0, because the query for due entries tests for NULL. The
    // check time is written either way, so an address that gave no answer is not picked again at
    // once.
    const QVariant code = statusCode ? QVariant(static_cast<qint64>(*statusCode)) : QVariant();
    return m_db.customUpdate(
        QStringLiteral("UPDATE links SET last_health_check_at = ?, http_status_code = ? WHERE id = ? AND "
                       "user_id = ? AND is_deleted = 0"),
        {checkedAt, code, linkId, userId}, {kLinks});
}

// ---- entry counts -------------------------------------------------------------------------------

QCoro::Task<int> LinksDao::countWhere(QString condition, SqlArgs args) {
    const QVariant value = co_await m_db.customSelectValue(QStringLiteral("SELECT COUNT(id) FROM links WHERE ") + condition, args);
    co_return toCount(value);
}

QCoro::Task<bool> LinksDao::isMediaPathNamedByOtherLink(QString linkId, QStringList storedPaths) {
    // An empty path would match entries that merely have an empty path stored. The comparison with
    // QString() removes null and empty texts alike.
    storedPaths.removeAll(QString());
    if (storedPaths.isEmpty()) {
        co_return false;
    }
    // Deleted entries count as well, since is_deleted is not tested: a file stays in use as long
    // as any other row names it.
    const int others =
        co_await countWhere(QStringLiteral("id <> ? AND local_media_path IN (") +
                                daos::placeholders(storedPaths.size()) + QLatin1Char(')'),
                            SqlArgs{linkId} + daos::toArgs(storedPaths));
    co_return others > 0;
}

QCoro::Task<int> LinksDao::getTotalEntryCount(QString userId) {
    return countWhere(QStringLiteral("user_id = ? AND is_deleted = 0"), {userId});
}

QCoro::Task<int> LinksDao::getFileEntryCount(QString userId) {
    // Takes the same source types as the lists' file filter, so the count and the list agree on
    // what a file is.
    return countWhere(QStringLiteral("user_id = ? AND is_deleted = 0 AND source_type IN (") +
                                      daos::placeholders(kFileSourceTypes.size()) + QLatin1Char(')'),
                                  SqlArgs{userId} + daos::toArgs(kFileSourceTypes));
}

QCoro::Task<int> LinksDao::getPendingEntryCount(QString userId) {
    // Counts the state "pending" alone; entries being processed or waiting for another run are not
    // in this number.
    return countWhere(QStringLiteral("user_id = ? AND is_deleted = 0 AND ai_processing_state = ?"),
                                  {userId, kStatePending});
}

QCoro::Task<int> LinksDao::getFailedEntryCount(QString userId) {
    return countWhere(QStringLiteral("user_id = ? AND is_deleted = 0 AND ai_processing_state = ?"),
                                  {userId, kStateFailed});
}

QCoro::Task<int> LinksDao::getProcessedEntryCount(QString userId) {
    // A partial result counts as processed, so it appears in neither the pending nor the failed
    // count.
    return countWhere(QStringLiteral("user_id = ? AND is_deleted = 0 AND ai_processing_state IN (?, ?)"),
                                  {userId, kStateCompleted, kStatePartial});
}

QCoro::Task<int> LinksDao::getPrivateNotProcessedEntryCount(QString userId) {
    // Private entries in the state "none", which getAwaitingAiProcessingIds does not return.
    return countWhere(
        QStringLiteral("user_id = ? AND is_deleted = 0 AND is_private = 1 AND ai_processing_state = ?"),
        {userId, kStateNone});
}

namespace {

// Ids per statement: well below SQLite's limit on bound parameters.
constexpr int kRemovalSlice = 500;

} // namespace

// Deletes the entries with their rows in five dependent tables and returns the media paths that no
// remaining entry names; the files themselves are left to the caller. It opens no transaction of
// its own, so a caller that needs all or nothing opens one around it.
QStringList LinksDao::removeLinksForGood(db::DbConnection& c, const QStringList& ids) {
    if (ids.isEmpty()) {
        return {};
    }
    QStringList paths;
    // Keeps each path once, across slices too, while the list beside it keeps the order in which
    // the paths were found.
    QSet<QString> seen;
    daos::forEachSlice(ids, kRemovalSlice, [&](const QStringList& slice) {
        // The same placeholders and values serve each statement of the slice, so the entries and
        // their dependent rows are chosen by identical ids.
        const QString in = daos::placeholders(slice.size());
        const SqlArgs args = daos::toArgs(slice);
        // The paths must be read before the rows are deleted below; afterwards nothing would tell
        // which files the entries had.
        for (const SqlRow& row :
             c.select(QStringLiteral("SELECT local_media_path FROM links WHERE id IN (") + in +
                          QStringLiteral(") AND local_media_path IS NOT NULL AND local_media_path <> ''"),
                      args)) {
            const QString path = row.at(0).toString();
            if (!seen.contains(path)) {
                seen.insert(path);
                paths << path;
            }
        }
        c.executeUpdate(QStringLiteral("DELETE FROM link_tags WHERE link_id IN (") + in + QLatin1Char(')'), args,
                        {QStringLiteral("link_tags")});
        c.executeUpdate(QStringLiteral("DELETE FROM extracted_urls WHERE link_id IN (") + in + QLatin1Char(')'), args,
                        {QStringLiteral("extracted_urls")});
        c.executeUpdate(QStringLiteral("DELETE FROM link_locale_texts WHERE link_id IN (") + in + QLatin1Char(')'),
                        args, {QStringLiteral("link_locale_texts")});
        c.executeUpdate(QStringLiteral("DELETE FROM link_read_toggles WHERE link_id IN (") + in + QLatin1Char(')'),
                        args, {kReadToggles});
        c.executeUpdate(QStringLiteral("DELETE FROM link_field_changes WHERE link_id IN (") + in +
                            QLatin1Char(')'),
                        args, {kFieldChanges});
        // The entries go last, after the rows that refer to them by id.
        c.deleteWhere(LinksTable::info(), QStringLiteral("id IN (") + in + QLatin1Char(')'), args);
    });
    // A file another entry still names stays (a folded duplicate handed its file on).
    QSet<QString> stillNamed;
    // Asked only after the deletes of all slices. If entries 1 and 600 of the list share a file,
    // they fall into different slices of 500; asked after the first slice, the file would still
    // seem to be in use.
    daos::forEachSlice(paths, kRemovalSlice, [&](const QStringList& slice) {
        for (const SqlRow& row : c.select(QStringLiteral("SELECT DISTINCT local_media_path FROM links "
                                                         "WHERE local_media_path IN (") +
                                              daos::placeholders(slice.size()) + QLatin1Char(')'),
                                          daos::toArgs(slice))) {
            stillNamed.insert(row.at(0).toString());
        }
    });
    QStringList unreferenced;
    for (const QString& path : paths) {
        if (!stillNamed.contains(path)) {
            unreferenced << path;
        }
    }
    return unreferenced;
}

// ---- read toggles made here ---------------------------------------------------------------------

bool LinksDao::recordReadToggle(db::DbConnection& c, const QString& linkId, bool isRead, const QDateTime& at) {
    // The entry and the record of the toggle change together: neither a read mark without its
    // record nor a record without the mark may remain.
    return c.transaction([&](db::DbConnection& tx) {
        // Marking as unread clears read_at instead of keeping the earlier time.
        const db::SqlValue readAt = isRead ? db::SqlValue(at) : db::SqlValue();
        if (tx.executeUpdate(QStringLiteral("UPDATE links SET is_read = ?, read_at = ?, updated_at = ?, version = ") +
                                 kNextVersion + QStringLiteral(" WHERE id = ?"),
                             {isRead, readAt, at, linkId}, {kLinks}) == 0) {
            // No row was updated, so the entry does not exist; returning here keeps a toggle from
            // being recorded for it.
            return false;
        }
        // One record per entry: a second toggle replaces the value and the time of the first, so
        // just the latest is kept. This differs from the field changes, where the first record
        // stays.
        tx.executeUpdate(QStringLiteral("INSERT INTO link_read_toggles (link_id, is_read, toggled_at) VALUES (?, ?, ?) "
                                        "ON CONFLICT (link_id) DO UPDATE SET is_read = excluded.is_read, "
                                        "toggled_at = excluded.toggled_at"),
                         {linkId, isRead, at}, {kReadToggles});
        return true;
    });
}

QCoro::Task<bool> LinksDao::recordReadToggle(QString linkId, bool isRead, QDateTime at) {
    auto job = [linkId, isRead, at](db::DbConnection& c) { return recordReadToggle(c, linkId, isRead, at); };
    return m_db.run(std::move(job));
}

namespace {
QHash<QString, LinksDao::ReadToggle> readTogglesWhere(db::DbConnection& c, const QString& condition,
                                                      const SqlArgs& args) {
    QHash<QString, LinksDao::ReadToggle> out;
    // The join drops toggles whose entry has no row. Conditions passed in name their columns by
    // the aliases: "t" for the toggle, "l" for the entry.
    c.forEachRow(QStringLiteral("SELECT t.link_id, t.is_read, t.toggled_at FROM link_read_toggles t "
                                "JOIN links l ON l.id = t.link_id WHERE ") +
                     condition,
                 args, [&out](sqlite3_stmt* stmt) {
                     out.insert(db::cellValue(stmt, 0).toString(),
                                LinksDao::ReadToggle{db::cellValue(stmt, 1).toLongLong() != 0,
                                                     db::dateTimeFromStored(db::cellValue(stmt, 2).toLongLong())});
                 });
    return out;
}
} // namespace

QHash<QString, LinksDao::ReadToggle> LinksDao::readTogglesInWorkspace(db::DbConnection& c, const QString& workspaceId) {
    return readTogglesWhere(c, QStringLiteral("l.workspace_id = ?"), {workspaceId});
}

QHash<QString, LinksDao::ReadToggle> LinksDao::readTogglesByIds(db::DbConnection& c, const QStringList& ids) {
    QHash<QString, ReadToggle> out;
    daos::forEachSlice(ids, kIdSliceSize, [&](const QStringList& slice) {
        // Merges the slice's toggles into the result. Ids without a toggle get no item.
        out.insert(readTogglesWhere(c, QStringLiteral("t.link_id IN (") + daos::placeholders(slice.size()) +
                                           QLatin1Char(')'),
                                    daos::toArgs(slice)));
    });
    return out;
}

// Deletes the record only if it still has the value and the time the caller saw. If the entry was
// marked read at 10:00 and toggled again at 10:05, a call with the 10:00 toggle deletes nothing
// and the newer one stays.
void LinksDao::dropReadToggleIfSame(db::DbConnection& c, const QString& linkId, const ReadToggle& toggle) {
    c.executeUpdate(QStringLiteral("DELETE FROM link_read_toggles WHERE link_id = ? AND is_read = ? AND toggled_at = ?"),
                    {linkId, toggle.isRead, toggle.toggledAt}, {kReadToggles});
}

void LinksDao::moveReadToggle(db::DbConnection& c, const QString& fromId, const QString& toId) {
    // Without this check, the delete at the end would remove the entry's own toggle.
    if (fromId == toId) {
        return;
    }
    // This read joins the links table, so it has to run while the row of `fromId` still exists;
    // once that is gone, its toggle is not found and nothing is moved.
    const QHash<QString, ReadToggle> toggles = readTogglesByIds(c, {fromId, toId});
    const auto from = toggles.constFind(fromId);
    if (from == toggles.constEnd()) {
        return;
    }
    const auto to = toggles.constFind(toId);
    // The later toggle wins. With 10:05 on the old entry and 10:00 on the new one, the new entry
    // takes over value and time; with equal times it keeps its own. Times are compared in their
    // stored form, so a difference the database does not keep cannot decide.
    if (to == toggles.constEnd() || db::dateTimeToStored(to->toggledAt) < db::dateTimeToStored(from->toggledAt)) {
        // The read mark of the entry follows the toggle, with the toggle's time as read_at or NULL
        // for unread. Version and updated_at stay as they are, unlike in recordReadToggle.
        c.executeUpdate(QStringLiteral("UPDATE links SET is_read = ?, read_at = ? WHERE id = ?"),
                        {from->isRead, from->isRead ? db::SqlValue(from->toggledAt) : db::SqlValue(), toId}, {kLinks});
        c.executeUpdate(QStringLiteral("INSERT INTO link_read_toggles (link_id, is_read, toggled_at) VALUES (?, ?, ?) "
                                       "ON CONFLICT (link_id) DO UPDATE SET is_read = excluded.is_read, "
                                       "toggled_at = excluded.toggled_at"),
                        {toId, from->isRead, from->toggledAt}, {kReadToggles});
    }
    // Runs whichever toggle won, so the old entry never keeps one.
    c.executeUpdate(QStringLiteral("DELETE FROM link_read_toggles WHERE link_id = ?"), {fromId}, {kReadToggles});
}

} // namespace qn
