#pragma once

#include "core/domain/entities/category_entity.h"
#include "core/domain/repositories/category_repository.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

// The first category of the global catalogue (no workspace) whose trimmed name equals the trimmed
// name ignoring case. Categories of a workspace are never matched; a blank name matches nothing.
std::optional<CategoryEntity> matchCategoryInWorkspace(const QList<CategoryEntity>& categories, const QString& name);

// The id of the user's catalogue category with that name, or absent.
QCoro::Task<std::optional<QString>> resolveExistingCategoryId(std::shared_ptr<CategoryRepository> categories,
                                                              QString name, QString userId);

// The category for an AI suggestion: the suggested id when the user has that category, else the
// catalogue category with the suggested name, else absent.
QCoro::Task<std::optional<QString>> resolveEnrichmentCategoryId(std::shared_ptr<CategoryRepository> categories,
                                                                std::optional<QString> suggestedName,
                                                                std::optional<QString> suggestedId, QString userId);

} // namespace qn
