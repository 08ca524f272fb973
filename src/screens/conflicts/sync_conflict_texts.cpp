/*
 * Turns a conflict's record type into display text by exact, case-sensitive comparison, keeping no
 * state between calls.
 */
#include "screens/conflicts/sync_conflict_texts.h"

#include "l10n/app_localizations.h"

namespace qn {

QString SyncConflictTexts::entityLabel(const AppLocalizations* localizations, const QString& entityType) {
    // Without a catalogue even "link" comes back raw, since the lookups below dereference the
    // pointer.
    if (!localizations) {
        return entityType;
    }
    if (entityType == QLatin1String("link")) {
        return localizations->syncConflictEntityLink();
    }
    if (entityType == QLatin1String("category")) {
        return localizations->syncConflictEntityCategory();
    }
    if (entityType == QLatin1String("tag")) {
        return localizations->syncConflictEntityTag();
    }
    // "Link" or an empty type also ends here, unchanged.
    return entityType;
}

} // namespace qn
