#pragma once

#include "core/domain/entities/tag_entity.h"
#include "core/domain/repositories/stream.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// Tags and their assignment to entries. includeLegacyNullTags counts tags without a workspace as
// the personal workspace's.
class TagRepository {
public:
    virtual ~TagRepository() = default;

    // Returns the id of the inserted tag.
    virtual QCoro::Task<QString> save(TagEntity tag) = 0;
    // The user's tag with that name, ignoring case.
    virtual QCoro::Task<std::optional<TagEntity>> findByName(QString name, QString userId) = 0;
    // Tags of the scope whose names contain the query.
    virtual QCoro::Task<QList<TagEntity>> searchTags(QString query, QString userId, bool includeLegacyNullTags,
                                                     std::optional<QString> workspaceId) = 0;
    // The ids of the named tags of the scope (the workspace's; without one, the user's), making the
    // missing ones with the user, the workspace and the time given. Names are trimmed and matched
    // ignoring case; blank names and repeats are skipped; one id per distinct name, in the order of
    // first appearance. All names at once, whatever their number.
    virtual QCoro::Task<QStringList> resolveOrCreateByNames(QStringList names, QString userId,
                                                            std::optional<QString> workspaceId,
                                                            bool includeLegacyNullTags, QDateTime createdAt) = 0;
    virtual Stream<QList<TagEntity>> watchAll(bool includeLegacyNullTags, std::optional<QString> workspaceId) = 0;

    // Replaces the entry's tag set.
    virtual QCoro::Task<> setTagsForLink(QString linkId, QStringList tagIds) = 0;
    virtual QCoro::Task<> addTagToLink(QString linkId, QString tagId) = 0;
    virtual QCoro::Task<> removeTagFromLink(QString linkId, QString tagId) = 0;
    virtual QCoro::Task<bool> linkHasTag(QString linkId, QString tagId) = 0;
    // The number of entries carrying each tag, by tag id (tags on no entry are absent).
    virtual QCoro::Task<QHash<QString, int>> tagLinkCounts() = 0;
};

} // namespace qn
