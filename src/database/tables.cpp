/*
 * Defines the table descriptions that the header declares and gathers pointers to them in one
 * list. Each definition reuses the header's column list and adds the key columns and unique keys,
 * which that list does not hold. The list is hand-kept: a new table needs both a definition and an
 * entry in allSchemaEntities.
 */
#include "database/tables.h"

namespace qn {

namespace {
// Column order is kept. The call's parentheses also let a key of several columns pass as one macro
// argument; a bare brace list would be split at its commas.
QStringList keyOf(std::initializer_list<const char*> names) {
    QStringList out;
    for (const char* n : names) {
        out << QString::fromUtf8(n);
    }
    return out;
}
} // namespace

#define QN_NO_UNIQUE std::vector<QStringList>{}
// One unique key of two columns, not two keys. is_deleted is not part of it, so a row flagged as
// deleted still occupies its name in the workspace.
#define QN_WORKSPACE_NAME_UNIQUE std::vector<QStringList>{keyOf({"workspace_id", "name"})}

// Keys are given by SQL name ("link_id"), not by field name (linkId), and as plain strings they
// are not checked by the compiler against the column list.
QN_DB_DEFINE_TABLE_INFO(DeviceEntry, "DevicesCompanion", "devices", QN_DEVICES_COLUMNS, keyOf({"id"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(Category, "CategoriesCompanion", "categories", QN_CATEGORIES_COLUMNS, keyOf({"id"}),
                        QN_WORKSPACE_NAME_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(LinkEntry, "LinksCompanion", "links", QN_LINKS_COLUMNS, keyOf({"id"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(Tag, "TagsCompanion", "tags", QN_TAGS_COLUMNS, keyOf({"id"}), QN_WORKSPACE_NAME_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(LinkTag, "LinkTagsCompanion", "link_tags", QN_LINK_TAGS_COLUMNS, keyOf({"link_id", "tag_id"}),
                        QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(LinkLocaleText, "LinkLocaleTextsCompanion", "link_locale_texts", QN_LINK_LOCALE_TEXTS_COLUMNS,
                        keyOf({"link_id", "locale"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(LinkReadToggle, "LinkReadTogglesCompanion", "link_read_toggles", QN_LINK_READ_TOGGLES_COLUMNS,
                        keyOf({"link_id"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(LinkFieldChange, "LinkFieldChangesCompanion", "link_field_changes",
                        QN_LINK_FIELD_CHANGES_COLUMNS, keyOf({"link_id", "field"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(ApiCallLogEntry, "", "api_call_log", QN_API_CALL_LOG_COLUMNS, keyOf({"id"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(SyncMetaData, "SyncMetaCompanion", "sync_meta", QN_SYNC_META_COLUMNS,
                        keyOf({"device_id", "user_id", "workspace_id"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(ExtractedUrl, "ExtractedUrlsCompanion", "extracted_urls", QN_EXTRACTED_URLS_COLUMNS,
                        keyOf({"id"}), QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(WorkspaceEntry, "WorkspacesCompanion", "workspaces", QN_WORKSPACES_COLUMNS, keyOf({"id"}),
                        QN_NO_UNIQUE)
QN_DB_DEFINE_TABLE_INFO(TeamMemberEntry, "TeamMembersCompanion", "team_members", QN_TEAM_MEMBERS_COLUMNS,
                        keyOf({"workspace_id", "user_id"}), QN_NO_UNIQUE)

namespace db {
const std::vector<const TableInfo*>& allSchemaEntities() {
    // Built on the first call and shared afterwards. Tables named in a REFERENCES clause come
    // before the tables that refer to them, such as workspaces before team_members.
    static const std::vector<const TableInfo*> all{
        &DeviceEntry::tableInfo(),     &Category::tableInfo(),
        &LinkEntry::tableInfo(),       &Tag::tableInfo(),
        &LinkTag::tableInfo(),         &LinkLocaleText::tableInfo(),
        &ApiCallLogEntry::tableInfo(), &SyncMetaData::tableInfo(),
        &ExtractedUrl::tableInfo(),    &WorkspaceEntry::tableInfo(),
        &TeamMemberEntry::tableInfo(), &LinkReadToggle::tableInfo(),
        &LinkFieldChange::tableInfo(),
    };
    return all;
}
} // namespace db

} // namespace qn
