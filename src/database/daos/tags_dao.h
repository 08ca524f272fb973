#pragma once

#include "database/app_database.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace qn {

// Tags and the pairing of links with tags. Hands out rows, catches nothing.
class TagsDao {
public:
    explicit TagsDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    // Tags of the workspace (with the flag, also tags without a workspace) that are not deleted, any
    // user, by name (byte-wise, so capitals first).
    WatchPtr<std::vector<Tag>> watchAllTags(bool includeLegacyNullTags, QString workspaceId);
    // Names containing the trimmed search text, letter case ignored by tagNameKey ("%" and "_" in it are plain characters). Without a workspace id the user's tags of
    // every workspace; with one, that workspace's tags of every user.
    QCoro::Task<std::vector<Tag>> searchTags(QString search, QString userId, bool includeLegacyNullTags,
                                             std::optional<QString> workspaceId);
    // The tag of that very name, else the first by name whose name compares equal (tagNameKey);
    // deleted tags included.
    QCoro::Task<std::optional<Tag>> findTagByName(QString name, QString userId);
    QCoro::Task<std::optional<Tag>> findTagByNameInWorkspace(QString name, QString workspaceId);

    // Where names are looked up: the workspace's tags (with the flag, also those without one), or
    // without a workspace the user's tags of every workspace. Deleted tags are not found.
    struct NameScope {
        QString userId;
        std::optional<QString> workspaceId;
        bool includeLegacyNullTags = false;
    };
    // The ids of the named tags, each tag once in the order of first appearance (names trimmed,
    // blank ones skipped): a name finds the scope's tag of that very name before one whose name only
    // compares equal (TagNameIndex), so an entry carrying "Über" and "über" keeps both; a name no tag
    // of the scope carries, nor one made for an earlier name, gets the tag `newTag` makes of it. One
    // look-up for all names and every new tag in one transaction, however many names: an entry may
    // carry a hundred thousand tags.
    QCoro::Task<QStringList> resolveTagNames(QStringList names, NameScope scope,
                                             std::function<TagsCompanion(const QString& name)> newTag);
    static QStringList resolveTagNames(db::DbConnection& c, const QStringList& names, const NameScope& scope,
                                       const std::function<TagsCompanion(const QString& name)>& newTag);

    QCoro::Task<qint64> insertTag(TagsCompanion companion);
    QCoro::Task<qint64> addTagToLink(QString linkId, QString tagId);
    QCoro::Task<int> removeTagFromLink(QString linkId, QString tagId);
    QCoro::Task<bool> linkHasTag(QString linkId, QString tagId);
    // In one transaction: every pairing of the link goes, then one pairing per id in order. An id
    // listed twice fails the whole call and the link keeps its former tags.
    QCoro::Task<> setTagsForLink(QString linkId, QStringList tagIds);

    // Worker-side forms of the writes above, for work run inside AppDatabase::run / transaction. Same
    // checks and statements; setTagsForLink nests as a savepoint inside an open transaction.
    static qint64 insertTag(db::DbConnection& c, const TagsCompanion& companion);
    static qint64 addTagToLink(db::DbConnection& c, const QString& linkId, const QString& tagId);
    static void setTagsForLink(db::DbConnection& c, const QString& linkId, const QStringList& tagIds);

    // Deleted tags included; no defined order.
    QCoro::Task<std::vector<Tag>> getTagsByLinkId(QString linkId);
    // One joined query per slice of at most kIdSliceSize ids; links without tags have no key.
    QCoro::Task<QHash<QString, std::vector<Tag>>> tagsByLinkIds(QStringList linkIds);
    // Worker side of the above, for a caller that reads more in the same job.
    static QHash<QString, std::vector<Tag>> tagsByLinkIds(db::DbConnection& c, const QStringList& linkIds);
    // Pairings per tag id over all users, deleted links and tags included.
    QCoro::Task<QHash<QString, int>> getTagLinkCounts();
    // Worker side of the above.
    static QHash<QString, int> tagLinkCounts(db::DbConnection& c);
    // Worker side: the same counts for the tags the link carries only.
    static QHash<QString, int> tagLinkCountsOfLink(db::DbConnection& c, const QString& linkId);

    // Moves the pairings of the user's links (deleted ones included) from one tag to another. A link
    // that already carries the new tag just loses the former one. Reports link_tags as changed.
    QCoro::Task<> remapTagIdForUser(QString userId, QString fromTagId, QString toTagId);
    // Hard delete of the tag row; its pairings stay (a merge re-points them first). Rows deleted.
    QCoro::Task<int> deleteTag(QString tagId);

    // Worker-side forms of the merge writes, so a merge can re-point pairings and drop the duplicate
    // tag in one transaction. The remap nests as a savepoint inside an open transaction.
    static void remapTagIdForUser(db::DbConnection& c, const QString& userId, const QString& fromTagId,
                                  const QString& toTagId);
    static int deleteTag(db::DbConnection& c, const QString& tagId);
    // Worker side: the tag gives every pairing it has, of any user's link, to another tag (a link
    // carrying both keeps one) and its row goes, so no pairing is left naming a missing tag. Nests
    // as a savepoint inside an open transaction.
    static void foldTagInto(db::DbConnection& c, const QString& fromTagId, const QString& toTagId);
    // Worker side: the tags go for good with every pairing that names them, so no pairing is left
    // naming a missing tag. Long lists go in slices. Nests as a savepoint inside an open transaction.
    static void removeTagsWithPairings(db::DbConnection& c, const QStringList& tagIds);
    // Worker side: the tags' rows stay (a deleted tag's tombstone) and every pairing naming them goes.
    static void dropPairingsOfTags(db::DbConnection& c, const QStringList& tagIds);
    // Worker side: sets the tag's name and nothing else (not a local edit: updated_at and version
    // stay). Used to move a name out of the way of another tag's write.
    static void setTagNameOnly(db::DbConnection& c, const QString& tagId, const QString& name);
    // Worker side: the tag rows of the ids in any workspace, deleted ones included, one query per
    // slice of ids; ids without a row have no key.
    static QHash<QString, Tag> tagRowsByIds(db::DbConnection& c, const QStringList& ids);
    // Worker side: the tag row of the id in any workspace, deleted ones included.
    static std::optional<Tag> tagRowById(db::DbConnection& c, const QString& tagId);
    // Worker side: the workspace's live tags whose names have one of the name keys (tagNameKey), in
    // one query.
    static std::vector<Tag> liveTagsOfWorkspaceByKeys(db::DbConnection& c, const QString& workspaceId,
                                                      const QStringList& keys);
    // Worker side: what a local edit moves on the rows of the ids, for many rows at once (a pass
    // checking its planned writes); ids without a row have no key.
    struct ChangeState {
        std::optional<QDateTime> updatedAt;
        qint64 version = 0;
    };
    static QHash<QString, ChangeState> changeStatesByIds(db::DbConnection& c, const QStringList& ids);

    static constexpr int kIdSliceSize = 400;

private:
    AppDatabase& m_db;
};

} // namespace qn
