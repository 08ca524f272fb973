/*
 * Gathers the settings record in one asynchronous run and publishes it as a single state.
 * Construction and each change of user start a run, and a generation number tells the current run
 * from superseded ones, which end without publishing. The backend version follows in a second task
 * that fills it into the record already published. Both coroutines check after a wait that the
 * object still exists and their generation still holds.
 */
#include "state/settings/settings.h"

#include "core/config/app_flavor.h"

#include "core/errors/app_exception.h"
#include "services/connectivity/app_mode_service.h"
#include "services/connectivity/connectivity_service.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/link_repository.h"
#include "state/common/session_scope.h"

#include <stdexcept>

namespace qn {

Settings::Settings(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {
    if (!m_deps.session || !m_deps.links || !m_deps.connectivity || !m_deps.currentAppMode || !m_deps.packageInfo ||
        !m_deps.fetchBackendVersion || !m_deps.tasks) {
        throw std::invalid_argument("Settings needs the session, the link repository, the connectivity and application "
                                    "mode, the package information, the version probe and a task scope");
    }
    connect(m_deps.session, &SessionScope::userIdChanged, this, &Settings::compute);
    compute();
}

void Settings::publish(AsyncValue<SettingsData> state) {
    m_state = std::move(state);
    emit stateChanged();
}

void Settings::compute() {
    // Raising the number retires any run still waiting: one started as 1 finds 2 after its next
    // wait and stops, so a previous user's counts cannot replace the new user's.
    const quint64 generation = ++m_generation;
    publish(AsyncValue<SettingsData>::loading());
    m_deps.tasks->spawn(computeRecord(generation), QStringLiteral("SettingsProvider"), QStringLiteral("settings record"));
}

QCoro::Task<> Settings::computeRecord(quint64 generation) {
    QPointer<Settings> self(this);
    // The copy keeps the shared services alive in the coroutine, even if this object is destroyed
    // during a wait. The user is also read before the first wait, so the counts belong to the user
    // this run began for.
    const Deps deps = m_deps;
    const QString owner = deps.session->userId();
    const auto current = [&self, generation] { return self && self->isCurrent(generation); };
    try {
        const AppPackageInfo info = co_await deps.packageInfo();
        if (!current()) {
            co_return;
        }
        SettingsData record;
        record.version = appVersionLabel(info);
        // The same rule as the rest of the program: "develop" unless the environment says otherwise.
        record.environment = AppFlavor(deps.environment).environment();
        // The check is awaited before the state is read, so the record reflects its outcome.
        co_await deps.connectivity->checkConnectivity();
        if (!current()) {
            co_return;
        }
        record.isOnline = deps.connectivity->currentState() == AppConnectivityState::online;
        record.apiBaseUrl =
            deps.environment.value(QStringLiteral("API_BASE_URL")).value_or(QString::fromLatin1(kNotConfigured));
        const QMap<QString, int> stats = co_await deps.links->getProcessingStats(owner);
        if (!current()) {
            co_return;
        }
        record.total = stats.value(QStringLiteral("total"), 0);
        record.privateNotProcessed = stats.value(QStringLiteral("private_not_processed"), 0);
        record.processed = stats.value(QStringLiteral("processed"), 0);
        record.pending = stats.value(QStringLiteral("pending"), 0);
        record.failed = stats.value(QStringLiteral("failed"), 0);
        // Both values are taken before the record is moved into the published state, which leaves
        // it unusable.
        const bool askVersion = record.isOnline && deps.currentAppMode() == AppMode::online;
        const QString baseUrl = record.apiBaseUrl;
        self->publish(AsyncValue<SettingsData>::data(std::move(record)));
        if (askVersion) {
            // Spawned instead of awaited, so the record is shown without waiting for the backend.
            deps.tasks->spawn(self->fetchBackendVersion(baseUrl, generation), QStringLiteral("SettingsProvider"),
                              QStringLiteral("backend version"));
        }
    } catch (...) {
        // A failure of a superseded run is dropped, since the state now belongs to a newer one.
        if (current()) {
            const std::exception_ptr failure = std::current_exception();
            self->publish(self->m_state.withError(failure, describeError(failure)));
        }
    }
}

QCoro::Task<> Settings::fetchBackendVersion(QString baseUrl, quint64 generation) {
    QPointer<Settings> self(this);
    // Copied because the member goes away with the object, which may happen while the call is
    // waiting.
    const BackendVersionFetch fetch = m_deps.fetchBackendVersion;
    // Without a configured address there is nothing to ask.
    if (baseUrl == QLatin1String(kNotConfigured)) {
        co_return;
    }
    std::optional<QString> version;
    try {
        version = co_await fetch(baseUrl);
    } catch (...) {
        if (self && self->isCurrent(generation)) {
            AppLogger::error(QStringLiteral("Failed to fetch backend version"), QStringLiteral("SettingsProvider"),
                             std::current_exception());
        }
        co_return;
    }
    // No answer leaves the record as it is, including a version filled in earlier.
    if (!self || !self->isCurrent(generation) || !version || !self->m_state.hasValue()) {
        co_return;
    }
    // Starts from the state as it stands after the wait and changes just the version.
    SettingsData record = *self->m_state.value();
    record.backendVersion = version;
    self->publish(self->m_state.withValue(std::move(record)));
}

QCoro::Task<> Settings::refreshBackendVersion() {
    if (!m_state.hasValue() || !m_state.value()->isOnline) {
        co_return;
    }
    // The current generation is passed on, so an answer that arrives after a change of user is
    // discarded.
    co_await fetchBackendVersion(m_state.value()->apiBaseUrl, m_generation);
}

} // namespace qn
