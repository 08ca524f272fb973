#include "screens/account_tools/sync_status_card_view.h"

#include "core/utils/app_date_utils.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "shell/app_services.h"
#include "state/sync_trigger_notifier.h"

namespace qn {

void SyncStatusCardView::setLocalizations(AppLocalizations* localizations) {
    if (m_localizations == localizations) {
        return;
    }
    m_localizations = localizations;
    update();
}

void SyncStatusCardView::runChanged() {
    disconnect(m_statusConnection);
    disconnect(m_connectivityConnection);
    AppState* state = appState();
    if (state && state->syncStatus()) {
        m_statusConnection = connect(state->syncStatus(), &SyncStatusState::statusChanged, this, [this] { update(); });
    }
    if (state && state->connectivity()) {
        m_connectivityConnection =
            connect(state->connectivity(), &ConnectivityState::stateChanged, this, [this] { update(); });
    }
    update();
}

void SyncStatusCardView::update() {
    AppState* state = appState();
    AppServices* run = services();
    SyncStatusEntity status;
    if (state && state->syncStatus() && state->syncStatus()->status().hasValue()) {
        status = *state->syncStatus()->status().value();
    }
    m_online = state && state->connectivity() && state->connectivity()->isOnline();
    if (m_localizations && run) {
        m_texts = describe(status, m_online, *m_localizations, *run->clock());
    } else {
        m_texts = SyncStatusCardTexts();
    }
    emit changed();
}

void SyncStatusCardView::startFullSync() {
    AppServices* run = services();
    if (!run || !canStartFullSync()) {
        return;
    }
    run->tasks()->spawn(run->syncActions()->triggerFullSync(), QStringLiteral("SyncStatusCard"),
                        QStringLiteral("the forced full sync"));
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
        texts.hasProgress = !texts.phase.isEmpty() && status.progress.has_value();
        texts.progress = texts.hasProgress ? *status.progress : 0;
    } else {
        texts.kind = online ? QStringLiteral("online") : QStringLiteral("offline");
        texts.statusText = online ? localizations.syncStatusOnline() : localizations.syncStatusOffline();
        texts.showSyncButton = true;
        texts.errorText = status.errorMessage.value_or(QString());
        QStringList labels;
        for (const QString& phase : status.syncFailedPhases.value_or(QStringList())) {
            labels << syncPhaseLabel(localizations, phase);
        }
        texts.failedPhasesText = labels.join(QStringLiteral(", "));
    }
    const bool fullPass = status.lastSyncKind == QStringLiteral("full");
    if (!status.lastSyncAt) {
        texts.historyText = localizations.syncNeverSynced();
    } else if (fullPass) {
        // The last pass was a full one: it is named so, not as a differential one.
        texts.historyText =
            localizations.syncLastFullSyncSubtitle(AppDateUtils::relativeTime(*status.lastSyncAt, clock));
    } else {
        texts.historyText = localizations.syncLastSyncTime(AppDateUtils::relativeTime(*status.lastSyncAt, clock));
    }
    if (status.lastFullSyncAt && status.lastSyncKind == QStringLiteral("differential")) {
        texts.fullSyncText =
            localizations.syncLastFullSyncSubtitle(AppDateUtils::relativeTime(*status.lastFullSyncAt, clock));
    }
    return texts;
}

} // namespace qn
