#pragma once

// The backend's catalogue of categories, shared by all users and translated per locale, stored as
// local category rows without a workspace so links of every workspace can point at them.

#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "database/app_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace qn {

class MobileCategoryRemoteSource;

// One of "en", "de", "fr", "it", "es", "pt", "th", "ms", "vi", "zh", "zh_HK" for any locale tag:
// "-" read as "_", case ignored, Chinese with a Hong Kong part "zh_HK", else the language part;
// empty or unknown "en".
QString normalizeGlobalCategoryLocale(const QString& tag);

// The partial category row of one entry: id, the user, no workspace, the name (else the canonical
// key, else "Unnamed"), both times now, not deleted, no creating device. Colour, icon, sort order
// and version stay unset, so an existing row keeps them.
CategoriesCompanion globalCatalogueRowToCompanion(const Json& entry, const QString& userId, const QDateTime& now);

// Writes every entry (an entry without an id is skipped: nothing could refer to it) in one
// transaction; answers the number of rows written. Rows the answer no longer lists stay.
QCoro::Task<int> upsertGlobalCategoryCatalogue(AppDatabase& database, std::vector<Json> entries, QString userId,
                                               std::shared_ptr<Clock> clock);

// Fetches the catalogue in the locale and writes it.
QCoro::Task<int> pullGlobalCategoryCatalogue(MobileCategoryRemoteSource& remote, AppDatabase& database,
                                             QString locale, QString userId, std::shared_ptr<Clock> clock);

} // namespace qn
