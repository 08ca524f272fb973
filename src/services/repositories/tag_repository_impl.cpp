/*
 * Carries tag operations to the tags access object and turns its rows into entities. The public
 * methods are not coroutines themselves: they pass their arguments on to free coroutines, which
 * take the access object by reference and the rest by value, so a suspended call does not depend
 * on the repository object. The access object is not owned and must outlive those calls. The write
 * helper and the try blocks turn a data-layer failure into a DatabaseException with the
 * operation's own message. Tags made here get their row from newTagRow, whether saved singly or
 * created while names are resolved.
 */
#include "services/repositories/tag_repository_impl.h"

#include "core/utils/run_in_pool.h"
#include "database/daos/tags_dao.h"
#include "services/models/entity_mappers.h"
#include "services/repositories/repository_errors.h"
#include "services/repositories/watch_stream.h"

#include <QUuid>

#include <stdexcept>

namespace qn {

namespace {

QList<TagEntity> toEntities(const std::vector<Tag>& rows) {
    QList<TagEntity> tags;
    tags.reserve(static_cast<qsizetype>(rows.size()));
    for (const Tag& row : rows) {
        tags.append(TagMapper::toEntity(row));
    }
    return tags;
}

// Awaits a write of the access object, reporting its failure under the operation's message.
template <typename T>
QCoro::Task<> write(QCoro::Task<T> work, QString failure) {
    // The task's failure is rethrown at the co_await, so the await has to stand inside the try.
    // Whatever value the task yields is dropped, which lets one helper serve writes with different
    // result types.
    try {
        co_await std::move(work);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), failure);
    }
}

// The row of a tag made here. It is a change here until the sync sends it: it carries its making as
// its change time, which is what the differential pass looks for (without one only a full pass
// would ever send it).
TagsCompanion newTagRow(const TagEntity& tag) {
    TagsCompanion row = TagMapper::toCompanion(tag);
    row.updatedAt = std::optional<QDateTime>(tag.createdAt);
    return row;
}

// The id returned is the one the caller put in the entity; none is generated here. A tag created
// at 10:00 is stored with 10:00 as its change time as well.
QCoro::Task<QString> saveImpl(TagsDao& tags, TagEntity tag) {
    co_await write(tags.insertTag(newTagRow(tag)), QStringLiteral("Failed to save tag"));
    co_return tag.id;
}

QCoro::Task<std::optional<TagEntity>> findByNameImpl(TagsDao& tags, QString name, QString userId) {
    try {
        const std::optional<Tag> row = co_await tags.findTagByName(name, userId);
        if (!row) {
            // No match is an ordinary result, not a failure: the caller gets an empty optional and
            // no exception.
            co_return std::nullopt;
        }
        co_return TagMapper::toEntity(*row);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to find tag by name"));
    }
}

QCoro::Task<QList<TagEntity>> searchImpl(TagsDao& tags, QString query, QString userId, bool includeLegacyNullTags,
                                         std::optional<QString> workspaceId) {
    try {
        const std::vector<Tag> rows = co_await tags.searchTags(query, userId, includeLegacyNullTags, workspaceId);
        // The rows are converted within the coroutine itself, not in the pool as watchedTags does,
        // and inside the try, so a failing conversion is reported like a failing query.
        co_return toEntities(rows);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to search tags"));
    }
}

QCoro::Task<QStringList> resolveNamesImpl(TagsDao& tags, QStringList names, TagsDao::NameScope scope,
                                          QDateTime createdAt) {
    // Builds the row for one name. The user and workspace are copied into the closure here because
    // scope is moved away in the call below. Each invocation makes a fresh id, while createdAt is
    // shared, so two tags created by one call differ in id but carry the same time.
    auto newTag = [userId = scope.userId, workspaceId = scope.workspaceId, createdAt](const QString& name) {
        TagEntity tag;
        tag.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        tag.userId = userId;
        tag.name = name;
        tag.createdAt = createdAt;
        tag.workspaceId = workspaceId;
        return newTagRow(tag);
    };
    try {
        // Awaiting before returning matters: handing back the task unawaited would let its failure
        // escape the catch below.
        co_return co_await tags.resolveTagNames(std::move(names), std::move(scope), std::move(newTag));
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to save tag"));
    }
}

// A workspace may hold a hundred thousand tags: their records are made in the pool, not in one
// stretch of the UI thread at every change of a tag or a pairing.
QCoro::Task<QList<TagEntity>> watchedTags(std::shared_ptr<const std::vector<Tag>> rows) {
    // The closure takes over the shared pointer, so the rows stay alive while the pool reads them,
    // even if the sender of the rows lets go of its own copy.
    auto make = [rows = std::move(rows)] { return std::make_shared<QList<TagEntity>>(toEntities(*rows)); };
    const std::shared_ptr<QList<TagEntity>> made = co_await runInPool(std::move(make));
    // The list is moved out of its holder, so the holder must not be read after this.
    co_return std::move(*made);
}

QCoro::Task<bool> linkHasTagImpl(TagsDao& tags, QString linkId, QString tagId) {
    try {
        co_return co_await tags.linkHasTag(linkId, tagId);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to check link-tag association"));
    }
}

} // namespace

TagRepositoryImpl::TagRepositoryImpl(TagsDao& tagsDao, std::shared_ptr<TaskScope> tasks)
    : m_tags(tagsDao), m_tasks(std::move(tasks)) {
    // The member is tested, not the parameter: tasks has already been moved from and would be null
    // here every time.
    if (!m_tasks) {
        throw std::invalid_argument("TagRepositoryImpl needs a task scope");
    }
}

QCoro::Task<QString> TagRepositoryImpl::save(TagEntity tag) {
    return saveImpl(m_tags, std::move(tag));
}

QCoro::Task<std::optional<TagEntity>> TagRepositoryImpl::findByName(QString name, QString userId) {
    return findByNameImpl(m_tags, std::move(name), std::move(userId));
}

QCoro::Task<QList<TagEntity>> TagRepositoryImpl::searchTags(QString query, QString userId, bool includeLegacyNullTags,
                                                            std::optional<QString> workspaceId) {
    return searchImpl(m_tags, std::move(query), std::move(userId), includeLegacyNullTags, std::move(workspaceId));
}

QCoro::Task<QStringList> TagRepositoryImpl::resolveOrCreateByNames(QStringList names, QString userId,
                                                                  std::optional<QString> workspaceId,
                                                                  bool includeLegacyNullTags, QDateTime createdAt) {
    // The scope is filled by position, so these values must follow the order of the fields in
    // NameScope.
    TagsDao::NameScope scope{std::move(userId), std::move(workspaceId), includeLegacyNullTags};
    return resolveNamesImpl(m_tags, std::move(names), std::move(scope), std::move(createdAt));
}

Stream<QList<TagEntity>> TagRepositoryImpl::watchAll(bool includeLegacyNullTags, std::optional<QString> workspaceId) {
    // The closure below captures this pointer instead of the repository, so it needs only the
    // access object to be alive when it runs. The rows it yields go through watchedTags to become
    // the entities of the stream.
    TagsDao* tags = &m_tags;
    // Without a workspace only the tags without one can match (with the flag); a null id matches
    // no workspace.
    return WatchStream<std::vector<Tag>, QList<TagEntity>>::create(
        m_tasks,
        [tags, includeLegacyNullTags, ws = workspaceId.value_or(QString())] {
            return tags->watchAllTags(includeLegacyNullTags, ws);
        },
        watchedTags);
}

QCoro::Task<> TagRepositoryImpl::setTagsForLink(QString linkId, QStringList tagIds) {
    // The access object's task is created first, with the arguments moved into it, and then handed
    // to write, which awaits it and names this operation if it fails.
    return write(m_tags.setTagsForLink(std::move(linkId), std::move(tagIds)),
                 QStringLiteral("Failed to set tags for link"));
}

QCoro::Task<> TagRepositoryImpl::addTagToLink(QString linkId, QString tagId) {
    return write(m_tags.addTagToLink(std::move(linkId), std::move(tagId)), QStringLiteral("Failed to add tag to link"));
}

QCoro::Task<> TagRepositoryImpl::removeTagFromLink(QString linkId, QString tagId) {
    return write(m_tags.removeTagFromLink(std::move(linkId), std::move(tagId)),
                 QStringLiteral("Failed to remove tag from link"));
}

QCoro::Task<bool> TagRepositoryImpl::linkHasTag(QString linkId, QString tagId) {
    return linkHasTagImpl(m_tags, std::move(linkId), std::move(tagId));
}

QCoro::Task<QHash<QString, int>> TagRepositoryImpl::tagLinkCounts() { return m_tags.getTagLinkCounts(); }

} // namespace qn
