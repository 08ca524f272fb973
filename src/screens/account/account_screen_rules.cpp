/*
 * Gives a sync phase its label from the catalogue, or returns the phase unchanged when there is no
 * catalogue.
 */
#include "screens/account/account_screen_rules.h"

#include "screens/account_tools/sync_status_card_view.h"

namespace qn {

QString AccountRules::mergePhaseLabel(const QString& phase, AppLocalizations* localizations) const {
    return localizations ? SyncStatusCardView::syncPhaseLabel(*localizations, phase) : phase;
}

} // namespace qn
