#pragma once

// Server rows may name a category or a device this database does not hold (made on another device,
// not pulled yet). Before such rows are written, every reference whose target row is missing is
// cleared to null. Workspace and user ids are never touched; no row is ever dropped.

#include "database/app_database.h"
#include "database/daos/categories_dao.h"

#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace qn {

// Every categories row: any workspace and user, deleted and catalogue rows included, each with
// its workspace.
QCoro::Task<CategoryWorkspaces> loadKnownCategoryIds(AppDatabase& database);
// Ids of every devices row, of any user.
QCoro::Task<QSet<QString>> loadKnownDeviceIds(AppDatabase& database);
CategoryWorkspaces loadKnownCategoryIds(db::DbConnection& c);
QSet<QString> loadKnownDeviceIds(db::DbConnection& c);

// created_by_device_id cleared when it names no known device, then category_id when it names no
// known category or a category of another workspace than the row's (logged with the row's id; a
// catalogue category fits every workspace). Only a column set to a non-null id is tested; a
// cleared column is set to null.
LinksCompanion sanitizeRemoteLinkFks(LinksCompanion row, const CategoryWorkspaces& knownCategories,
                                     const QSet<QString>& knownDeviceIds);
// The category a server record of an entry of `entryWorkspaceId` brings, as this device may file the
// entry under it: none when it names a category of another workspace (logged with the entry's id)
// or one this database does not hold.
std::optional<QString> categoryForEntry(const std::optional<QString>& categoryId, const QString& entryId,
                                        const std::optional<QString>& entryWorkspaceId,
                                        const CategoryWorkspaces& knownCategories);

QCoro::Task<std::vector<LinksCompanion>> sanitizeRemoteLinkCompanions(AppDatabase& database,
                                                                      std::vector<LinksCompanion> rows);
QCoro::Task<std::vector<TagsCompanion>> sanitizeRemoteTagCompanions(AppDatabase& database,
                                                                    std::vector<TagsCompanion> rows);
QCoro::Task<std::vector<CategoriesCompanion>> sanitizeRemoteCategoryCompanions(AppDatabase& database,
                                                                               std::vector<CategoriesCompanion> rows);

// The device rule on one tag or category row.
TagsCompanion sanitizeRemoteTagFks(TagsCompanion row, const QSet<QString>& knownDeviceIds);
CategoriesCompanion sanitizeRemoteCategoryFks(CategoriesCompanion row, const QSet<QString>& knownDeviceIds);

} // namespace qn
