#pragma once

// What the sync status card shows, from the run's sync status and connectivity, in the window's
// catalogue: made by `AppState.syncStatusCard(card)`; the card holds it.

#include "core/domain/entities/sync_status_entity.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/account_tools/sync_status_card_state.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class Clock;

// The card's texts for one status.
struct SyncStatusCardTexts {
    // "syncing", "online" or "offline": the dot's colour and the status text.
    QString kind;
    QString statusText;
    // The full-sync button shows only while not syncing.
    bool showSyncButton = false;
    // Only while syncing, the phase as the engine names it.
    QString phase;
    bool hasProgress = false;
    double progress = 0;
    // Only while not syncing: the error message and the failed phases' labels.
    QString errorText;
    QString failedPhasesText;
    // "Never synced", the last sync's age, and below it the last full sync's age after a
    // differential pass.
    QString historyText;
    QString fullSyncText;
};

class SyncStatusCardView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AppState.syncStatusCard")
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showSyncButton READ showSyncButton NOTIFY changed)
    Q_PROPERTY(bool canStartFullSync READ canStartFullSync NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString failedPhasesText READ failedPhasesText NOTIFY changed)
    Q_PROPERTY(QString historyText READ historyText NOTIFY changed)
    Q_PROPERTY(QString fullSyncText READ fullSyncText NOTIFY changed)

public:
    // Holds the state it is given.
    SyncStatusCardView(SyncStatusCardState* state, LocalizationScope* localization,
                       QObject* parent = nullptr);

    QString kind() const { return m_texts.kind; }
    QString statusText() const { return m_texts.statusText; }
    bool showSyncButton() const { return m_texts.showSyncButton; }
    bool canStartFullSync() const { return m_texts.showSyncButton && m_online; }
    QString phase() const { return m_texts.phase; }
    bool hasProgress() const { return m_texts.hasProgress; }
    double progress() const { return m_texts.progress; }
    QString errorText() const { return m_texts.errorText; }
    QString failedPhasesText() const { return m_texts.failedPhasesText; }
    QString historyText() const { return m_texts.historyText; }
    QString fullSyncText() const { return m_texts.fullSyncText; }

    // Asks for a forced full sync (nothing for the guest or nobody); not awaited.
    Q_INVOKABLE void startFullSync();

    static SyncStatusCardTexts describe(const SyncStatusEntity& status, bool online,
                                        const AppLocalizations& localizations, const Clock& clock);
    // A failed phase's label: the four known phases by name, any other name unchanged.
    static QString syncPhaseLabel(const AppLocalizations& localizations, const QString& phase);

signals:
    void changed();

private:
    void update();

    QPointer<SyncStatusCardState> m_state;
    QPointer<LocalizationScope> m_localization;
    bool m_online = false;
    SyncStatusCardTexts m_texts;
};

} // namespace qn
