#pragma once

#include "services/update/app_update_service.h"
#include "state/common/async_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class ConnectivityService;
class PreferencesStore;
class TaskScope;

// The version whose banner the user dismissed, kept under "app_update_dismissed_version".
class AppUpdateDismissedVersionNotifier : public QObject {
    Q_OBJECT
    // "" while none was dismissed.
    Q_PROPERTY(QString dismissedVersion READ dismissedVersionText NOTIFY dismissedVersionChanged)
public:
    static constexpr const char* kKey = "app_update_dismissed_version";

    // An unreadable store counts as no dismissed version.
    explicit AppUpdateDismissedVersionNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    const std::optional<QString>& dismissedVersion() const { return m_version; }
    QString dismissedVersionText() const { return m_version.value_or(QString()); }

    // Hides the banner at once, then stores the version; a failed write only lasts for this run.
    Q_INVOKABLE void dismiss(const QString& version);

signals:
    void dismissedVersionChanged();

private:
    std::shared_ptr<PreferencesStore> m_store;
    std::optional<QString> m_version;
};

// The result of the update check against the own backend, or none. Checked when made (the banner
// is first shown) and again after every return of the network; a new check replaces the result of
// one still running. Never fails: every failure is logged by the service and gives none.
class AppUpdate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY stateChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY stateChanged)
    Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY stateChanged)
    Q_PROPERTY(QString storeLink READ storeLink NOTIFY stateChanged)
    // Whether the home screen shows the update banner: an available update with a version that is
    // not the dismissed one.
    Q_PROPERTY(bool showBanner READ showBanner NOTIFY showBannerChanged)
public:
    struct Deps {
        std::shared_ptr<ConnectivityService> connectivity;
        std::shared_ptr<AppUpdateService> updates;
        std::shared_ptr<TaskScope> tasks;
        AppUpdateDismissedVersionNotifier* dismissed = nullptr;
    };

    // Throws std::invalid_argument when a collaborator is missing.
    explicit AppUpdate(Deps deps, QObject* parent = nullptr);
    ~AppUpdate() override;

    const AsyncValue<std::optional<AppUpdateCheckResult>>& state() const { return m_state; }
    // The last result, kept while a new check runs.
    std::optional<AppUpdateCheckResult> result() const;
    bool loading() const { return m_state.isLoading(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    bool updateAvailable() const { return result() && result()->updateAvailable; }
    QString latestVersion() const { return result() ? result()->latestVersion.value_or(QString()) : QString(); }
    QString downloadUrl() const { return result() ? result()->downloadUrl.value_or(QString()) : QString(); }
    QString storeLink() const { return result() ? result()->storeLink.value_or(QString()) : QString(); }

    bool showBanner() const;

    static bool shouldShowUpdateBanner(const AsyncValue<std::optional<AppUpdateCheckResult>>& update,
                                       const std::optional<QString>& dismissedVersion);

    // Checks again.
    Q_INVOKABLE void invalidate();

signals:
    void stateChanged();
    void showBannerChanged();

private:
    QCoro::Task<> check(quint64 generation);

    Deps m_deps;
    QPointer<AppUpdateDismissedVersionNotifier> m_dismissed;
    AsyncValue<std::optional<AppUpdateCheckResult>> m_state;
    quint64 m_generation = 0;
    std::function<void()> m_removeReconnectHook;
};

} // namespace qn
