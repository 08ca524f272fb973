#pragma once

#include "shell/app_services.h"
#include "core/config/environment_store.h"
#include "state/settings/preference_types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace qn {

class AppFlavor;
class Clock;
class LocalDevDiagLog;
class PreferencesStore;
class TaskScope;

// What a start is made of on this platform: where the files live and how each fatal stage is done.
// The program takes the defaults; tests replace a stage to make it fail or hang.
struct StartupPlatform {
    // The clock of the run (time limits included); the system clock when empty.
    std::shared_ptr<Clock> clock;
    // The application's data folder: the database, the entries' files and the diagnostic log.
    QString dataFolder;
    // The environment file; by default `.env.develop` next to the program.
    std::function<EnvironmentStore()> loadEnvironment;
    // The fallback when the file cannot be used: the build-time table of the same keys.
    std::function<EnvironmentStore()> environmentFromDefines;
    // Opens the preferences store; by default the INI file in the config folder.
    std::function<QCoro::Task<std::shared_ptr<PreferencesStore>>()> openPreferences;
    // Fills in what the flavour does not say (tests: addresses on 127.0.0.1, in-memory stores).
    std::function<void(AppServicesConfig&)> configure;
    // The theme the stored preferences choose, read at once so that the window's first frame is
    // already in it (the preferences store itself opens later in the sequence). By default, with
    // the default store, from its file (`readStoredThemeMode`); else "system".
    std::function<ThemeMode()> storedThemeMode;
};

// The library's start-up: environment keys, the diagnostic log, the preferences store, the
// composition root with crash reporting, the proxy choice and the hosted-backend client, the
// device's readiness, and then the root view. The environment, the hosted-backend client and the
// preferences store are fatal: when one of them cannot be had, the failure screen shows the error,
// and its button runs the whole sequence again after tearing down what the failed attempt built.
// A run without the hosted backend's address or key is no failure: it starts as a guest, and
// only signing in is unavailable. Everything else that fails on the way is logged and skipped.
class StartupSequence {
public:
    // The theme mode stored in the preferences file; "system" when there is no file or no
    // readable choice. The file is only read, never created.
    static ThemeMode readStoredThemeMode(const QString& filePath);
    // What the platform's start says the stored theme is (see `StartupPlatform::storedThemeMode`).
    static ThemeMode storedThemeModeOf(const StartupPlatform& platform);

    static constexpr std::chrono::seconds kPreferencesLimit{15};
    static constexpr std::chrono::seconds kHostedBackendLimit{30};
    static constexpr std::chrono::seconds kDeviceReadyLimit{15};

    struct Outcome {
        // The services stand: the root view is started over them. It stays until the sequence goes.
        std::function<void(AppServices& services, const AppFlavor& flavor)> startRootView;
        // A fatal stage failed: the failure screen shows the error's text; retry runs the sequence
        // again (safe to call at any time, also while a run is under way).
        std::function<void(const QString& errorText, std::function<void()> retry)> showFailure;
    };

    StartupSequence(StartupPlatform platform, Outcome outcome);
    // Stops a run under way, then releases the services of the run.
    ~StartupSequence();
    StartupSequence(const StartupSequence&) = delete;
    StartupSequence& operator=(const StartupSequence&) = delete;

    // Starts the sequence (again); a call while it runs is kept and runs once the current run
    // has ended without reaching the root view.
    void run();
    bool isRunning() const { return m_running; }
    // The services of the run that reached the root view; none otherwise.
    AppServices* services() const;
    // The stage the last failed run stopped at ("environment load", …); empty after a success.
    const QString& failedStage() const { return m_failedStage; }

private:
    struct Attempt;
    static QCoro::Task<> bootstrap(StartupSequence* self, std::shared_ptr<Attempt> attempt);
    QCoro::Task<> ensureDeviceReady(std::shared_ptr<Attempt> attempt);
    void runStartupFailureApp(std::exception_ptr error, const QString& stage);
    void finishRun();

    StartupPlatform m_platform;
    Outcome m_outcome;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    std::shared_ptr<Attempt> m_attempt;
    // Where a kept retry is posted, so it starts after the failed run has unwound.
    std::unique_ptr<QObject> m_context;
    QString m_failedStage;
    bool m_running = false;
    bool m_rerun = false;
};

} // namespace qn
