#include "services/repositories/category_repository_impl.h"

#include "database/daos/categories_dao.h"
#include "services/models/entity_mappers.h"
#include "services/repositories/repository_errors.h"
#include "services/repositories/watch_stream.h"

#include <algorithm>

namespace qn {

namespace {

using Rows = std::vector<Category>;

QCoro::Task<QList<CategoryEntity>> withCounts(CategoriesDao* dao, QString userId,
                                              std::optional<QString> countWorkspaceId, bool countIncludeNullWorkspace,
                                              std::shared_ptr<const Rows> rows) {
    QList<CategoryEntity> categories;
    categories.reserve(static_cast<qsizetype>(rows->size()));
    for (const Category& row : *rows) {
        const int count =
            co_await dao->getCategoryLinkCount(row.id, userId, countIncludeNullWorkspace, countWorkspaceId);
        categories.append(CategoryMapper::toEntity(row, count));
    }
    sortByUse(categories);
    co_return categories;
}

QCoro::Task<std::optional<CategoryEntity>> getByIdImpl(CategoriesDao& dao, QString categoryId, QString userId) {
    try {
        const std::optional<Category> row = co_await dao.getCategoryById(categoryId, userId);
        if (!row) {
            co_return std::nullopt;
        }
        const int count = co_await dao.getCategoryLinkCount(categoryId, userId, false, std::nullopt);
        co_return CategoryMapper::toEntity(*row, count);
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get category by id"));
    }
}

} // namespace

void sortByUse(QList<CategoryEntity>& categories) {
    std::stable_sort(categories.begin(), categories.end(), [](const CategoryEntity& a, const CategoryEntity& b) {
        if (a.linkCount != b.linkCount) {
            return a.linkCount > b.linkCount;
        }
        return a.name.toLower() < b.name.toLower();
    });
}

Stream<QList<CategoryEntity>> CategoryRepositoryImpl::watchAll(QString userId, std::optional<QString> countWorkspaceId,
                                                               bool countIncludeNullWorkspace) {
    CategoriesDao* dao = &m_categories;
    WatchStream<Rows, QList<CategoryEntity>>::Resolve resolve = [dao, userId, countWorkspaceId,
                                                                 countIncludeNullWorkspace](std::shared_ptr<const Rows> rows) {
        return withCounts(dao, userId, countWorkspaceId, countIncludeNullWorkspace, std::move(rows));
    };
    return WatchStream<Rows, QList<CategoryEntity>>::create(
        m_tasks, [dao, userId] { return dao->watchAllCategories(userId); }, std::move(resolve));
}

QCoro::Task<std::optional<CategoryEntity>> CategoryRepositoryImpl::getById(QString categoryId, QString userId) {
    return getByIdImpl(m_categories, std::move(categoryId), std::move(userId));
}

} // namespace qn
