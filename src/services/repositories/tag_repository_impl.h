#pragma once

#include "core/domain/repositories/tag_repository.h"

#include <memory>

namespace qn {

class TagsDao;
class TaskScope;

// Tags and their pairing with entries, over the tags access object. Every tag it hands out has a
// link count of 0: the lists and searches that use it do not show counts.
class TagRepositoryImpl final : public TagRepository {
public:
    // The watched lists are made in the task scope.
    TagRepositoryImpl(TagsDao& tagsDao, std::shared_ptr<TaskScope> tasks);

    QCoro::Task<QString> save(TagEntity tag) override;
    QCoro::Task<std::optional<TagEntity>> findByName(QString name, QString userId) override;
    QCoro::Task<QList<TagEntity>> searchTags(QString query, QString userId, bool includeLegacyNullTags,
                                             std::optional<QString> workspaceId) override;
    QCoro::Task<QStringList> resolveOrCreateByNames(QStringList names, QString userId, std::optional<QString> workspaceId,
                                                    bool includeLegacyNullTags, QDateTime createdAt) override;
    Stream<QList<TagEntity>> watchAll(bool includeLegacyNullTags, std::optional<QString> workspaceId) override;

    QCoro::Task<> setTagsForLink(QString linkId, QStringList tagIds) override;
    QCoro::Task<> addTagToLink(QString linkId, QString tagId) override;
    QCoro::Task<> removeTagFromLink(QString linkId, QString tagId) override;
    QCoro::Task<bool> linkHasTag(QString linkId, QString tagId) override;
    QCoro::Task<QHash<QString, int>> tagLinkCounts() override;

private:
    // The access object lives as long as the database, which outlives every repository.
    TagsDao& m_tags;
    std::shared_ptr<TaskScope> m_tasks;
};

} // namespace qn
