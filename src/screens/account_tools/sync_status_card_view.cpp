/*
 * Turns a sync status and an online flag into the finished texts of a card. A change of state or
 * locale runs `update`, which rebuilds the whole set through `describe` and then emits `changed`.
 * The getters return that stored snapshot, so the values agree with each other, and a relative age
 * stands still until the next update.
 */
#include "screens/account_tools/sync_status_card_view.h"

#include "core/utils/app_date_utils.h"
#include "core/utils/clock.h"

namespace qn {

SyncStatusCardView::SyncStatusCardView(SyncStatusCardState* state, LocalizationScope* localization,
                                       QObject* parent)
    : QObject(parent), m_state(state), m_localization(localization) {
    if (m_state) {
        m_state->setParent(this);
        connect(m_state, &SyncStatusCardState::changed, this, [this] { update(); });
    }
    if (m_localization) {
        connect(m_localization, &LocalizationScope::localeChanged, this, [this] { update(); });
    }
    // Fills the snapshot once at the start; otherwise the getters would stay blank until the first
    // change signal.
    update();
}

void SyncStatusCardView::update() {
    const AppLocalizations* texts = m_localization ? m_localization->localizations() : nullptr;
    m_online = m_state && m_state->online();
    // Without a state or a catalogue the set is blank and its button flag false, which also makes
    // `canStartFullSync` false.
    m_texts = m_state && texts ? describe(m_state->status(), m_online, *texts, m_state->clock())
                               : SyncStatusCardTexts();
    emit changed();
}

void SyncStatusCardView::startFullSync() {
    // Checks the snapshot's condition again, so a call while syncing or offline does nothing even
    // if QML lets it through.
    if (m_state && canStartFullSync()) {
        m_state->startFullSync();
    }
}

QString SyncStatusCardView::syncPhaseLabel(const AppLocalizations& localizations, const QString& phase) {
    if (phase == QLatin1String("devices")) {
        return localizations.syncPhaseDevices();
    }
    if (phase == QLatin1String("links")) {
        return localizations.syncPhaseLinks();
    }
    if (phase == QLatin1String("categories")) {
        return localizations.syncPhaseCategories();
    }
    if (phase == QLatin1String("tags")) {
        return localizations.syncPhaseTags();
    }
    return phase;
}

SyncStatusCardTexts SyncStatusCardView::describe(const SyncStatusEntity& status, bool online,
                                                 const AppLocalizations& localizations, const Clock& clock) {
    SyncStatusCardTexts texts;
    if (status.isSyncing) {
        texts.kind = QStringLiteral("syncing");
        texts.statusText = localizations.syncStatusSyncing();
        texts.phase = status.currentPhase.value_or(QString());
        // Progress counts only beside a named phase: a progress of 0.4 without a phase gives
        // `hasProgress` false and `progress` 0.
        texts.hasProgress = !texts.phase.isEmpty() && status.progress.has_value();
        texts.progress = texts.hasProgress ? *status.progress : 0;
    } else {
        texts.kind = online ? QStringLiteral("online") : QStringLiteral("offline");
        texts.statusText = online ? localizations.syncStatusOnline() : localizations.syncStatusOffline();
        texts.showSyncButton = true;
        texts.errorText = status.errorMessage.value_or(QString());
        QStringList labels;
        // An absent list is read as empty, so the joined text is empty too.
        for (const QString& phase : status.syncFailedPhases.value_or(QStringList())) {
            labels << syncPhaseLabel(localizations, phase);
        }
        texts.failedPhasesText = labels.join(QStringLiteral(", "));
    }
    // The history lines below are filled while syncing as well as when idle.
    const bool fullPass = status.lastSyncKind == QStringLiteral("full");
    if (!status.lastSyncAt) {
        texts.historyText = localizations.syncNeverSynced();
    } else if (fullPass) {
        // The last pass was a full one: it is named so, not as a differential one.
        texts.historyText =
            localizations.syncLastFullSyncSubtitle(AppDateUtils::relativeTime(*status.lastSyncAt, clock));
    } else {
        texts.historyText =
            localizations.syncLastSyncTime(AppDateUtils::relativeTime(*status.lastSyncAt, clock));
    }
    // After a full pass the first line already tells the full sync's age, so this second line is
    // kept for a differential pass.
    if (status.lastFullSyncAt && status.lastSyncKind == QStringLiteral("differential")) {
        texts.fullSyncText =
            localizations.syncLastFullSyncSubtitle(AppDateUtils::relativeTime(*status.lastFullSyncAt, clock));
    }
    return texts;
}

} // namespace qn
