#pragma once

#include "domain/repositories/category_repository.h"

namespace qn {

class CategoriesDao;

// The category catalogue with the number of entries in each, over the categories access object.
class CategoryRepositoryImpl final : public CategoryRepository {
public:
    explicit CategoryRepositoryImpl(CategoriesDao& categoriesDao) : m_categories(categoriesDao) {}

    // The counts are taken again whenever the categories change (not when only entries change).
    Stream<QList<CategoryEntity>> watchAll(QString userId, std::optional<QString> countWorkspaceId = std::nullopt,
                                           bool countIncludeNullWorkspace = false) override;
    QCoro::Task<std::optional<CategoryEntity>> getById(QString categoryId, QString userId) override;

private:
    CategoriesDao& m_categories;
};

// Most used first; equal counts by name, compared lower-cased.
void sortByUse(QList<CategoryEntity>& categories);

} // namespace qn
