#include "core/domain/usecases/resolve_tag_ids.h"

#include "core/errors/app_exception.h"

#include <QSet>
#include <QUuid>

namespace qn {

namespace {

QCoro::Task<std::optional<QString>> findTagId(std::shared_ptr<TagRepository> tags, QString name, QString userId,
                                              bool includeLegacy, std::optional<QString> workspaceId) {
    const QList<TagEntity> found = co_await tags->searchTags(name, userId, includeLegacy, workspaceId);
    const QString wanted = tagNameKey(name);
    for (const TagEntity& tag : found) {
        if (tagNameKey(tag.name) == wanted) {
            co_return tag.id;
        }
    }
    co_return std::nullopt;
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
    QSet<QString> handled;
    for (const QString& rawName : names) {
        const QString name = rawName.trimmed();
        if (name.isEmpty()) {
            continue;
        }
        const QString key = tagNameKey(name);
        if (handled.contains(key)) {
            continue;
        }
        handled.insert(key);

        if (auto existing = co_await findTagId(tags, name, userId, includeLegacyNullTags, workspaceId)) {
            ids.append(*existing);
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
            ids.append(co_await tags->save(tag));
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
        ids.append(*winner);
    }
    co_return ids;
}

} // namespace qn
