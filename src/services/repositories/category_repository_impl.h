#pragma once

#include "core/domain/repositories/category_repository.h"

#include <memory>

namespace qn {

class CategoriesDao;

// The category catalogue with the number of entries in each, over the categories access object.
class CategoryRepositoryImpl final : public CategoryRepository {
public:
    explicit CategoryRepositoryImpl(CategoriesDao& categoriesDao) : m_categories(categoriesDao) {}

    // The counts follow the catalogue and the entries: a write of entries recounts the categories
    // its rows left or entered.
    Stream<QList<CategoryEntity>> watchAll(QString userId, std::optional<QString> countWorkspaceId = std::nullopt,
                                           bool countIncludeNullWorkspace = false) override;
    QCoro::Task<std::optional<CategoryEntity>> getById(QString categoryId, QString userId) override;

private:
    CategoriesDao& m_categories;
};

// Most used first; equal counts by name, compared lower-cased.
void sortByUse(QList<CategoryEntity>& categories);

} // namespace qn
