/*
 * Holds the latest answer of the update check and decides from it and the dismissed version
 * whether the banner shows. Construction and each return online go through invalidate(), which
 * numbers a new check and spawns it; check() publishes its answer only if that number is still the
 * latest. The dismissed version lives in a separate notifier backed by the preferences, and a
 * change there or in the check makes the banner be evaluated again.
 */
#include "state/window/app_update.h"

#include "backend/network/preferences_store.h"
#include "services/connectivity/connectivity_service.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"

#include <stdexcept>

namespace qn {

AppUpdate::AppUpdate(Deps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)), m_dismissed(m_deps.dismissed) {
    if (!m_deps.connectivity || !m_deps.updates || !m_deps.tasks || !m_deps.dismissed) {
        throw std::invalid_argument(
            "AppUpdate needs the connectivity service, the update check, a task scope and the dismissed version");
    }
    connect(this, &AppUpdate::stateChanged, this, &AppUpdate::showBannerChanged);
    connect(m_deps.dismissed, &AppUpdateDismissedVersionNotifier::dismissedVersionChanged, this,
            &AppUpdate::showBannerChanged);
    // Exactly one hook for as long as this lives: every return online checks again.
    QPointer<AppUpdate> self(this);
    m_removeReconnectHook = m_deps.connectivity->onReconnect([self] {
        if (self) {
            self->invalidate();
        }
    });
    invalidate();
}

AppUpdate::~AppUpdate() {
    // The connectivity service is shared and may outlive this object, so the hook is taken back
    // here.
    if (m_removeReconnectHook) {
        m_removeReconnectHook();
    }
}

std::optional<AppUpdateCheckResult> AppUpdate::result() const {
    // Two levels of optional: the state may have no value yet, or hold a finished check that gave
    // none.
    return m_state.hasValue() ? *m_state.value() : std::nullopt;
}

void AppUpdate::invalidate() {
    // If check 1 still runs when check 2 starts, the number is 2 and the answer of check 1 is
    // dropped.
    const quint64 generation = ++m_generation;
    m_state = m_state.reloading();
    emit stateChanged();
    m_deps.tasks->spawn(check(generation), QStringLiteral("AppUpdate"), QStringLiteral("update check"));
}

QCoro::Task<> AppUpdate::check(quint64 generation) {
    // The object may be destroyed during the wait, so after it members are reached only through
    // this pointer.
    QPointer<AppUpdate> self(this);
    std::shared_ptr<AppUpdateService> updates = m_deps.updates;
    std::optional<AppUpdateCheckResult> result = co_await updates->checkForUpdate();
    // The latest check decides.
    if (!self || self->m_generation != generation) {
        co_return;
    }
    self->m_state = self->m_state.withValue(std::move(result));
    emit self->stateChanged();
}

AppUpdateDismissedVersionNotifier::AppUpdateDismissedVersionNotifier(std::shared_ptr<PreferencesStore> store,
                                                                     QObject* parent)
    : QObject(parent), m_store(std::move(store)) {
    if (!m_store) {
        throw std::logic_error(
            "The preferences store has not been supplied: the start-up must hand in the store it loaded");
    }
    try {
        m_version = m_store->getString(QString::fromLatin1(kKey));
    } catch (...) {
        m_version.reset();
    }
}

void AppUpdateDismissedVersionNotifier::dismiss(const QString& version) {
    if (m_version != version) {
        m_version = version;
        emit dismissedVersionChanged();
    }
    // Runs even when the version is unchanged, so dismissing again retries a write that failed
    // before.
    try {
        m_store->setString(QString::fromLatin1(kKey), version);
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Failed to save the dismissed update version"), QStringLiteral("AppUpdate"),
                         error);
    }
}

bool AppUpdate::shouldShowUpdateBanner(const AsyncValue<std::optional<AppUpdateCheckResult>>& update,
                                       const std::optional<QString>& dismissedVersion) {
    if (update.hasError() || !update.hasValue() || !*update.value()) {
        return false;
    }
    const AppUpdateCheckResult& result = **update.value();
    // With nothing dismissed, a known version differs from the empty optional and the banner
    // shows. After 2.5.0 is dismissed it stays hidden for 2.5.0 and returns for 2.6.0.
    return result.updateAvailable && result.latestVersion && result.latestVersion != dismissedVersion;
}

bool AppUpdate::showBanner() const {
    return m_dismissed && shouldShowUpdateBanner(m_state, m_dismissed->dismissedVersion());
}

} // namespace qn
