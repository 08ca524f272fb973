#pragma once

#include "core/domain/repositories/category_repository.h"

#include <memory>

namespace qn {

class CategoriesDao;
class TaskScope;

// The category catalogue with the number of entries in each, over the categories access object.
class CategoryRepositoryImpl final : public CategoryRepository {
public:
    // The counts of each list are taken in the task scope.
    CategoryRepositoryImpl(CategoriesDao& categoriesDao, std::shared_ptr<TaskScope> tasks)
        : m_categories(categoriesDao), m_tasks(std::move(tasks)) {}

    // The counts are taken again whenever the categories change (not when only entries change).
    Stream<QList<CategoryEntity>> watchAll(QString userId, std::optional<QString> countWorkspaceId = std::nullopt,
                                           bool countIncludeNullWorkspace = false) override;
    QCoro::Task<std::optional<CategoryEntity>> getById(QString categoryId, QString userId) override;

private:
    CategoriesDao& m_categories;
    std::shared_ptr<TaskScope> m_tasks;
};

// Most used first; equal counts by name, compared lower-cased.
void sortByUse(QList<CategoryEntity>& categories);

} // namespace qn
