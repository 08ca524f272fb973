#include "screens/window/app_shell.h"

#include "shell/app_services.h"
#include "shell/app_coordinator.h"
#include "shell/router/app_router.h"
#include "support/services_test_config.h"
#include "core/errors/app_exception.h"
#include "quorvelin_app.h"
#include "support/memory_preferences_store.h"
#include "support/quick_ui.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace qn {
namespace {

QCoro::Task<std::shared_ptr<PreferencesStore>> openPreferences(bool fail, std::shared_ptr<PreferencesStore> store) {
    if (fail) {
        throw StorageException(QStringLiteral("preferences.ini is unreadable"));
    }
    co_return store;
}

// The application as the program builds it, over the test's folder, stores and addresses on
// 127.0.0.1 (real time: nothing here waits on a clock), shown offscreen.
class AppShellTest : public ::testing::Test {
protected:
    StartupPlatform platform() {
        StartupPlatform p;
        p.dataFolder = folder.path();
        p.loadEnvironment = [] {
            return EnvironmentStore::fromPairs({{QStringLiteral("APP_NAME"), QStringLiteral("Quorvelin")}});
        };
        p.openPreferences = [this]() { return openPreferences(preferencesFail, preferences); };
        p.configure = [this](AppServicesConfig& c) {
            AppServicesConfig t = test::servicesTestConfig(nullptr, c.documentsFolder, QStringLiteral("http://127.0.0.1:9"),
                                                           QStringLiteral("http://127.0.0.1:9"),
                                                           QStringLiteral("http://127.0.0.1:9"));
            t.clock = c.clock;
            t.preferences = c.preferences;
            t.diagnosticLog = c.diagnosticLog;
            if (withoutHostedBackend) {
                t.hosted = HostedBackendConfig{};
            }
            c = std::move(t);
        };
        return p;
    }

    void show() {
        shell->window()->resize(900, 640);
        shell->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()));
    }
    QQuickItem* item(const QString& name) const { return test::findItem(shell->window(), name); }
    bool showsText(const QString& name, const QString& text) const {
        QQuickItem* found = item(name);
        return found && test::isShown(found) && found->property("text").toString() == text;
    }

    void TearDown() override {
        shell.reset();
        EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(u'\n').toStdString();
    }

    test::QmlWarnings warnings;
    QTemporaryDir folder;
    std::shared_ptr<test::MemoryPreferencesStore> preferences = std::make_shared<test::MemoryPreferencesStore>();
    bool preferencesFail = false;
    bool withoutHostedBackend = false;
    std::unique_ptr<AppShell> shell;
};

TEST_F(AppShellTest, OpensOnHomeAsAGuestOverItsServices) {
    shell = std::make_unique<AppShell>(platform());
    show();
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(item(QStringLiteral("homeScreen"))); }));
    ASSERT_NE(shell->coordinator(), nullptr);
    EXPECT_EQ(shell->window()->title(), QStringLiteral("Quorvelin"));
    EXPECT_EQ(shell->router()->location(), QStringLiteral("/"));
    // The first frame has brought the background services up; the splash has gone by itself.
    ASSERT_TRUE(test::waitUntil([&] { return shell->coordinator()->postFrame(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QStringLiteral("splashOverlay"))); }));
    EXPECT_FALSE(shell->coordinator()->splashVisible());
    test::saveScreenshot(shell->window(), QStringLiteral("app-home-guest"));

    // The root view's messages show in the window's snack bar.
    shell->coordinator()->onShareResult(ShareSaved{QStringLiteral("A saved page")});
    ASSERT_TRUE(test::waitUntil([&] { return showsText(QStringLiteral("snackBarText"), QStringLiteral("Saved: A saved page")); }));
    QTest::qWait(300); // the bar fades in
    test::saveScreenshot(shell->window(), QStringLiteral("app-share-saved"));
    shell->coordinator()->messenger()->dismiss();
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QStringLiteral("snackBarText"))); }));
}

// A saved share offers AI processing through the run's consent question (the window's dialog);
// the answer is stored, a refusal too (a question never asked used to count as no).
struct ShareConsentCase {
    const char* name;
    const char* button;
    const char* stored;
};

class AppShellShareConsent : public AppShellTest, public ::testing::WithParamInterface<ShareConsentCase> {};

TEST_P(AppShellShareConsent, ASavedShareAsksForTheAiConsentAndStoresTheAnswer) {
    shell = std::make_unique<AppShell>(platform());
    show();
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(item(QStringLiteral("homeScreen"))); }));
    ASSERT_TRUE(test::waitUntil([&] { return shell->coordinator()->postFrame(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QStringLiteral("splashOverlay"))); }));
    shell->coordinator()->onShareResult(ShareSaved{QStringLiteral("A saved page")});
    QQuickItem* button = test::waitShown(shell->window(), QString::fromLatin1(GetParam().button));
    ASSERT_NE(button, nullptr);
    test::clickItem(button);
    ASSERT_TRUE(test::waitUntil([&] { return preferences->values.contains(QStringLiteral("ai_consent_status")); }));
    EXPECT_EQ(preferences->values.value(QStringLiteral("ai_consent_status")), QString::fromLatin1(GetParam().stored));
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QString::fromLatin1(GetParam().button))); }));
}

INSTANTIATE_TEST_SUITE_P(Answers, AppShellShareConsent,
                         ::testing::Values(ShareConsentCase{"accept", "aiConsentAccept", "granted"},
                                           ShareConsentCase{"decline", "aiConsentDecline", "denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppShellTest, AnOutsideAddressBeforeTheRouterIsItsFirstLocationLaterOnesAreNavigatedTo) {
    shell = std::make_unique<AppShell>(platform());
    // An invite link from the program's arguments, while the start-up still runs: a guest is sent
    // to sign in (the invite waits for that).
    shell->openAddress(QStringLiteral("quorvelin://join/T1"));
    show();
    ASSERT_TRUE(test::waitUntil([&] { return shell->router() && shell->router()->location() == QStringLiteral("/auth"); }))
        << (shell->router() ? shell->router()->location().toStdString() : std::string("no router"));
    // A later address that no route takes goes home.
    shell->openAddress(QStringLiteral("quorvelin://login-callback?code=x"));
    ASSERT_TRUE(test::waitUntil([&] { return shell->router()->location() == QStringLiteral("/"); }))
        << shell->router()->location().toStdString();
}

// Started without the hosted sign-in service's address and key, the program is a guest's: home,
// nobody signed in, no failure screen.
TEST_F(AppShellTest, WithoutTheHostedBackendItOpensOnHomeAsAGuest) {
    withoutHostedBackend = true;
    shell = std::make_unique<AppShell>(platform());
    show();
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(item(QStringLiteral("homeScreen"))); }));
    EXPECT_EQ(shell->router()->location(), QStringLiteral("/"));
    EXPECT_FALSE(test::isShown(item(QStringLiteral("startupFailureScreen"))));
    ASSERT_NE(shell->startup().services(), nullptr);
    EXPECT_FALSE(shell->startup().services()->hostedBackend()->isConfigured());
    EXPECT_FALSE(shell->startup().services()->hostedBackend()->currentSession());
}

TEST_F(AppShellTest, TryAgainOnTheFailureScreenRunsTheWholeStartAgain) {
    preferencesFail = true;
    shell = std::make_unique<AppShell>(platform());
    show();
    ASSERT_TRUE(test::waitUntil([&] {
        return showsText(QStringLiteral("startupFailedError"), QStringLiteral("StorageException: preferences.ini is unreadable"));
    })) << item(QStringLiteral("startupFailedError"))->property("text").toString().toStdString();
    EXPECT_EQ(shell->router(), nullptr);
    EXPECT_EQ(shell->startup().failedStage(), QStringLiteral("preferences load"));

    preferencesFail = false;
    test::clickItem(item(QStringLiteral("startupFailedRetry")));
    ASSERT_TRUE(test::waitUntil([&] { return test::isShown(item(QStringLiteral("homeScreen"))); }));
    EXPECT_FALSE(test::isShown(item(QStringLiteral("startupFailureScreen"))));
    EXPECT_NE(shell->startup().services(), nullptr);
}

// The window's first frame is already in the stored theme: before the start-up has opened the
// preferences store (and long before the splash), the window's background is the theme's.
struct FirstFrameThemeCase {
    const char* name;
    ThemeMode stored;
    bool dark;
};

class FirstFrameThemeTest : public AppShellTest, public ::testing::WithParamInterface<FirstFrameThemeCase> {};

TEST_P(FirstFrameThemeTest, TheWindowStartsInTheStoredTheme) {
    const FirstFrameThemeCase c = GetParam();
    StartupPlatform p = platform();
    const ThemeMode stored = c.stored;
    p.storedThemeMode = [stored] { return stored; };
    // The store holds the same choice; it is read only later in the sequence, after the checks
    // right below.
    preferences->values[QStringLiteral("themeMode")] = QString::number(static_cast<int>(stored));
    shell = std::make_unique<AppShell>(std::move(p));
    EXPECT_EQ(shell->window()->color().lightness() < 128, c.dark) << shell->window()->color().name().toStdString();
    shell->window()->resize(400, 300);
    shell->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shell->window()));
    const QImage first = shell->window()->grabWindow();
    EXPECT_EQ(first.pixelColor(first.width() / 2, first.height() / 2).lightness() < 128, c.dark);
}

INSTANTIATE_TEST_SUITE_P(Themes, FirstFrameThemeTest,
                         ::testing::Values(FirstFrameThemeCase{"Dark", ThemeMode::dark, true},
                                           FirstFrameThemeCase{"Light", ThemeMode::light, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The early read of the stored theme: the preferences file as the store writes it.
struct StoredThemeCase {
    const char* name;
    // The file's content; null for no file.
    const char* file;
    ThemeMode expected;
};

class StoredThemeModeTest : public ::testing::TestWithParam<StoredThemeCase> {};

TEST_P(StoredThemeModeTest, ReadsTheChoiceWithoutMakingAFile) {
    const StoredThemeCase c = GetParam();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preferences.ini"));
    if (c.file) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.file);
    }
    EXPECT_EQ(StartupSequence::readStoredThemeMode(path), c.expected);
    EXPECT_EQ(QFileInfo::exists(path), c.file != nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredThemeModeTest,
    ::testing::Values(StoredThemeCase{"NoFile", nullptr, ThemeMode::system},
                      StoredThemeCase{"Dark", "[General]\nthemeMode=2\n", ThemeMode::dark},
                      StoredThemeCase{"Light", "[General]\nthemeMode=1\n", ThemeMode::light},
                      StoredThemeCase{"NoChoice", "[General]\nviewMode=0\n", ThemeMode::system},
                      StoredThemeCase{"OutOfRange", "[General]\nthemeMode=7\n", ThemeMode::system}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainWindowTest, ClosingTheProgramsWindowEndsTheEventLoop) {
    // The run's preferences and caches go to the test folders, for this test only, whichever way it ends.
    const bool wasTestMode = QStandardPaths::isTestModeEnabled();
    QStandardPaths::setTestModeEnabled(true);
    const auto restoreTestMode = qScopeGuard([wasTestMode] { QStandardPaths::setTestModeEnabled(wasTestMode); });
    QTemporaryDir folder;
    test::QmlWarnings warnings;
    {
        QuorvelinApp main(folder.path());
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.window()));
        // Home, also in a build without the hosted sign-in service's address (a guest's run).
        ASSERT_TRUE(test::waitUntil([&] {
            return test::isShown(test::findItem(main.window(), QStringLiteral("homeScreen")));
        }));
        QTimer::singleShot(0, main.window(), [&main] { main.window()->close(); });
        QTimer hangGuard;
        hangGuard.setSingleShot(true);
        QObject::connect(&hangGuard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        hangGuard.start(10000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
    }
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(u'\n').toStdString();
}

} // namespace
} // namespace qn
