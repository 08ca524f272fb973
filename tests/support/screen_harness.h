#pragma once

// The screen harness: the window of the screens over a real run, the way the program shows it, on
// a fake clock. The composition root is built on a fresh temporary folder (a real database file)
// against the stateful FakeBackend on 127.0.0.1, signed in as kHarnessUser unless the test starts
// as a guest; the window shows the run as the program frames it (`AppFrame`): the router over the
// sign-in state and the coordinator, which applies the chosen theme and language to the window,
// raises its snack bars and turns share results into messages or the add-link editor; the
// catalogue is English unless the test asks for another. The splash counts as shown, and the
// background services the first frame brings up in the program stay down (link health would
// reach the entries' own hosts). Shown offscreen.
//
//     class ConflictsScreenTest : public test::ScreenHarness {};
//     TEST_F(ConflictsScreenTest, …) {
//         backend().addConflict(…);      // what the server holds
//         start();                       // the run, signed in
//         open("/sync/conflicts");       // the screen, by its route
//         clickItem(shown("keepLocal"));
//         …
//     }
//
// Items are found by objectName in what shows. Any warning of the screens' QML (a failed binding, a
// type error, an engine warning) fails the test.

#include "shell/app_coordinator.h"
#include "shell/app_services.h"
#include "shell/router/app_router.h"
#include "screens/window/app_frame.h"
#include "screens/window/app_state.h"
#include "screens/window/root_window.h"
#include "screens/theme/app_theme.h"
#include "backend/hosted/hosted_backend_client.h"
#include "core/utils/json.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "l10n/localization_scope.h"
#include "services/secure_storage/secure_storage_service.h"

#include "support/await.h"
#include "support/fake_backend.h"
#include "support/fake_clock.h"
#include "support/fake_network_monitor.h"
#include "support/fake_share_desktop.h"
#include "support/fake_url_launcher.h"
#include "support/memory_preferences_store.h"
#include "support/quick_ui.h"
#include "support/services_test_config.h"
#include "support/temp_dir.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace qn::test {

inline const QString kHarnessUser = QStringLiteral("user-1");
inline const QString kHarnessToken = QStringLiteral("token-1");

class ScreenHarness : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(m_backend.listen());
        m_backend.addUser(kHarnessUser, kHarnessToken, kHarnessUser);
    }

    void TearDown() override {
        stop();
        EXPECT_TRUE(m_warnings.lines().isEmpty()) << m_warnings.lines().join(u'\n').toStdString();
    }

    // Builds and starts the run, signed in (a session of an earlier run, restored) or as a guest,
    // and shows its window.
    void start(bool signedIn = true) {
        auto sessions = std::make_shared<InMemorySessionStorage>();
        if (signedIn) {
            HostedSession session;
            session.accessToken = kHarnessToken;
            session.refreshToken = QStringLiteral("refresh-1");
            session.tokenType = QStringLiteral("bearer");
            session.expiresAt = m_clock->now().addSecs(24 * 3600);
            session.user.id = kHarnessUser;
            session.user.raw = m_sessionUser;
            awaitTask(sessions->write(QString::fromUtf8(dumpJson(session.toJson()))));
        }
        const QString base = m_backend.baseUrl().toString();
        AppServicesConfig config = servicesTestConfig(m_clock, tempPath(), base, base, base);
        config.preferences = m_preferences;
        config.sessionStorage = sessions;
        config.networkMonitor = std::make_shared<FakeNetworkMonitor>();
        // No test opens the desktop's browser: addresses go to the fake, where a test plays it.
        config.urlLauncher = m_launcher;
        config.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
        config.deviceLocale = [] { return AppLocale(QStringLiteral("en")); };
        // The default applications, the save dialog and the clipboard are played as well.
        config.saveLocationPicker = m_savePicker;
        config.textClipboard = m_clipboard;
        config.openLocationPicker = playedFileDialogs().open;
        config.saveFileDialog = playedFileDialogs().save;
        config.teamInviteChannels = m_teamInviteChannels;
        if (m_configure) {
            m_configure(config);
        }
        m_services = std::make_unique<AppServices>(std::move(config));
        awaitTask(m_services->start());

        const QString locale = m_locale;
        m_localization = std::make_unique<LocalizationScope>(
            [locale] { return std::optional<AppLocale>(AppLocale(locale)); }, QString());
        m_root = std::make_unique<RootWindow>(nullptr, m_localization.get(), RootWindow::Options{});
        QObject::connect(&m_root->engine(), &QQmlEngine::warnings, &m_root->engine(),
                         [this](const QList<QQmlError>& warnings) {
                             for (const QQmlError& warning : warnings) {
                                 m_engineWarnings << warning.toString();
                             }
                         });
        AppFrame::Options frame;
        frame.backgroundServices = false;
        m_frame = std::make_unique<AppFrame>(*m_root, *m_localization, *m_services, std::move(frame));
        // The splash is the process's first window's: screens under test show without it.
        m_frame->coordinator().splashCompleted();
        m_frame->show();
        window()->resize(m_size);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }

    // Opens the route as the only page and waits until its screen shows and the page stack has
    // stopped moving (a click during the cross-fade would reach the page going away).
    void open(const QString& location) {
        router().go(location);
        ASSERT_TRUE(waitUntil([&] { return !router().isNavigating() && router().current().location == location; }))
            << "the router did not reach " << location.toStdString();
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return stack && !stack->property("busy").toBool();
        })) << "the page stack kept moving";
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    }

    // Takes the window off the run and ends the run, in the program's order: the window lets go of
    // the run's state, the run ends (requests still in flight are aborted and their screens hear of
    // it while the engine still stands), then the window goes.
    void stop() {
        m_frame.reset();
        m_services.reset();
        m_root.reset();
        for (const QString& line : std::as_const(m_engineWarnings)) {
            ADD_FAILURE() << "QML warning: " << line.toStdString();
        }
        m_engineWarnings.clear();
    }

    FakeBackend& backend() { return m_backend; }
    FakeUrlLauncher& launcher() { return *m_launcher; }
    // The window's theme and catalogue (light or dark, a language of the catalogue).
    AppTheme& theme() { return m_root->theme(); }
    LocalizationScope& localization() { return *m_localization; }
    FakeClock& clock() { return *m_clock; }
    AppServices& services() { return *m_services; }
    AppState& state() { return m_root->state(); }
    AppRouter& router() { return m_frame->router(); }
    // The window's one snack-bar host, the coordinator's.
    SnackBarMessenger& messenger() { return *m_frame->coordinator().messenger(); }
    QQuickWindow* window() const { return m_root->window(); }
    MemoryPreferencesStore& preferences() { return *m_preferences; }
    // The window the program builds (its engine, theme and state).
    RootWindow& root() { return *m_root; }
    FakeSaveLocationPicker& savePicker() { return *m_savePicker; }
    FakeTextClipboard& clipboard() { return *m_clipboard; }
    // The hosted backend's user object of the restored session (before start()): e-mail, metadata,
    // identities, last sign-in. Its "id" is kHarnessUser.
    void setSessionUser(Json user) {
        user["id"] = kHarnessUser.toStdString();
        m_sessionUser = std::move(user);
    }
    // The window's size at start (before start()).
    void setWindowSize(QSize size) { m_size = size; }
    // The theme and the catalogue's language of the window (after start()), for pictures.
    void setLook(bool dark, const QString& locale) {
        m_root->theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
        m_root->theme().settle();
        m_localization->setRequestedLocale(locale);
        QQuickTest::qWaitForPolish(window());
    }
    // The catalogue's language from the next start() on ("en" unless set).
    void setLocale(const QString& language) { m_locale = language; }
    // Changes the run's configuration before each start() (a diagnostic log, another address).
    void configure(std::function<void(AppServicesConfig&)> change) { m_configure = std::move(change); }
    // Where the team settings hand invites out from the next start() on: stand-ins for the mail
    // program and the share sheet (the window's own for a channel left empty).
    TeamInviteChannels& teamInviteChannels() { return m_teamInviteChannels; }

    QQuickItem* item(const QString& objectName) const { return findItem(window(), objectName); }
    // Waits until the item exists and shows.
    QQuickItem* shown(const QString& objectName) const { return waitShown(window(), objectName); }
    QString textOf(const QString& objectName) const { return itemText(window(), objectName); }
    // The item's own descendant of that name (items of a list delegate share their names).
    static QQuickItem* within(QQuickItem* parent, const QString& objectName) { return findItem(parent, objectName); }
    void screenshot(const QString& name) { saveScreenshot(window(), name); }

    // The user's personal list holds `count` entries, "Entry 0" (the oldest) to "Entry <count-1>".
    void fill(int count) {
        const QString user = kHarnessUser;
        auto work = [count, user](db::DbConnection& c) {
            for (int i = 0; i < count; ++i) {
                LinksCompanion link;
                link.id = QStringLiteral("link-%1").arg(i);
                link.userId = user;
                link.url = std::optional<QString>(QStringLiteral("https://site.example/page/%1").arg(i));
                link.title = QStringLiteral("Entry %1").arg(i);
                link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
                link.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
                LinksDao::insertLink(c, link);
            }
        };
        awaitTask(services().database()->transaction(std::move(work)));
    }
    // Waits until the router and the page stack have stopped moving.
    bool settled() {
        return waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return !router().isNavigating() && stack && !stack->property("busy").toBool();
        });
    }
    // Home first, then the route over it, as a user gets there.
    void reach(const QString& route) {
        open(QStringLiteral("/"));
        if (route != u"/") {
            router().push(route);
            ASSERT_TRUE(waitUntil([&] { return router().current().location == route; })) << route.toStdString();
            ASSERT_TRUE(settled()) << route.toStdString();
        }
        QQuickTest::qWaitForPolish(window());
    }
    // The link editor once its first two frames have run; with `focused`, once its first field
    // holds the focus too.
    bool editorSettled(bool focused = false) {
        const bool framed = waitUntil([&] {
            QQuickItem* view = item(QStringLiteral("linkEditorView"));
            return view && view->property("frameStep").toInt() == 2;
        });
        return framed && (!focused || waitUntil([&] {
                              QQuickItem* focus = window()->activeFocusItem();
                              return focus && focus->objectName() == u"editorUrlField";
                          }));
    }
    // A key on the window, then its layout settles.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window(), key, modifiers);
        QQuickTest::qWaitForPolish(window());
    }

private:
    QmlWarnings m_warnings;
    QStringList m_engineWarnings;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    FakeBackend m_backend{m_clock};
    std::shared_ptr<FakeUrlLauncher> m_launcher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<MemoryPreferencesStore> m_preferences = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<FakeSaveLocationPicker> m_savePicker = std::make_shared<FakeSaveLocationPicker>();
    std::shared_ptr<FakeTextClipboard> m_clipboard = std::make_shared<FakeTextClipboard>();
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<LocalizationScope> m_localization;
    std::unique_ptr<RootWindow> m_root;
    std::unique_ptr<AppFrame> m_frame;
    QSize m_size{900, 700};
    std::function<void(AppServicesConfig&)> m_configure;
    TeamInviteChannels m_teamInviteChannels;
    QString m_locale = QStringLiteral("en");
    Json m_sessionUser = Json{{"id", kHarnessUser.toStdString()}};
};

} // namespace qn::test
