/*
 * Turns column lists into C++ types by the X-macro technique. Each list is expanded by the row
 * macro and, for tables with a partial row, again by the companion macro; a small table class then
 * binds the two types through db::Table. tables.cpp hands the same list to the table description,
 * so a column added, renamed or retyped in the list reaches all of them together. Rows are
 * declared before the companions and tables that name them. The hash specialisations come last,
 * once the row types exist and namespace qn is closed.
 */
#pragma once

// The twelve tables of the local database, each described once. From each column list come the row
// record (e.g. LinkEntry), the partial row (e.g. LinksCompanion), the table class (e.g. LinksTable)
// and the CREATE TABLE text.
//
// Column list entries: X(field, "sql_name", Kind, nullable, default, flags, "constraint").

#include "database/table_support.h"

namespace qn {

// ---- devices ---------------------------------------------------------------------------------------
#define QN_DEVICES_COLUMNS(X)                                                                         \
    X(id, "id", Text, false, ColumnDefault::clientUuid(), 0, "")                                      \
    X(userId, "user_id", Text, false, ColumnDefault::sqlText("00000000-0000-4000-a000-000000000001"), 0, "") \
    X(deviceName, "device_name", Text, true, ColumnDefault::none(), 0, "")                            \
    X(platform, "platform", Text, true, ColumnDefault::none(), 0, "")                                 \
    X(alias, "alias", Text, true, ColumnDefault::none(), 0, "")                                       \
    X(lastSeenAt, "last_seen_at", DateTime, true, ColumnDefault::none(), 0, "")                       \
    X(lastSyncAt, "last_sync_at", DateTime, true, ColumnDefault::none(), 0, "")                       \
    X(createdAt, "created_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(updatedAt, "updated_at", DateTime, false, ColumnDefault::clientNow(), 0, "")

// No column here is required on insert: each is nullable or has a default, so a device row can be
// created with no field given. The updated_at default covers creation; nothing in the list
// refreshes it on a later write, so the writer has to set it. Categories, links and tags point
// here through created_by_device_id with no ON DELETE action, so where foreign keys are enforced a
// device row that is still referred to cannot be deleted.
QN_DB_DECLARE_ROW(DeviceEntry, QN_DEVICES_COLUMNS)
QN_DB_DECLARE_COMPANION(DevicesCompanion, DeviceEntry, QN_DEVICES_COLUMNS)
struct DevicesTable : db::Table<DeviceEntry, DevicesCompanion> { using Table::Table; };

// ---- categories ------------------------------------------------------------------------------------
#define QN_CATEGORIES_COLUMNS(X)                                                                      \
    X(id, "id", Text, false, ColumnDefault::clientUuid(), 0, "")                                      \
    X(userId, "user_id", Text, false, ColumnDefault::sqlText("00000000-0000-4000-a000-000000000001"), 0, "") \
    X(workspaceId, "workspace_id", Text, true, ColumnDefault::none(), 0, "")                          \
    X(name, "name", Text, false, ColumnDefault::none(), db::kRequiredOnInsert | db::kMinLength1, "")  \
    X(color, "color", Text, true, ColumnDefault::none(), 0, "")                                       \
    X(icon, "icon", Text, true, ColumnDefault::none(), 0, "")                                         \
    X(sortOrder, "sort_order", Integer, false, ColumnDefault::sqlInteger(0), 0, "")                   \
    X(updatedAt, "updated_at", DateTime, true, ColumnDefault::none(), 0, "")                          \
    X(isDeleted, "is_deleted", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")               \
    X(deletedAt, "deleted_at", DateTime, true, ColumnDefault::none(), 0, "")                          \
    X(version, "version", Integer, false, ColumnDefault::sqlInteger(1), 0, "")                        \
    X(createdAt, "created_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(createdByDeviceId, "created_by_device_id", Text, true, ColumnDefault::none(), 0, "REFERENCES devices (id)")

// The two flags on name cover different cases: one demands that a value is given, the other that
// it has at least one character, so "" does not pass for a name. sort_order starts at 0 for all
// new categories, so a listing needs a second sort key to order ties. Unlike in devices,
// updated_at may be null and readers must handle that. is_deleted and deleted_at are independent
// columns; the code that marks a row deleted has to set both.
QN_DB_DECLARE_ROW(Category, QN_CATEGORIES_COLUMNS)
QN_DB_DECLARE_COMPANION(CategoriesCompanion, Category, QN_CATEGORIES_COLUMNS)
struct CategoriesTable : db::Table<Category, CategoriesCompanion> { using Table::Table; };

// ---- links -----------------------------------------------------------------------------------------
#define QN_LINKS_COLUMNS(X)                                                                           \
    X(id, "id", Text, false, ColumnDefault::clientUuid(), 0, "")                                      \
    X(userId, "user_id", Text, false, ColumnDefault::sqlText("00000000-0000-4000-a000-000000000001"), 0, "") \
    X(workspaceId, "workspace_id", Text, true, ColumnDefault::none(), 0, "")                          \
    X(url, "url", Text, true, ColumnDefault::none(), 0, "")                                           \
    X(title, "title", Text, false, ColumnDefault::none(), db::kRequiredOnInsert | db::kMinLength1, "") \
    X(description, "description", Text, true, ColumnDefault::none(), 0, "")                           \
    X(contentSummary, "content_summary", Text, true, ColumnDefault::none(), 0, "")                    \
    X(categoryId, "category_id", Text, true, ColumnDefault::none(), 0, "REFERENCES categories (id)")  \
    X(sourceType, "source_type", Text, false, ColumnDefault::sqlText("manual"), 0, "")                \
    X(localMediaPath, "local_media_path", Text, true, ColumnDefault::none(), 0, "")                   \
    X(remoteMediaPath, "remote_media_path", Text, true, ColumnDefault::none(), 0, "")                 \
    X(aiTags, "ai_tags", Text, true, ColumnDefault::none(), 0, "")                                    \
    X(isFavorite, "is_favorite", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")             \
    X(isRead, "is_read", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")                     \
    X(readAt, "read_at", DateTime, true, ColumnDefault::none(), 0, "")                                \
    X(isPrivate, "is_private", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")               \
    X(syncedAt, "synced_at", DateTime, true, ColumnDefault::none(), 0, "")                            \
    X(isDeleted, "is_deleted", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")               \
    X(deletedAt, "deleted_at", DateTime, true, ColumnDefault::none(), 0, "")                          \
    X(version, "version", Integer, false, ColumnDefault::sqlInteger(1), 0, "")                        \
    X(createdAt, "created_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(updatedAt, "updated_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(rawInformation, "raw_information", Text, true, ColumnDefault::none(), 0, "")                    \
    X(aiProcessedAt, "ai_processed_at", DateTime, true, ColumnDefault::none(), 0, "")                 \
    X(aiProcessingState, "ai_processing_state", Text, false, ColumnDefault::sqlText("none"), 0, "")   \
    X(aiModelUsed, "ai_model_used", Text, true, ColumnDefault::none(), 0, "")                         \
    X(contentHash, "content_hash", Text, true, ColumnDefault::none(), 0, "")                          \
    X(contentLanguage, "content_language", Text, true, ColumnDefault::none(), 0, "")                  \
    X(bodyHash, "body_hash", Text, true, ColumnDefault::none(), 0, "")                                \
    X(contentEdited, "content_edited", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")       \
    X(lastHealthCheckAt, "last_health_check_at", DateTime, true, ColumnDefault::none(), 0, "")        \
    X(httpStatusCode, "http_status_code", Integer, true, ColumnDefault::none(), 0, "")                \
    X(contentFormat, "content_format", Text, true, ColumnDefault::none(), 0, "")                      \
    X(contentAccess, "content_access", Text, true, ColumnDefault::none(), 0, "")                      \
    X(createdByDeviceId, "created_by_device_id", Text, true, ColumnDefault::none(), 0, "REFERENCES devices (id)") \
    X(syncBlockedReason, "sync_blocked_reason", Text, true, ColumnDefault::none(), 0, "")             \
    X(aiProcessingError, "ai_processing_error", Text, true, ColumnDefault::none(), 0, "")

// The title is the one value an insert must supply; url may be null, so an entry need not have an
// address. With just the title "A" given, a row gets source_type "manual", ai_processing_state
// "none", version 1, all its Boolean columns false, and no category. is_read with read_at, like
// is_deleted with deleted_at, is a pair that the schema does not tie together, so both halves must
// be written in the same change. The last companion argument is extra member text placed in the
// struct, the same slot that other companions use for an insert function.
QN_DB_DECLARE_ROW(LinkEntry, QN_LINKS_COLUMNS)
QN_DB_DECLARE_COMPANION(LinksCompanion, LinkEntry, QN_LINKS_COLUMNS, QN_DB_COPY_WITH(LinksCompanion))
struct LinksTable : db::Table<LinkEntry, LinksCompanion> { using Table::Table; };

// ---- tags ------------------------------------------------------------------------------------------
// synced_version: the version of the row the server holds as this device's row holds it (written
// from the server's record, or acknowledged after a push); none for a tag the server never had. A
// tag whose version is another holds a change made here (tagChangedHere).
#define QN_TAGS_COLUMNS(X)                                                                            \
    X(id, "id", Text, false, ColumnDefault::clientUuid(), 0, "")                                      \
    X(userId, "user_id", Text, false, ColumnDefault::sqlText("00000000-0000-4000-a000-000000000001"), 0, "") \
    X(workspaceId, "workspace_id", Text, true, ColumnDefault::none(), 0, "")                          \
    X(name, "name", Text, false, ColumnDefault::none(), db::kRequiredOnInsert | db::kMinLength1, "")  \
    X(updatedAt, "updated_at", DateTime, true, ColumnDefault::none(), 0, "")                          \
    X(isDeleted, "is_deleted", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")               \
    X(deletedAt, "deleted_at", DateTime, true, ColumnDefault::none(), 0, "")                          \
    X(version, "version", Integer, false, ColumnDefault::sqlInteger(1), 0, "")                        \
    X(createdAt, "created_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(createdByDeviceId, "created_by_device_id", Text, true, ColumnDefault::none(), 0, "REFERENCES devices (id)") \
    X(syncedVersion, "synced_version", Integer, true, ColumnDefault::none(), 0, "")

// Worked example: a new tag has version 1 and synced_version null, so the server never had it.
// Once version 3 is acknowledged, both are 3. A local edit that raises version to 4 leaves
// synced_version at 3, and the difference marks the unsent change until 4 is acknowledged. This is
// why synced_version has no default: a default of 1 would equal the default version and make a
// brand new tag look already synced. Code that writes a server record must set both columns
// together.
QN_DB_DECLARE_ROW(Tag, QN_TAGS_COLUMNS)
QN_DB_DECLARE_COMPANION(TagsCompanion, Tag, QN_TAGS_COLUMNS, QN_DB_COPY_WITH(TagsCompanion))
struct TagsTable : db::Table<Tag, TagsCompanion> { using Table::Table; };

// ---- link_tags -------------------------------------------------------------------------------------
#define QN_LINK_TAGS_COLUMNS(X)                                                                       \
    X(linkId, "link_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "REFERENCES links (id)") \
    X(tagId, "tag_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "REFERENCES tags (id)")

// A plain join table whose two columns together form the key: link L1 with tags T1 and T2 takes
// two rows, and a second (L1, T1) conflicts with the first. The link and the tag must be stored
// before the row that joins them, and neither reference cascades, so join rows have to go before
// their parents are removed. There is no is_deleted column, so a removed pairing leaves no mark in
// this table.
QN_DB_DECLARE_ROW(LinkTag, QN_LINK_TAGS_COLUMNS)
QN_DB_DECLARE_COMPANION(LinkTagsCompanion, LinkTag, QN_LINK_TAGS_COLUMNS,
                        static LinkTagsCompanion insert(QString linkId, QString tagId) {
                            // A fresh companion has no column set; the two assignments below mark
                            // theirs as present, which satisfies both required columns.
                            LinkTagsCompanion c;
                            // The parameter has the same name as the field, so the field must be
                            // reached through c. The parameters are taken by value and moved,
                            // which spares a second string copy.
                            c.linkId = std::move(linkId);
                            c.tagId = std::move(tagId);
                            return c;
                        })
struct LinkTagsTable : db::Table<LinkTag, LinkTagsCompanion> { using Table::Table; };

// ---- link_locale_texts -----------------------------------------------------------------------------
#define QN_LINK_LOCALE_TEXTS_COLUMNS(X)                                                               \
    X(linkId, "link_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "REFERENCES links (id)") \
    X(locale, "locale", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")                \
    X(bodyHash, "body_hash", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")           \
    X(title, "title", Text, true, ColumnDefault::none(), 0, "")                                       \
    X(contentSummary, "content_summary", Text, true, ColumnDefault::none(), 0, "")                    \
    X(description, "description", Text, true, ColumnDefault::none(), 0, "")                          \
    X(sourceLanguage, "source_language", Text, true, ColumnDefault::none(), 0, "")

QN_DB_DECLARE_ROW(LinkLocaleText, QN_LINK_LOCALE_TEXTS_COLUMNS)
QN_DB_DECLARE_COMPANION(LinkLocaleTextsCompanion, LinkLocaleText, QN_LINK_LOCALE_TEXTS_COLUMNS)
struct LinkLocaleTextsTable : db::Table<LinkLocaleText, LinkLocaleTextsCompanion> { using Table::Table; };

// ---- link_read_toggles -----------------------------------------------------------------------------
// A read toggle made on this device that the server has not acknowledged yet, with the time this
// device made it. What the server sends never lands here: only the user's own toggles do.
#define QN_LINK_READ_TOGGLES_COLUMNS(X)                                                               \
    X(linkId, "link_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")               \
    X(isRead, "is_read", Boolean, false, ColumnDefault::none(), db::kRequiredOnInsert, "")            \
    X(toggledAt, "toggled_at", DateTime, false, ColumnDefault::none(), db::kRequiredOnInsert, "")

// The key is link_id alone, so a link has at most one pending toggle and a second one must replace
// the first: read at 10:00, then unread at 10:05, should leave a single row with is_read false and
// 10:05. Neither is_read nor toggled_at has a default, because an omitted value would otherwise be
// recorded as a choice or a time the user never made. link_id carries no REFERENCES clause, so the
// schema neither demands a matching link nor clears the row when the link goes.
QN_DB_DECLARE_ROW(LinkReadToggle, QN_LINK_READ_TOGGLES_COLUMNS)
QN_DB_DECLARE_COMPANION(LinkReadTogglesCompanion, LinkReadToggle, QN_LINK_READ_TOGGLES_COLUMNS)
struct LinkReadTogglesTable : db::Table<LinkReadToggle, LinkReadTogglesCompanion> { using Table::Table; };

// ---- link_field_changes ----------------------------------------------------------------------------
// A field of an entry changed on this device that the server has not acknowledged yet, with the wire
// value it held before the first such change (JSON text): the base both sides changed from. A field
// "*" stands for every field, with no base known (rows unsent when the record was first kept).
#define QN_LINK_FIELD_CHANGES_COLUMNS(X)                                                                     \
    X(linkId, "link_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")                      \
    X(field, "field", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")                         \
    X(before, "before", Text, true, ColumnDefault::none(), 0, "")

// The key is link and field, and the first base has to survive later edits. If the server holds
// the title "A" and the user changes it to "B" and then "C", before must stay "A"; overwriting it
// with "B" would compare against a value the server never had. Since before holds JSON text, a
// column null (no base) differs from the four characters null (the value was null), and readers
// must keep the two apart. BEFORE is also an SQL keyword, so quote the column name in handwritten
// statements.
QN_DB_DECLARE_ROW(LinkFieldChange, QN_LINK_FIELD_CHANGES_COLUMNS)
QN_DB_DECLARE_COMPANION(LinkFieldChangesCompanion, LinkFieldChange, QN_LINK_FIELD_CHANGES_COLUMNS)
struct LinkFieldChangesTable : db::Table<LinkFieldChange, LinkFieldChangesCompanion> {
    using Table::Table;
};

// ---- api_call_log (read only: no partial row) ------------------------------------------------------
#define QN_API_CALL_LOG_COLUMNS(X)                                                                    \
    X(id, "id", Text, false, ColumnDefault::clientUuid(), 0, "")                                      \
    X(linkId, "link_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "REFERENCES links (id)") \
    X(transactionId, "transaction_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "") \
    X(callType, "call_type", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")           \
    X(state, "state", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")                  \
    X(stateText, "state_text", Text, true, ColumnDefault::none(), 0, "")                              \
    X(requestPayload, "request_payload", Text, true, ColumnDefault::none(), 0, "")                    \
    X(responsePayload, "response_payload", Text, true, ColumnDefault::none(), 0, "")                  \
    X(errorMessage, "error_message", Text, true, ColumnDefault::none(), 0, "")                        \
    X(durationMs, "duration_ms", Integer, true, ColumnDefault::none(), 0, "")                         \
    X(createdAt, "created_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(completedAt, "completed_at", DateTime, true, ColumnDefault::none(), 0, "")

// db::NoCompanion takes the place of a partial row, so this header offers no type for composing an
// insert into the log. The required flags stay in the list because the same list also feeds the
// row record and the table description. link_id may not be null, so a call that belongs to no link
// cannot be recorded. duration_ms, completed_at and both payloads may be null, and a null duration
// must not be read as 0 ms.
QN_DB_DECLARE_ROW(ApiCallLogEntry, QN_API_CALL_LOG_COLUMNS)
struct ApiCallLogTable : db::Table<ApiCallLogEntry, db::NoCompanion> { using Table::Table; };

// ---- sync_meta -------------------------------------------------------------------------------------
#define QN_SYNC_META_COLUMNS(X)                                                                       \
    X(deviceId, "device_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")           \
    X(userId, "user_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")               \
    X(workspaceId, "workspace_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")     \
    X(lastSyncAt, "last_sync_at", DateTime, true, ColumnDefault::none(), 0, "")                       \
    X(lastFullSyncAt, "last_full_sync_at", DateTime, true, ColumnDefault::none(), 0, "")              \
    X(lastSyncStatus, "last_sync_status", Text, false, ColumnDefault::sqlText("none"), 0, "")         \
    X(lastSyncRunAt, "last_sync_run_at", DateTime, true, ColumnDefault::none(), 0, "")               \
    X(lastSyncStartedAt, "last_sync_started_at", DateTime, true, ColumnDefault::none(), 0, "")

// The key has three parts and there is no generated id: one device and user syncing two workspaces
// has two rows, each with its own times and status. workspace_id may not be null here, although it
// may be in categories, links and tags, so a null taken from one of those rows cannot be copied
// across as it is. A row created from its key alone has status "none" and null in its four time
// columns, which readers must accept as not recorded yet.
QN_DB_DECLARE_ROW(SyncMetaData, QN_SYNC_META_COLUMNS)
QN_DB_DECLARE_COMPANION(SyncMetaCompanion, SyncMetaData, QN_SYNC_META_COLUMNS)
struct SyncMetaTable : db::Table<SyncMetaData, SyncMetaCompanion> { using Table::Table; };

// ---- extracted_urls --------------------------------------------------------------------------------
#define QN_EXTRACTED_URLS_COLUMNS(X)                                                                  \
    X(id, "id", Text, false, ColumnDefault::clientUuid(), 0, "")                                      \
    X(linkId, "link_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "REFERENCES links (id)") \
    X(url, "url", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")                      \
    X(description, "description", Text, true, ColumnDefault::none(), 0, "")                           \
    X(urlType, "url_type", Text, false, ColumnDefault::sqlText("url"), 0, "")                         \
    X(createdAt, "created_at", DateTime, false, ColumnDefault::clientNow(), 0, "")

// The key is the generated id and no unique key is declared, so the same url can be stored twice
// for one link; code that extracts again must clear or compare the existing rows first. Unlike
// links.url, the url here is required. An insert that gives no url_type gets "url". The reference
// to links does not cascade, so where foreign keys are enforced these rows must be removed before
// their link.
QN_DB_DECLARE_ROW(ExtractedUrl, QN_EXTRACTED_URLS_COLUMNS)
QN_DB_DECLARE_COMPANION(ExtractedUrlsCompanion, ExtractedUrl, QN_EXTRACTED_URLS_COLUMNS)
struct ExtractedUrlsTable : db::Table<ExtractedUrl, ExtractedUrlsCompanion> { using Table::Table; };

// ---- workspaces ------------------------------------------------------------------------------------
#define QN_WORKSPACES_COLUMNS(X)                                                                      \
    X(id, "id", Text, false, ColumnDefault::clientUuid(), 0, "")                                      \
    X(kind, "kind", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")                    \
    X(name, "name", Text, true, ColumnDefault::none(), 0, "")                                         \
    X(ownerId, "owner_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")             \
    X(maxTeamSize, "max_team_size", Integer, false, ColumnDefault::sqlInteger(5), 0, "")              \
    X(isDeleted, "is_deleted", Boolean, false, ColumnDefault::sqlBoolean(false), 0, "")               \
    X(deletedAt, "deleted_at", DateTime, true, ColumnDefault::none(), 0, "")                          \
    X(createdAt, "created_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(updatedAt, "updated_at", DateTime, false, ColumnDefault::clientNow(), 0, "")                    \
    X(version, "version", Integer, false, ColumnDefault::sqlInteger(1), 0, "")

// max_team_size is a stored number, 5 unless given; no constraint here compares it with the number
// of team_members rows, so code that adds a member has to check it. owner_id is plain text with no
// REFERENCES clause, and storing an owner does not create a member row. Unlike category and tag
// names, a workspace name may be null and need not be unique, so it cannot serve to identify a
// workspace.
QN_DB_DECLARE_ROW(WorkspaceEntry, QN_WORKSPACES_COLUMNS)
QN_DB_DECLARE_COMPANION(WorkspacesCompanion, WorkspaceEntry, QN_WORKSPACES_COLUMNS,
                        // The insert form: kind and owner id present, everything else as in `others`.
                        static WorkspacesCompanion insert(QString kind, QString ownerId,
                                                          WorkspacesCompanion others = {}) {
                            // The arguments win over whatever others already holds: if others.kind
                            // is "a", insert("b", "u1", others) returns kind "b". As others is
                            // taken by value, the companion the caller passed in keeps its own
                            // "a".
                            others.kind = std::move(kind);
                            others.ownerId = std::move(ownerId);
                            // A by-value parameter is moved out on return without an explicit
                            // std::move.
                            return others;
                        })
struct WorkspacesTable : db::Table<WorkspaceEntry, WorkspacesCompanion> { using Table::Table; };

// ---- team_members ----------------------------------------------------------------------------------
#define QN_TEAM_MEMBERS_COLUMNS(X)                                                                    \
    X(workspaceId, "workspace_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert,        \
      "REFERENCES workspaces (id) ON DELETE CASCADE")                                                 \
    X(userId, "user_id", Text, false, ColumnDefault::none(), db::kRequiredOnInsert, "")               \
    X(role, "role", Text, false, ColumnDefault::sqlText("member"), 0, "")                             \
    X(joinedAt, "joined_at", DateTime, false, ColumnDefault::clientNow(), 0, "")

// The one reference in this schema that cascades: where foreign keys are enforced, deleting a
// workspaces row deletes its members too. Setting workspaces.is_deleted is an ordinary update and
// leaves the members in place, so queries on members must check the workspace's flag themselves.
// The key is workspace and user, so a person has one role per workspace, and changing it means
// updating the row. role falls back to "member", and no constraint limits which texts it may hold.
QN_DB_DECLARE_ROW(TeamMemberEntry, QN_TEAM_MEMBERS_COLUMNS)
QN_DB_DECLARE_COMPANION(TeamMembersCompanion, TeamMemberEntry, QN_TEAM_MEMBERS_COLUMNS)
struct TeamMembersTable : db::Table<TeamMemberEntry, TeamMembersCompanion> { using Table::Table; };

namespace db {
// The twelve tables in schema order (the order of creation).
const std::vector<const TableInfo*>& allSchemaEntities();
} // namespace db

} // namespace qn

// Row records hash like their hash() so they can key unordered containers.
#define QN_DB_STD_HASH(Row)                                                                           \
    template <> struct std::hash<qn::Row> {                                                           \
        std::size_t operator()(const qn::Row& r) const noexcept { return r.hash(); }                  \
    };
// These stand outside namespace qn because a std::hash specialisation cannot be declared inside an
// unrelated namespace; the macro adds the qn:: prefix, so bare row names are passed. Unordered
// containers also rely on equality, so rows that compare equal must return the same hash(). As the
// operator is noexcept, an exception leaving hash() would end the program. A new row type needs
// its own line here, ahead of the first container keyed by it.
QN_DB_STD_HASH(DeviceEntry)
QN_DB_STD_HASH(Category)
QN_DB_STD_HASH(LinkEntry)
QN_DB_STD_HASH(Tag)
QN_DB_STD_HASH(LinkTag)
QN_DB_STD_HASH(LinkLocaleText)
QN_DB_STD_HASH(LinkReadToggle)
QN_DB_STD_HASH(LinkFieldChange)
QN_DB_STD_HASH(ApiCallLogEntry)
QN_DB_STD_HASH(SyncMetaData)
QN_DB_STD_HASH(ExtractedUrl)
QN_DB_STD_HASH(WorkspaceEntry)
QN_DB_STD_HASH(TeamMemberEntry)
#undef QN_DB_STD_HASH
