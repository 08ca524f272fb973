#pragma once

#include "core/domain/entities/category_entity.h"
#include "core/domain/repositories/stream.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

class CategoryRepository {
public:
    virtual ~CategoryRepository() = default;

    // The user's categories with their link counts (counted in countWorkspaceId, plus entries
    // without workspace when countIncludeNullWorkspace), most used first, then by name ignoring case.
    virtual Stream<QList<CategoryEntity>> watchAll(QString userId, std::optional<QString> countWorkspaceId = std::nullopt,
                                                   bool countIncludeNullWorkspace = false) = 0;
    virtual QCoro::Task<std::optional<CategoryEntity>> getById(QString categoryId, QString userId) = 0;
};

} // namespace qn
