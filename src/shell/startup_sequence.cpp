#include "shell/startup_sequence.h"

#include "core/config/app_flavor.h"
#include "core/diagnostics/local_dev_diag_log.h"
#include "core/errors/app_exception.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "services/device/unified_device_service.h"
#include "backend/preferences/settings_preferences_store.h"
#include "state/settings/preference_notifiers.h"

#include <QFileInfo>

#include <QObject>
#include <QPromise>
#include <QStringList>
#include <QtGlobal>

#include <qcoro/qcorofuture.h>

#include <stdexcept>

namespace qn {

namespace {

const QString kStartupSequenceTag = QStringLiteral("Main");

// A time limit that passed; its message names the stage.
class StartupTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The shared end of a race between a stage's work and its time limit: whichever comes first
// settles it; the other finds it settled and does nothing.
template <typename T>
struct Race {
    QPromise<void> done;
    std::optional<T> value;
    std::exception_ptr error;
    bool settled = false;

    void settle() {
        if (settled) {
            return;
        }
        settled = true;
        done.finish();
    }
    void fail(std::exception_ptr failure) {
        if (!settled) {
            error = std::move(failure);
            settle();
        }
    }
};

template <typename T>
QCoro::Task<> runWork(std::shared_ptr<Race<T>> race, QCoro::Task<T> work) {
    try {
        T value = co_await std::move(work);
        if (!race->settled) {
            race->value = std::move(value);
            race->settle();
        }
    } catch (...) {
        race->fail(std::current_exception());
    }
}

// The stage's result, or a failure once the limit has passed. The work runs in the task scope, so
// after a time-out it goes on there until the scope ends it; a scope asked to stop ends the wait
// as cancelled.
template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> work, std::shared_ptr<TaskScope> tasks, std::shared_ptr<Clock> clock,
                             std::chrono::milliseconds limit, QString timeoutMessage) {
    auto race = std::make_shared<Race<T>>();
    race->done.start();
    QFuture<void> done = race->done.future();
    const Clock::TimerId timer = clock->schedule(limit, [race, timeoutMessage]() {
        race->fail(std::make_exception_ptr(StartupTimeout(timeoutMessage.toStdString())));
    });
    std::weak_ptr<Race<T>> weak = race;
    tasks->onStop([weak]() {
        if (auto pending = weak.lock()) {
            pending->fail(std::make_exception_ptr(OperationCancelled("The start-up was torn down")));
        }
    });
    tasks->spawn(runWork<T>(race, std::move(work)), kStartupSequenceTag, timeoutMessage);
    co_await done;
    clock->cancel(timer);
    if (race->error) {
        std::rethrow_exception(race->error);
    }
    T value = std::move(*race->value);
    co_return value;
}

QCoro::Task<std::shared_ptr<PreferencesStore>> openDefaultPreferences() {
    std::shared_ptr<PreferencesStore> store =
        SettingsPreferencesStore::open(SettingsPreferencesStore::defaultFilePath());
    co_return store;
}

// The stages without a value of their own race as "done".
QCoro::Task<bool> startServices(AppServices* services) {
    co_await services->start();
    co_return true;
}

QCoro::Task<bool> deviceReady(std::shared_ptr<UnifiedDeviceService> device) {
    co_await device->ensureInstallationReady();
    co_return true;
}

// Where the hosted backend's public key came from (its address is the build's), or what the run
// lacks to reach the service at all.
QString hostedBackendStartLine(const AppFlavor& flavor, const HostedBackendConfig& used) {
    if (!used.isComplete()) {
        QStringList missing;
        if (used.url.trimmed().isEmpty()) {
            missing << QStringLiteral("SUPABASE_URL");
        }
        if (used.anonKey.trimmed().isEmpty()) {
            missing << QStringLiteral("SUPABASE_ANON_KEY");
        }
        return QStringLiteral("Supabase not configured (no ") + missing.join(QStringLiteral(" and no ")) +
               QStringLiteral("): running as a guest; signing in is unavailable");
    }
    const QString key = QStringLiteral("SUPABASE_ANON_KEY");
    const std::optional<EnvironmentSource> source = flavor.environmentStore().source(key);
    if (!source || used.anonKey != flavor.supabaseAnonKey()) {
        return QStringLiteral("Supabase initialized from the start-up's own settings");
    }
    switch (*source) {
    case EnvironmentSource::file:
        return QStringLiteral("Supabase initialized from ") + QString::fromLatin1(kEnvironmentFileName);
    case EnvironmentSource::processEnvironment:
        return QStringLiteral("Supabase initialized from the process environment");
    case EnvironmentSource::build:
        return QStringLiteral("Supabase initialized from the build settings");
    }
    return QStringLiteral("Supabase initialized");
}

} // namespace

// Everything one run of the sequence builds, released together when the run failed or when the
// sequence goes.
struct StartupSequence::Attempt {
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>(QStringLiteral("Startup"));
    std::unique_ptr<AppFlavor> flavor;
    std::shared_ptr<LocalDevDiagLog> diagnosticLog;
    std::unique_ptr<AppServices> services;
    bool reachedRootView = false;

    ~Attempt() {
        // The services' own tasks first (they end the stages that ran past their limits), then the
        // start-up's waits, then what was built, newest first.
        services.reset();
        tasks->shutdown();
        diagnosticLog.reset();
    }
};

StartupSequence::StartupSequence(StartupPlatform platform, Outcome outcome)
    : m_platform(std::move(platform)), m_outcome(std::move(outcome)),
      m_tasks(std::make_shared<TaskScope>(QStringLiteral("Zone"))), m_context(std::make_unique<QObject>()) {
    m_clock = m_platform.clock ? m_platform.clock : makeSystemClock();
    if (!m_platform.loadEnvironment) {
        m_platform.loadEnvironment = [] { return loadEnvironmentFile(defaultEnvironmentFilePath()); };
    }
    if (!m_platform.environmentFromDefines) {
        m_platform.environmentFromDefines = [] { return bootstrapExtensionEnvFromDefines(); };
    }
    if (!m_platform.openPreferences) {
        m_platform.openPreferences = openDefaultPreferences;
    }
    if (!m_outcome.startRootView || !m_outcome.showFailure) {
        throw std::invalid_argument("StartupSequence needs both outcomes");
    }
}

ThemeMode StartupSequence::readStoredThemeMode(const QString& filePath) {
    if (filePath.isEmpty() || !QFileInfo(filePath).isFile()) {
        return ThemeMode::system;
    }
    try {
        const ThemeModeNotifier stored(SettingsPreferencesStore::open(filePath));
        return stored.themeMode();
    } catch (...) {
        // The sequence opens the store again and reports what is wrong with it.
        return ThemeMode::system;
    }
}

ThemeMode StartupSequence::storedThemeModeOf(const StartupPlatform& platform) {
    if (platform.storedThemeMode) {
        return platform.storedThemeMode();
    }
    if (!platform.openPreferences) {
        return readStoredThemeMode(SettingsPreferencesStore::defaultFilePath());
    }
    return ThemeMode::system;
}

StartupSequence::~StartupSequence() {
    // A run under way ends at its next wait (its stages see their scopes stop).
    if (m_attempt) {
        m_attempt->tasks->requestStop();
        if (m_attempt->services) {
            m_attempt->services->tasks()->requestStop();
        }
    }
    m_clock->cancelDelays();
    m_tasks->shutdown();
    m_attempt.reset();
}

AppServices* StartupSequence::services() const {
    return m_attempt && m_attempt->reachedRootView ? m_attempt->services.get() : nullptr;
}

void StartupSequence::run() {
    if (m_running) {
        // Pressed again while a retry runs: once more after it, should it fail too.
        m_rerun = true;
        return;
    }
    m_running = true;
    m_rerun = false;
    // What the failed attempt built goes before anything is built again.
    m_attempt.reset();
    auto attempt = std::make_shared<Attempt>();
    m_attempt = attempt;
    // The guard: an error that escapes every stage's own handling is logged, never lost.
    auto guarded = [](StartupSequence* self, std::shared_ptr<Attempt> attempt) -> QCoro::Task<> {
        try {
            co_await bootstrap(self, attempt);
        } catch (const OperationCancelled&) {
            // The sequence is going away.
        } catch (...) {
            AppLogger::error(QStringLiteral("Unhandled async error outside the widget tree"), QStringLiteral("Zone"),
                             std::current_exception(), QStringLiteral("app"));
        }
    };
    m_tasks->spawn(guarded(this, std::move(attempt)), QStringLiteral("Zone"), QStringLiteral("start-up"));
}

void StartupSequence::finishRun() {
    m_running = false;
    if (m_rerun && !(m_attempt && m_attempt->reachedRootView) && !m_tasks->stopRequested()) {
        QMetaObject::invokeMethod(m_context.get(), [this]() { run(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<> StartupSequence::bootstrap(StartupSequence* self, std::shared_ptr<Attempt> attempt) {
    // Whatever way the run ends, the sequence can run again.
    struct Finish {
        StartupSequence* self;
        std::shared_ptr<TaskScope> scope;
        ~Finish() {
            if (!scope->stopRequested()) {
                self->finishRun();
            }
        }
    } finish{self, self->m_tasks};

    AppLogger::log(QStringLiteral("App starting\u2026"), kStartupSequenceTag);
    const StartupPlatform& platform = self->m_platform;
    const std::shared_ptr<Clock> clock = self->m_clock;

    // Environment: the shipped file, else the build-time table of the same keys.
    EnvironmentStore environment;
    try {
        environment = platform.loadEnvironment();
    } catch (const std::exception& first) {
        try {
            environment = platform.environmentFromDefines();
        } catch (const std::exception& second) {
            qWarning().noquote() << QStringLiteral("Env load failed: ") + describeError(first) + QStringLiteral(" / ") +
                                        describeError(second);
            self->runStartupFailureApp(std::current_exception(), QStringLiteral("environment load"));
            co_return;
        }
    }
    attempt->flavor = std::make_unique<AppFlavor>(std::move(environment));
    const AppFlavor& flavor = *attempt->flavor;

    // The diagnostic log first, so it holds every later line of the start.
    attempt->diagnosticLog = std::make_shared<LocalDevDiagLog>(flavor.diagnosticLogEnabled(),
                                                               devDiagFolderIn(platform.dataFolder), clock);
    co_await attempt->diagnosticLog->restore();

    // The preferences store: the proxy choice, which every client is built over, is read from it,
    // so it is opened before the composition root and its hosted-backend client.
    std::shared_ptr<PreferencesStore> preferences;
    std::exception_ptr preferencesError;
    try {
        preferences = co_await withTimeLimit(platform.openPreferences(), attempt->tasks, clock,
                                             std::chrono::milliseconds(kPreferencesLimit),
                                             QStringLiteral("Preferences store exceeded 15s"));
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        preferencesError = std::current_exception();
    }

    // The composition root: crash reporting (which logs whether it captures), the clients, and the
    // proxy choice with the hosted-backend client in its start.
    AppServicesConfig config = AppServicesConfig::fromFlavor(flavor);
    config.clock = clock;
    config.documentsFolder = platform.dataFolder;
    config.preferences = preferences;
    config.diagnosticLog = attempt->diagnosticLog;
    if (platform.configure) {
        platform.configure(config);
    }
    std::exception_ptr hostedError;
    try {
        attempt->services = std::make_unique<AppServices>(std::move(config));
        co_await withTimeLimit(startServices(attempt->services.get()), attempt->services->tasks(), clock,
                               std::chrono::milliseconds(kHostedBackendLimit),
                               QStringLiteral("Supabase.initialize exceeded 30s (network or plugin hang)"));
        AppLogger::log(hostedBackendStartLine(flavor, attempt->services->hostedBackend()->config()), kStartupSequenceTag);
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        hostedError = std::current_exception();
    }
    if (hostedError) {
        qWarning().noquote() << QStringLiteral("Supabase init failed: ") + describeError(hostedError);
        self->runStartupFailureApp(hostedError, QStringLiteral("Supabase initialization"));
        co_return;
    }
    if (!preferences) {
        qWarning().noquote() << QStringLiteral("Preferences store unavailable: ") +
                                    (preferencesError ? describeError(preferencesError) : QStringLiteral("no store"));
        std::exception_ptr error = preferencesError
                                       ? preferencesError
                                       : std::make_exception_ptr(StorageException(QStringLiteral(
                                             "The preferences store is unavailable")));
        self->runStartupFailureApp(error, QStringLiteral("preferences load"));
        co_return;
    }
    // The set of user-locked titles was bound to the store as the composition root was built.
    AppLogger::log(QStringLiteral("Preferences store loaded"), kStartupSequenceTag);

    co_await self->ensureDeviceReady(attempt);

    attempt->reachedRootView = true;
    self->m_failedStage.clear();
    self->m_outcome.startRootView(*attempt->services, flavor);
}

QCoro::Task<> StartupSequence::ensureDeviceReady(std::shared_ptr<Attempt> attempt) {
    // A device service of the start-up's own over the run's id cache: what it makes ready is the
    // services' at once.
    AppServices& services = *attempt->services;
    auto device = std::make_shared<UnifiedDeviceService>(services.secureStorage(), services.deviceIdCache(),
                                                         services.tasks(), services.preferences(),
                                                         services.database().get());
    try {
        co_await withTimeLimit(deviceReady(device), services.tasks(), m_clock, std::chrono::milliseconds(kDeviceReadyLimit),
                               QStringLiteral("Device bootstrap exceeded 15s"));
    } catch (const OperationCancelled&) {
        throw;
    } catch (...) {
        AppLogger::error(QStringLiteral("Device bootstrap failed \u2014 continuing without a provisioned device id"),
                         kStartupSequenceTag, std::current_exception());
    }
}

void StartupSequence::runStartupFailureApp(std::exception_ptr error, const QString& stage) {
    AppLogger::error(QStringLiteral("Startup aborted during ") + stage, kStartupSequenceTag, error);
    m_failedStage = stage;
    // The failed attempt is torn down when the next run starts (or the sequence goes): the run
    // that failed is still on its way out of it here.
    m_outcome.showFailure(describeError(error), [this]() { run(); });
}

} // namespace qn
