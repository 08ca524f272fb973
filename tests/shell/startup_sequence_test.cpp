/*
 * Drives StartupSequence through good, failing and hanging stages and checks whether it ends at
 * the root view or at a failure text with a retry. The fixture's platform() supplies faulty
 * sources and its outcome() records what the sequence reports; both work on the fixture's fields,
 * so a test can change the faults between two runs of one sequence. Time limits pass on a fake
 * clock, which a test advances only once the awaited limit is armed. A second suite swaps the
 * environment sources to check which one supplies the hosted backend's key.
 */
#include "shell/startup_sequence.h"

#include "support/services_test_config.h"
#include "core/config/app_flavor.h"
#include "core/errors/app_exception.h"
#include "backend/hosted/hosted_backend_client.h"
#include "backend/hosted/hosted_session.h"
#include "services/repositories/auth_repository_impl.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "support/memory_preferences_store.h"
#include "support/temp_dir.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;

// How a stage behaves on the first run; the retry always finds every cause fixed.
enum class Env { ok, fileMissing, bothUnusable };
enum class Prefs { ok, fails, hangs, none };
enum class Hosted { ok, unconfigured, hangs };
enum class Device { ok, fails, hangs };

// One row of the table: the first four settings choose the faults, the rest say how the first run
// must end. The rows are filled by position, so the order of the fields matters.
struct Case {
    const char* name;
    Env env = Env::ok;
    Prefs prefs = Prefs::ok;
    Hosted hosted = Hosted::ok;
    Device device = Device::ok;
    // The fake time the first run needs to end (a time limit passing).
    std::chrono::milliseconds limit{0};
    // Empty: the first run reaches the root view.
    QString stage;
    // Matched as a part of the failure text, not as the whole of it.
    QString errorText;
};

// A session store that never answers: the hosted-backend client's start hangs on it.
class HangingSessionStorage final : public SessionStorage {
public:
    explicit HangingSessionStorage(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}
    QCoro::Task<std::optional<QString>> read() override {
        // The wait is on the fake clock. A test that advances it by 15s or 30s passes the
        // start-up's limit but stays far short of these 24 hours, so the read does not return.
        co_await m_clock->delay(std::chrono::hours(24));
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString) override { co_return; }
    QCoro::Task<> remove() override { co_return; }

private:
    std::shared_ptr<Clock> m_clock;
};

// A key store that fails every call (device readiness cannot store an id).
class FailingSecureStore final : public SecureKeyValueStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) override {
        throw StorageException(QStringLiteral("key store locked"));
        // Never reached, but the co_return makes this function a coroutine. The exception is then
        // stored in the task and thrown where the task is awaited, not out of the call itself.
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override {
        throw StorageException(QStringLiteral("key store locked"));
        co_return;
    }
    QCoro::Task<> remove(QString) override { co_return; }
};

// A key store that never answers a read (device readiness hangs on it).
class HangingSecureStore final : public SecureKeyValueStore {
public:
    explicit HangingSecureStore(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}
    QCoro::Task<std::optional<QString>> read(QString) override {
        co_await m_clock->delay(std::chrono::hours(24));
        co_return std::nullopt;
    }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }

private:
    std::shared_ptr<Clock> m_clock;
};

// Covers the modes that answer at once; Prefs::hangs is handled by the caller, since here it would
// just return the store. The arguments are taken by value, so the coroutine holds its own
// reference to the store.
QCoro::Task<std::shared_ptr<PreferencesStore>> openAs(Prefs mode, std::shared_ptr<PreferencesStore> store) {
    if (mode == Prefs::fails) {
        throw StorageException(QStringLiteral("preferences.ini is unreadable"));
    }
    // A null store is not an exception: opening succeeds, and the sequence itself has to turn the
    // missing store into a failure of the preferences stage.
    if (mode == Prefs::none) {
        co_return std::shared_ptr<PreferencesStore>();
    }
    co_return store;
}

// The clock is passed by value so that the suspended coroutine keeps it alive for as long as the
// wait lasts.
QCoro::Task<std::shared_ptr<PreferencesStore>> hangFor(std::shared_ptr<Clock> clock) {
    co_await clock->delay(std::chrono::hours(24));
    co_return std::make_shared<test::MemoryPreferencesStore>();
}

// The start-up over the test's folder, stores and addresses, with faults to order.
class StartupFixture : public test::TempDirTest {
protected:
    void SetUp() override { test::TempDirTest::SetUp(); }

    // The callbacks capture the fixture and read fixed and faults when they are called, not when
    // the platform is built. That is how one sequence can fail on its first run and succeed on a
    // retry once fixed is set. The fixture must outlive the sequence.
    StartupPlatform platform() {
        StartupPlatform p;
        p.clock = clock;
        p.dataFolder = tempPath();
        p.loadEnvironment = [this]() {
            // Both environment faults break this first source; they differ only in whether the
            // fallback below also throws.
            if (!fixed && faults.env != Env::ok) {
                throw EnvironmentFileError("The environment file is missing");
            }
            return EnvironmentStore::fromPairs({{QStringLiteral("APP_ENV"), QStringLiteral("develop")}});
        };
        p.environmentFromDefines = [this]() {
            if (!fixed && faults.env == Env::bothUnusable) {
                throw EnvironmentStateError("No environment key is set");
            }
            // Holds only APP_NAME while the file source holds only APP_ENV, so the app name shows
            // which of the two was used.
            return EnvironmentStore::fromPairs({{QStringLiteral("APP_NAME"), QStringLiteral("From the build")}});
        };
        // A plain function that returns a task made elsewhere, not a coroutine itself, so no
        // suspended frame depends on this lambda's captures.
        p.openPreferences = [this]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
            if (!fixed && faults.prefs == Prefs::hangs) {
                return hangFor(clock);
            }
            return openAs(fixed ? Prefs::ok : faults.prefs, preferences);
        };
        // Builds a complete test configuration and replaces the given one with it. Whatever the
        // start-up has put into c is lost unless it is copied over first, as the documents folder,
        // the preferences and the diagnostic log are. The hosted settings are not carried over.
        p.configure = [this](AppServicesConfig& c) {
            AppServicesConfig t = test::servicesTestConfig(clock, c.documentsFolder, QStringLiteral("http://127.0.0.1:9"),
                                                           QStringLiteral("http://127.0.0.1:9"),
                                                           QStringLiteral("http://127.0.0.1:9"));
            t.preferences = c.preferences;
            t.diagnosticLog = c.diagnosticLog;
            t.shutdownGuard = 2000ms;
            if (!fixed && faults.hosted == Hosted::unconfigured) {
                t.hosted = HostedBackendConfig{};
            }
            if (!fixed && faults.hosted == Hosted::hangs) {
                t.sessionStorage = std::make_shared<HangingSessionStorage>(clock);
            }
            if (!fixed && faults.device == Device::fails) {
                t.secureStore = std::make_shared<FailingSecureStore>();
            }
            if (!fixed && faults.device == Device::hangs) {
                t.secureStore = std::make_shared<HangingSecureStore>(clock);
            }
            c = std::move(t);
        };
        return p;
    }

    // Records what the sequence reports. The retry callback is only stored, so the test decides
    // when the button is pressed, and each new failure replaces the callback of the one before.
    StartupSequence::Outcome outcome() {
        StartupSequence::Outcome o;
        o.startRootView = [this](AppServices& services, const AppFlavor& flavor) {
            ++rootViews;
            servicesSeen = &services;
            appName = flavor.appName();
        };
        o.showFailure = [this](const QString& text, std::function<void()> again) {
            failures << text;
            retry = std::move(again);
        };
        return o;
    }

    // Runs until the run has shown something (advancing the fake clock past a limit when given).
    bool settle(int shown, std::chrono::milliseconds limit = 0ms) {
        // The count in shown is a running total of root views and failures over all runs so far,
        // not of the last run alone. With a limit, the result is false if no wait of that length
        // is armed, which catches a stage that uses another limit. Waiting for isRunning() to
        // clear keeps a following retry from overlapping the run.
        if (limit > 0ms) {
            if (!clock->armed(limit)) {
                return false;
            }
            clock->advance(limit);
        }
        return test::pumpUntil([&] { return rootViews + failures.size() >= shown && !sequence->isRunning(); }, 10000);
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<test::MemoryPreferencesStore> preferences = std::make_shared<test::MemoryPreferencesStore>();
    Case faults;
    bool fixed = false;
    int rootViews = 0;
    AppServices* servicesSeen = nullptr;
    QString appName;
    QStringList failures;
    std::function<void()> retry;
    // Declared last and so destroyed first, while the clock, the stores and the recorded results
    // that its callbacks use still exist.
    std::unique_ptr<StartupSequence> sequence;
};

class StartupSequenceTest : public StartupFixture, public ::testing::WithParamInterface<Case> {};

// Walks a fatal case through three runs: it fails, fails again with the cause in place, then
// starts once the cause is gone. Cases with an empty stage end after the first run.
TEST_P(StartupSequenceTest, AFatalStageShowsTheFailureScreenAndTryAgainStartsOnceFixed) {
    faults = GetParam();
    test::LogLines log;
    sequence = std::make_unique<StartupSequence>(platform(), outcome());
    sequence->run();
    ASSERT_TRUE(settle(1, faults.limit));
    EXPECT_TRUE(log.contains(QStringLiteral("App starting\u2026")));

    if (faults.stage.isEmpty()) {
        EXPECT_EQ(rootViews, 1);
        EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
        EXPECT_NE(sequence->services(), nullptr);
        EXPECT_FALSE(log.contains(QStringLiteral("Startup aborted during")));
        EXPECT_FALSE(log.contains(QStringLiteral("Env load failed")));
        // A device fault is not fatal: the root view has been reached, and the only trace is one
        // warning in the log.
        if (faults.device != Device::ok) {
            EXPECT_EQ(log.count(QStringLiteral("Device bootstrap failed \u2014 continuing without a provisioned device id")), 1);
        }
        return;
    }
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(rootViews, 0);
    EXPECT_EQ(sequence->services(), nullptr);
    EXPECT_TRUE(failures[0].contains(faults.errorText)) << failures[0].toStdString();
    EXPECT_EQ(sequence->failedStage(), faults.stage);
    EXPECT_EQ(log.count(QStringLiteral("Startup aborted during ") + faults.stage), 1);

    // The cause persists: a new failure screen with the new error.
    ASSERT_TRUE(retry);
    retry();
    // The retry arms its time limit anew, so the clock moves by the same limit again. For
    // PreferencesHang that makes 15s in each of the two failing runs.
    ASSERT_TRUE(settle(2, faults.limit));
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(sequence->failedStage(), faults.stage);

    // Fixed: the same button starts the root view in the same process, over new services.
    fixed = true;
    retry();
    // Two failures and one root view add up to 3. No limit is passed because nothing hangs any
    // more.
    ASSERT_TRUE(settle(3));
    EXPECT_EQ(rootViews, 1);
    EXPECT_TRUE(sequence->failedStage().isEmpty());
    ASSERT_NE(sequence->services(), nullptr);
    EXPECT_EQ(sequence->services(), servicesSeen);
    // Destroying the sequence is what releases the services, so the log line can be checked only
    // after this.
    sequence.reset();
    EXPECT_TRUE(log.contains(QStringLiteral("Services released")));
}

// A row with an empty stage must start in spite of its fault, such as a missing environment file
// or a hanging device store whose 15s run out. HostedBackendWinsOverPreferences orders two faults:
// the preferences fail at once, yet the failure shown is the hosted backend's, after 30s. The last
// lambda turns each name into part of the test's name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Stages, StartupSequenceTest,
    ::testing::Values(
        Case{"AllWell", Env::ok, Prefs::ok, Hosted::ok, Device::ok, 0ms, {}, {}},
        Case{"EnvironmentFileMissingUsesTheBuildTable", Env::fileMissing, Prefs::ok, Hosted::ok, Device::ok, 0ms, {}, {}},
        Case{"EnvironmentUnusable", Env::bothUnusable, Prefs::ok, Hosted::ok, Device::ok, 0ms,
             QStringLiteral("environment load"), QStringLiteral("No environment key is set")},
        Case{"PreferencesFail", Env::ok, Prefs::fails, Hosted::ok, Device::ok, 0ms, QStringLiteral("preferences load"),
             QStringLiteral("preferences.ini is unreadable")},
        Case{"PreferencesWithoutStore", Env::ok, Prefs::none, Hosted::ok, Device::ok, 0ms,
             QStringLiteral("preferences load"), QStringLiteral("The preferences store is unavailable")},
        Case{"PreferencesHang", Env::ok, Prefs::hangs, Hosted::ok, Device::ok, 15s, QStringLiteral("preferences load"),
             QStringLiteral("Preferences store exceeded 15s")},
        Case{"HostedBackendUnconfiguredStartsAsAGuest", Env::ok, Prefs::ok, Hosted::unconfigured, Device::ok, 0ms, {},
             {}},
        Case{"HostedBackendHangs", Env::ok, Prefs::ok, Hosted::hangs, Device::ok, 30s,
             QStringLiteral("Supabase initialization"),
             QStringLiteral("Supabase.initialize exceeded 30s (network or plugin hang)")},
        Case{"HostedBackendWinsOverPreferences", Env::ok, Prefs::fails, Hosted::hangs, Device::ok, 30s,
             QStringLiteral("Supabase initialization"),
             QStringLiteral("Supabase.initialize exceeded 30s (network or plugin hang)")},
        Case{"DeviceReadinessFailsAndStartGoesOn", Env::ok, Prefs::ok, Hosted::ok, Device::fails, 0ms, {}, {}},
        Case{"DeviceReadinessHangsAndStartGoesOn", Env::ok, Prefs::ok, Hosted::ok, Device::hangs, 15s, {}, {}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Plain tests on the parameterised fixture have no parameter, so they must set faults themselves
// and not call GetParam().
TEST_F(StartupSequenceTest, EnvironmentComesFromTheBuildTableWhenTheFileIsMissing) {
    faults.env = Env::fileMissing;
    sequence = std::make_unique<StartupSequence>(platform(), outcome());
    sequence->run();
    ASSERT_TRUE(settle(1));
    EXPECT_EQ(appName, QStringLiteral("From the build"));
}

// Where the hosted backend's key comes from, as the start-up finds it; its address stands for the
// build's.
struct KeySourceCase {
    const char* name;
    std::function<EnvironmentStore()> loadEnvironment;
    // Left empty in the rows whose first source loads, since the fallback has nothing to do there.
    std::function<EnvironmentStore()> environmentFromDefines;
    // Replaces the address that the test configuration would give, and is paired with the key the
    // start-up found.
    QString address;
    QString line;
};

// Shared by the rows that need the first source to fail so that the fallback is asked.
EnvironmentStore fileMissing() {
    throw EnvironmentFileError("The environment file is missing");
}

class HostedKeySourceTest : public StartupFixture, public ::testing::WithParamInterface<KeySourceCase> {};

TEST_P(HostedKeySourceTest, TheStartSaysWhereTheKeyCameFromAndRunsAsAGuestWithoutIt) {
    const KeySourceCase& c = GetParam();
    test::LogLines log;
    StartupPlatform p = platform();
    p.loadEnvironment = c.loadEnvironment;
    p.environmentFromDefines = c.environmentFromDefines;
    // The fixture's own callback is copied before it is replaced, because the new one calls it.
    auto configure = p.configure;
    p.configure = [configure, address = c.address](AppServicesConfig& config) {
        // The key found by the start-up must be read before configure() runs, as that call
        // overwrites the whole configuration, hosted settings included. It is then put back
        // together with the row's address.
        const QString key = config.hosted.anonKey;
        configure(config);
        config.hosted = HostedBackendConfig{address, key};
    };
    sequence = std::make_unique<StartupSequence>(std::move(p), outcome());
    sequence->run();
    ASSERT_TRUE(settle(1));

    // With the key or without, the run reaches the root view.
    EXPECT_EQ(rootViews, 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    EXPECT_EQ(log.count(c.line), 1) << log.lines().join(u'\n').toStdString();
    // Exactly one of the two summaries may appear: a sum of 2 would mean that both were logged, or
    // one of them twice.
    EXPECT_EQ(log.count(QStringLiteral("Supabase initialized")) + log.count(QStringLiteral("Supabase not configured")), 1);
    ASSERT_NE(sequence->services(), nullptr);
    // The expected state follows from the row's log line, so the log and the client have to agree.
    const bool configured = c.line.startsWith(QStringLiteral("Supabase initialized"));
    EXPECT_EQ(sequence->services()->hostedBackend()->isConfigured(), configured);
    if (configured) {
        return;
    }
    // A guest: nobody is signed in, and a sign-in answers that it is unavailable, before it opens
    // anything.
    EXPECT_FALSE(sequence->services()->hostedBackend()->currentSession());
    // Tries both providers. Only a NetworkException is caught; an exception of another type leaves
    // the test body and fails the test.
    for (const bool apple : {false, true}) {
        try {
            auto auth = sequence->services()->authRepository();
            apple ? test::awaitTask(auth->signInWithApple()) : test::awaitTask(auth->signInWithGoogle());
            ADD_FAILURE() << "a sign-in without the service succeeded";
        } catch (const NetworkException& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(HostedBackendClient::kUnavailableMessage));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HostedKeySourceTest,
    ::testing::Values(
        KeySourceCase{"File",
                      [] { return EnvironmentStore::fromText(QStringLiteral("SUPABASE_ANON_KEY=key-from-file\n")); },
                      {}, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("Supabase initialized from .env.develop")},
        KeySourceCase{"ProcessEnvironment", fileMissing,
                      [] {
                          // The lookup knows the key and nothing else, so APP_ENV has to come from
                          // the pairs given as the second argument.
                          return bootstrapExtensionEnvFromDefines(
                              [](const QString& key) -> std::optional<QString> {
                                  if (key == QLatin1String("SUPABASE_ANON_KEY")) {
                                      return QStringLiteral("key-from-env");
                                  }
                                  return std::nullopt;
                              },
                              {{QStringLiteral("APP_ENV"), QStringLiteral("develop")},
                               {QStringLiteral("SUPABASE_ANON_KEY"), QString()}});
                      },
                      QStringLiteral("http://127.0.0.1:9"),
                      QStringLiteral("Supabase initialized from the process environment")},
        KeySourceCase{"Build", fileMissing,
                      [] {
                          // No lookup is passed here, which leaves the pair as the only place the
                          // key can come from.
                          return bootstrapExtensionEnvFromDefines(
                              {}, {{QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("key-from-build")}});
                      },
                      QStringLiteral("http://127.0.0.1:9"),
                      QStringLiteral("Supabase initialized from the build settings")},
        KeySourceCase{"NoKey",
                      [] { return EnvironmentStore::fromText(QStringLiteral("APP_ENV=develop\n")); },
                      {}, QStringLiteral("http://127.0.0.1:9"),
                      QStringLiteral("Supabase not configured (no SUPABASE_ANON_KEY): running as a guest; signing in is "
                                     "unavailable")},
        KeySourceCase{"NoAddressNorKey", fileMissing,
                      [] { return bootstrapExtensionEnvFromDefines({}, {{QStringLiteral("APP_ENV"), QStringLiteral("develop")}}); },
                      {},
                      QStringLiteral("Supabase not configured (no SUPABASE_URL and no SUPABASE_ANON_KEY): running as a "
                                     "guest; signing in is unavailable")}),
    [](const ::testing::TestParamInfo<KeySourceCase>& info) { return std::string(info.param.name); });

// The two extra calls arrive while the first run waits for the preferences, and they are merged
// into one follow-up run.
TEST_F(StartupSequenceTest, APressWhileARetryRunsRunsOnceMoreAfterIt) {
    faults.prefs = Prefs::hangs;
    sequence = std::make_unique<StartupSequence>(platform(), outcome());
    sequence->run();
    ASSERT_TRUE(clock->armed(15s));
    // Pressed twice while the first run waits: one more run after it, not two.
    sequence->run();
    sequence->run();
    clock->advance(15s);
    // The fixture's settle() does not fit here: it waits until nothing is running, but the queued
    // run follows the first one directly.
    ASSERT_TRUE(test::pumpUntil([&] { return failures.size() == 1; }));
    // Set before the loop is pumped again, so that the queued run opens the preferences without
    // the fault. With the fault still there it would wait on a clock that nobody advances.
    fixed = true;
    ASSERT_TRUE(test::pumpUntil([&] { return rootViews == 1 && !sequence->isRunning(); }));
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(StartupSequenceTest, GoingAwayDuringAHangingStageEndsTheRun) {
    faults.hosted = Hosted::hangs;
    sequence = std::make_unique<StartupSequence>(platform(), outcome());
    sequence->run();
    ASSERT_TRUE(clock->armed(30s));
    QElapsedTimer timer;
    timer.start();
    sequence.reset();
    // Measured in real time. The bound lies below the 2000ms shutdownGuard set in platform(), so
    // waiting out that guard would fail the check.
    EXPECT_LT(timer.elapsed(), 1500); // not the shutdown's hang guard
    EXPECT_EQ(rootViews, 0);
    EXPECT_TRUE(failures.isEmpty());
}

} // namespace
} // namespace qn
