#pragma once

#include "core/config/environment_store.h"
#include "state/window/app_package_info.h"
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
class LinkRepository;
class SessionScope;
class TaskScope;
enum class AppMode;

// What the settings screen shows in its about section and its processing statistics.
struct SettingsData {
    // "<major>.<minor>.<build number>".
    QString version;
    // APP_ENV, or "develop" without it (the configuration's own rule).
    QString environment;
    bool isOnline = false;
    // API_BASE_URL, or "Not configured".
    QString apiBaseUrl;
    // From the backend's health endpoint; none until it arrives.
    std::optional<QString> backendVersion;
    int total = 0;
    int privateNotProcessed = 0;
    int processed = 0;
    int pending = 0;
    int failed = 0;
};

// The settings screen's facts, computed when the screen opens (made with it, released with it):
// the version, the environment, whether the application is online after a fresh check, the
// processing base address and the entries' processing counts of the current user; computed again
// for another user. The backend's version arrives later (asked for only when online) and is filled
// in; the screen can ask for it again.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString version READ version NOTIFY stateChanged)
    Q_PROPERTY(QString environment READ environment NOTIFY stateChanged)
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY stateChanged)
    Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl NOTIFY stateChanged)
    // "" until the backend answered.
    Q_PROPERTY(QString backendVersion READ backendVersion NOTIFY stateChanged)
    Q_PROPERTY(int total READ total NOTIFY stateChanged)
    Q_PROPERTY(int privateNotProcessed READ privateNotProcessed NOTIFY stateChanged)
    Q_PROPERTY(int processed READ processed NOTIFY stateChanged)
    Q_PROPERTY(int pending READ pending NOTIFY stateChanged)
    Q_PROPERTY(int failed READ failed NOTIFY stateChanged)
public:
    static constexpr const char* kNotConfigured = "Not configured";

    // The backend version at the health endpoint of a base address, or none (never fails for a
    // failed request).
    using BackendVersionFetch = std::function<QCoro::Task<std::optional<QString>>(QString baseUrl)>;

    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<LinkRepository> links;
        std::shared_ptr<ConnectivityService> connectivity;
        std::function<AppMode()> currentAppMode;
        AppPackageInfoReader packageInfo;
        // The run's environment keys.
        EnvironmentStore environment;
        BackendVersionFetch fetchBackendVersion;
        std::shared_ptr<TaskScope> tasks;
    };

    // Computes at once. Throws std::invalid_argument when a collaborator is missing.
    explicit Settings(Deps deps, QObject* parent = nullptr);

    const AsyncValue<SettingsData>& state() const { return m_state; }
    bool loading() const { return m_state.isLoading(); }
    bool hasValue() const { return m_state.hasValue(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    QString version() const { return data().version; }
    QString environment() const { return data().environment; }
    bool isOnline() const { return data().isOnline; }
    QString apiBaseUrl() const { return data().apiBaseUrl; }
    QString backendVersion() const { return data().backendVersion.value_or(QString()); }
    int total() const { return data().total; }
    int privateNotProcessed() const { return data().privateNotProcessed; }
    int processed() const { return data().processed; }
    int pending() const { return data().pending; }
    int failed() const { return data().failed; }

    // Asks for the backend version again when the record says online; the connectivity is not
    // checked anew.
    QCoro::Task<> refreshBackendVersion();

signals:
    void stateChanged();

private:
    SettingsData data() const { return m_state.valueOr(SettingsData()); }
    void compute();
    QCoro::Task<> computeRecord(quint64 generation);
    QCoro::Task<> fetchBackendVersion(QString baseUrl, quint64 generation);
    bool isCurrent(quint64 generation) const { return generation == m_generation; }
    void publish(AsyncValue<SettingsData> state);

    Deps m_deps;
    AsyncValue<SettingsData> m_state;
    quint64 m_generation = 0;
};

} // namespace qn
