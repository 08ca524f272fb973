#include "core/domain/usecases/resolve_tag_ids.h"

#include "core/domain/entities/tag_name_index.h"
#include "core/errors/app_exception.h"

#include <QSet>
#include <QUuid>

namespace qn {

namespace {

QCoro::Task<std::optional<QString>> findTagId(std::shared_ptr<TagRepository> tags, QString name, QString userId,
                                              bool includeLegacy, std::optional<QString> workspaceId) {
    const QList<TagEntity> found = co_await tags->searchTags(name, userId, includeLegacy, workspaceId);
    TagNameIndex index;
    for (const TagEntity& tag : found) {
        index.add(tag.name, tag.id);
    }
    co_return index.find(name);
}

bool mentionsUnique(const QString& text) {
    return text.contains(QLatin1String("UNIQUE")) || text.contains(QLatin1String("unique"));
}

// Another writer created the same tag between our search and our insert.
bool isUniqueConflict(const DatabaseException& error) {
    return mentionsUnique(error.message()) || (error.cause() && mentionsUnique(describeError(error.cause())));
}

} // namespace

bool includeLegacyNullTags(const std::optional<QString>& activeWorkspaceId, const QString& personalWorkspaceId) {
    if (!activeWorkspaceId || activeWorkspaceId->isEmpty()) {
        return true;
    }
    return *activeWorkspaceId == personalWorkspaceId;
}

QCoro::Task<QStringList> resolveOrCreateTagIds(std::shared_ptr<TagRepository> tags, QString userId,
                                               std::optional<QString> workspaceId, QStringList names,
                                               bool includeLegacyNullTags, std::shared_ptr<Clock> clock) {
    requireClock(clock, "resolveOrCreateTagIds");
    QStringList ids;
    // Names that only compare equal may stand for two tags (the very name is found first), and two
    // names may stand for one: each name is looked up, each tag taken once.
    QSet<QString> handled;
    QSet<QString> taken;
    const auto take = [&ids, &taken](const QString& id) {
        if (!taken.contains(id)) {
            taken.insert(id);
            ids.append(id);
        }
    };
    for (const QString& rawName : names) {
        const QString name = rawName.trimmed();
        if (name.isEmpty() || handled.contains(name)) {
            continue;
        }
        handled.insert(name);

        if (auto existing = co_await findTagId(tags, name, userId, includeLegacyNullTags, workspaceId)) {
            take(*existing);
            continue;
        }

        TagEntity tag;
        tag.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        tag.userId = userId;
        tag.name = name;
        tag.createdAt = clock->now();
        tag.workspaceId = workspaceId;
        tag.linkCount = 0;

        std::exception_ptr saveError;
        bool uniqueConflict = false;
        try {
            take(co_await tags->save(tag));
            continue;
        } catch (const DatabaseException& error) {
            saveError = std::current_exception();
            uniqueConflict = isUniqueConflict(error);
        } catch (...) {
            saveError = std::current_exception();
        }
        if (!uniqueConflict) {
            std::rethrow_exception(saveError);
        }
        auto winner = co_await findTagId(tags, name, userId, includeLegacyNullTags, workspaceId);
        if (!winner) {
            std::rethrow_exception(saveError);
        }
        take(*winner);
    }
    co_return ids;
}

} // namespace qn
