#include "core/domain/usecases/resolve_category_id.h"

namespace qn {

std::optional<CategoryEntity> matchCategoryInWorkspace(const QList<CategoryEntity>& categories, const QString& name) {
    const QString wanted = name.trimmed().toLower();
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    for (const CategoryEntity& category : categories) {
        const bool inCatalogue = !category.workspaceId || category.workspaceId->isEmpty();
        if (inCatalogue && category.name.trimmed().toLower() == wanted) {
            return category;
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> resolveExistingCategoryId(std::shared_ptr<CategoryRepository> categories,
                                                              QString name, QString userId) {
    const Stream<QList<CategoryEntity>> stream = categories->watchAll(userId, std::nullopt, true);
    const QList<CategoryEntity> list = co_await stream.first();
    if (auto match = matchCategoryInWorkspace(list, name)) {
        co_return match->id;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> resolveEnrichmentCategoryId(std::shared_ptr<CategoryRepository> categories,
                                                                std::optional<QString> suggestedName,
                                                                std::optional<QString> suggestedId, QString userId) {
    if (suggestedId && !suggestedId->isEmpty()) {
        const std::optional<CategoryEntity> found = co_await categories->getById(*suggestedId, userId);
        if (found) {
            co_return *suggestedId;
        }
    }
    if (suggestedName && !suggestedName->isEmpty()) {
        co_return co_await resolveExistingCategoryId(categories, *suggestedName, userId);
    }
    co_return std::nullopt;
}

} // namespace qn
