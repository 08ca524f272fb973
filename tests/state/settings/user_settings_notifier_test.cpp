/*
 * Drives a UserSettingsNotifier over the real settings repository, with a fake server, an
 * in-memory preferences store and a hand-fed realtime stream around it. Where the server takes
 * part, a test queues its answers before the step that asks for them, then waits on the event loop
 * and compares the notifier's value, the stored strings and the recorded requests. A dirty key per
 * account links these parts: it stands in the preferences while a change is not confirmed by the
 * server, and it decides whether the next start pushes the local copy or fetches the account's
 * row.
 */
#include "state/settings/user_settings_notifier.h"

#include "backend/remote/mobile_settings_remote_source.h"
#include "services/repositories/user_settings_repository_impl.h"
#include "backend/hosted/hosted_backend_client.h"
#include "state/account/auth_state_notifier.h"

#include "services/repositories/repository_fixture.h"
#include "state/state_test_support.h"
#include "support/memory_preferences_store.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::awaitTask;
using test::FakeResponse;
using test::pumpUntil;

const QString U = QStringLiteral("user-1");
const QString V = QStringLiteral("user-2");

// Apart from auto_process_enabled, the fixed fields differ from the guest's defaults (compact
// view, sync off, files public, links private), so an adopted row can be told from defaults left
// in place.
Json row(const QString& userId, const char* theme, const char* language) {
    return Json{{"user_id", userId.toStdString()}, {"theme_mode", theme}, {"view_mode", "compact"},
                {"language", language}, {"auto_sync_enabled", false}, {"auto_process_enabled", true},
                {"default_files_private", false}, {"default_links_private", true},
                {"process_private_enabled", true}, {"list_text_mode", "translated"},
                {"updated_at", "2026-02-01T10:00:00.000Z"}};
}

class UserSettingsNotifierTest : public test::RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        hosted = std::make_shared<HostedBackendClient>(HostedBackendConfig{server.baseUrl().toString(), "anon-key"},
                                                       std::make_shared<InMemorySessionStorage>(), network, clock, tasks);
        // The user id callback holds the client weakly, so the remote source does not keep it
        // alive. With the client gone or no session open, the id is an empty string.
        std::weak_ptr<HostedBackendClient> weakHosted = hosted;
        auto remote = std::make_shared<MobileSettingsRemoteSourceImpl>(
            client,
            [weakHosted] {
                auto h = weakHosted.lock();
                return h && h->currentSession() ? h->currentSession()->user.id : QString();
            },
            clock, tasks);
        // The feed callback ignores the user id: whichever account is followed, its realtime
        // stream is the one controller the tests add rows to.
        repository = std::make_shared<UserSettingsRepositoryImpl>(
            hosted, remote, [this](QString) { return feed->stream(); }, clock);
        authState = std::make_unique<AuthStateNotifier>(auth);
    }
    void TearDown() override {
        // The notifier goes first because it holds a plain pointer to authState and starts its
        // work on settingsTasks. That scope is then shut down before the base fixture takes away
        // the server and clients the work uses.
        settings.reset();
        settingsTasks->shutdown(std::chrono::seconds(5));
        RepositoryTest::TearDown();
    }

    // Signs the user in on the hosted service (whose session the settings calls use) and in the
    // authentication state the notifier follows.
    void signIn(const QString& userId) {
        // The order matters: the hosted session must exist before auth announces the user, because
        // that announcement makes a living notifier rebuild, and its settings request reads the
        // user id from the hosted session.
        server.enqueue("POST", "/auth/v1/token",
                       FakeResponse::json(200, Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600},
                                                    {"user", {{"id", userId.toStdString()}}}}));
        awaitTask(hosted->signInWithIdToken(QStringLiteral("apple"), QStringLiteral("t")));
        auth->signIn(userId);
    }
    void signOut() {
        awaitTask(hosted->signOut());
        auth->signOutNow();
    }
    // Signed in as U, the settings built over the backend's answer.
    void startSignedIn(FakeResponse answer) {
        // No notifier exists yet, so this sign-in asks for no settings; the answer queued next is
        // first used by make(). ASSERT_TRUE returns from the function it stands in, which is why
        // this helper returns void.
        signIn(U);
        server.enqueue("GET", api("/settings"), std::move(answer));
        make();
        ASSERT_TRUE(built());
    }
    // The preferences outlive the notifier, so resetting settings and calling make() again plays a
    // restart of the application with its stored copy intact. Without the reset, the new notifier
    // would be built while the old one still lives.
    void make() {
        UserSettingsNotifierDeps deps;
        deps.authState = authState.get();
        deps.preferences = preferences;
        deps.repository = repository;
        deps.clock = clock;
        deps.tasks = settingsTasks;
        settings = std::make_unique<UserSettingsNotifier>(std::move(deps));
    }
    // Loading also ends when the build fails, so a true result does not mean there is a value;
    // tests that care check hasError() as well.
    bool built() { return pumpUntil([&] { return !settings->isLoading(); }); }
    QString dirtyKey(const QString& userId) const { return QStringLiteral("settings_dirty_") + userId; }
    QList<test::RecordedRequest> puts() const {
        QList<test::RecordedRequest> out;
        for (const auto& r : server.requestsTo(api("/settings"))) {
            if (r.method == "PUT") {
                out << r;
            }
        }
        return out;
    }
    // Whatever is not a PUT to the settings path is counted as a fetch.
    int gets() const { return static_cast<int>(server.requestsTo(api("/settings")).size() - puts().size()); }

    std::shared_ptr<test::ScriptedAuthRepository> auth = std::make_shared<test::ScriptedAuthRepository>();
    std::shared_ptr<test::MemoryPreferencesStore> preferences = std::make_shared<test::MemoryPreferencesStore>();
    std::shared_ptr<HostedBackendClient> hosted;
    std::shared_ptr<StreamController<Json>> feed = std::make_shared<StreamController<Json>>();
    std::shared_ptr<UserSettingsRepositoryImpl> repository;
    std::unique_ptr<AuthStateNotifier> authState;
    // The notifier's own background work (its builds and pushes), counted apart from the clients'.
    std::shared_ptr<TaskScope> settingsTasks = std::make_shared<TaskScope>();
    std::unique_ptr<UserSettingsNotifier> settings;
};

TEST_F(UserSettingsNotifierTest, AGuestsFirstStartHasTheDefaultsAndTheirChangesStayLocal) {
    // Nobody has signed in and no answer is queued; the request count of 0 at the end shows that
    // neither the build nor the two updates went to the server.
    make();
    // Before the first value: files private, links public.
    EXPECT_TRUE(settings->initialIsPrivateFor(QStringLiteral("document_pdf")));
    EXPECT_FALSE(settings->initialIsPrivateFor(QStringLiteral("manual")));
    ASSERT_TRUE(built());
    const UserSettingsEntity& value = *settings->state().value();
    EXPECT_EQ(value.userId, kGuestUserId);
    EXPECT_EQ(value.themeMode, QStringLiteral("system"));
    EXPECT_EQ(value.viewMode, QStringLiteral("normal"));
    EXPECT_EQ(value.language, QStringLiteral("system"));
    EXPECT_TRUE(value.autoSyncEnabled);
    EXPECT_TRUE(value.autoProcessEnabled);
    EXPECT_TRUE(value.defaultFilesPrivate);
    EXPECT_FALSE(value.defaultLinksPrivate);
    EXPECT_FALSE(value.processPrivateEnabled);
    EXPECT_EQ(value.listTextMode, QStringLiteral("original"));

    awaitTask(settings->updateThemeMode(QStringLiteral("dark")));
    // An unknown mode is not kept: the store ends up with the default, "original".
    awaitTask(settings->updateListTextMode(QStringLiteral("machine")));
    EXPECT_EQ(settings->themeMode(), QStringLiteral("dark"));
    // The theme is stored as a number in text form: "2" stands for dark here, and "1" is read back
    // as light in a later test.
    EXPECT_EQ(preferences->values.value("themeMode"), QStringLiteral("2"));
    EXPECT_EQ(preferences->values.value("list_text_mode"), QStringLiteral("original"));
    // The guest has no account to push to, so no change is marked as pending.
    EXPECT_FALSE(preferences->values.contains(dirtyKey(kGuestUserId)));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UserSettingsNotifierTest, ASignedInBuildAdoptsTheAccountsRowIntoTheLocalCopy) {
    startSignedIn(ok(Json{{"data", row(U, "dark", "de")}}));

    EXPECT_EQ(settings->themeMode(), QStringLiteral("dark"));
    EXPECT_FALSE(settings->autoSyncEnabled());
    // The row makes links private, which turns round the answer that "manual" gets before the
    // first value.
    EXPECT_TRUE(settings->initialIsPrivateFor(QStringLiteral("manual")));
    EXPECT_EQ(preferences->values.value("themeMode"), QStringLiteral("2"));
    // The names of the row are translated into the stored form: "compact" becomes "0", while the
    // language is kept as it is and booleans become words.
    EXPECT_EQ(preferences->values.value("viewMode"), QStringLiteral("0"));
    EXPECT_EQ(preferences->values.value("app_language"), QStringLiteral("de"));
    EXPECT_EQ(preferences->values.value("default_links_private"), QStringLiteral("true"));
}

TEST_F(UserSettingsNotifierTest, WithoutTheBackendTheLocalCopyIsTheValue) {
    preferences->values["themeMode"] = QStringLiteral("1");
    // "9" matches no view mode and is read as "normal" instead of failing the build.
    preferences->values["viewMode"] = QStringLiteral("9");
    startSignedIn(apiError(403, "Forbidden"));
    EXPECT_FALSE(settings->hasError());
    EXPECT_EQ(settings->themeMode(), QStringLiteral("light"));
    EXPECT_EQ(settings->viewMode(), QStringLiteral("normal"));
}

TEST_F(UserSettingsNotifierTest, AnOfflineChangeIsPushedAtTheNextStartInsteadOfTakingTheOlderRow) {
    startSignedIn(ok(Json{{"data", row(U, "light", "en")}}));
    // The update completes although the server refuses it, because the push runs apart in
    // settingsTasks and its failure shows only in the dirty key.
    server.enqueue("PUT", api("/settings"), apiError(400, "offline"));
    awaitTask(settings->updateThemeMode(QStringLiteral("dark")));
    ASSERT_TRUE(pumpUntil([&] { return puts().size() == 1; }));
    // A recorded request does not mean that its answer has been handled. Only when the push has
    // ended does the key's presence prove that the failure kept it.
    ASSERT_TRUE(pumpUntil([&] { return settingsTasks->runningCount() == 0; }));
    EXPECT_TRUE(preferences->values.contains(dirtyKey(U)));

    // The next start, online: the change is pushed, nothing is fetched.
    settings.reset();
    // Only a PUT is queued: with the key set, the start must not ask for the row, which still says
    // "light".
    server.enqueue("PUT", api("/settings"), ok(Json{{"data", row(U, "dark", "en")}}));
    make();
    ASSERT_TRUE(built());
    // The value can be ready before the push has ended, so the removal of the key is awaited on
    // its own.
    ASSERT_TRUE(pumpUntil([&] { return !preferences->values.contains(dirtyKey(U)); }));
    // The one fetch belongs to the first start; the two PUTs are the refused push and its
    // repetition.
    EXPECT_EQ(gets(), 1);
    EXPECT_EQ(puts().size(), 2);
    EXPECT_EQ(puts().back().json()["theme_mode"], "dark");
    EXPECT_EQ(settings->themeMode(), QStringLiteral("dark"));
}

TEST_F(UserSettingsNotifierTest, OnlyTheLatestPushMayClearTheDirtyFlag) {
    startSignedIn(ok(Json{{"data", row(U, "light", "en")}}));
    // The first push is kept open and the second is refused at once, so the older one ends last.
    server.enqueue("PUT", api("/settings"), FakeResponse::held());
    server.enqueue("PUT", api("/settings"), apiError(400, "rejected"));

    awaitTask(settings->updateThemeMode(QStringLiteral("dark")));
    awaitTask(settings->updateViewMode(QStringLiteral("detailed")));
    ASSERT_TRUE(pumpUntil([&] { return puts().size() == 2 && server.heldCount() == 1; }));
    // One task left means that the refused second push is over and only the held first one still
    // runs.
    ASSERT_TRUE(pumpUntil([&] { return settingsTasks->runningCount() == 1; }));
    // The first push succeeds last: the newer change is still not on the server.
    server.releaseHeld(FakeResponse::json(200, Json{{"data", row(U, "dark", "en")}}));
    ASSERT_TRUE(pumpUntil([&] { return settingsTasks->runningCount() == 0; }));

    // The late success confirms the dark theme only. Clearing the key here would lose the
    // "detailed" view at the next start, which would then fetch the row.
    EXPECT_TRUE(preferences->values.contains(dirtyKey(U)));
    EXPECT_EQ(settings->viewMode(), QStringLiteral("detailed"));
}

TEST_F(UserSettingsNotifierTest, RealtimeRowsApplyOnlyWhileNoLocalChangeIsPending) {
    startSignedIn(ok(Json{{"data", row(U, "light", "en")}}));

    feed->add(row(U, "dark", "fr"));
    // No pumping is needed: the row reaches both the value and the store within the add() call.
    EXPECT_EQ(settings->themeMode(), QStringLiteral("dark"));
    EXPECT_EQ(preferences->values.value("app_language"), QStringLiteral("fr"));

    // Holding the answer keeps the language change pending while the next realtime row arrives.
    server.enqueue("PUT", api("/settings"), FakeResponse::held());
    awaitTask(settings->updateLanguage(QStringLiteral("zh_HK")));
    feed->add(row(U, "light", "it"));
    EXPECT_EQ(settings->language(), QStringLiteral("zh_HK"));
    EXPECT_EQ(preferences->values.value("app_language"), QStringLiteral("zh_HK"));
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
    // An empty data object is enough to confirm the push and clear the key.
    server.releaseHeld(FakeResponse::json(200, Json{{"data", Json::object()}}));
    ASSERT_TRUE(pumpUntil([&] { return !preferences->values.contains(dirtyKey(U)); }));
}

TEST_F(UserSettingsNotifierTest, APendingChangeReachesOnlyTheAccountThatMadeIt) {
    startSignedIn(ok(Json{{"data", row(U, "light", "en")}}));
    server.enqueue("PUT", api("/settings"), apiError(400, "offline"));
    awaitTask(settings->updateThemeMode(QStringLiteral("dark")));
    ASSERT_TRUE(pumpUntil([&] { return puts().size() == 1 && settingsTasks->runningCount() == 0; }));

    // Another account signs in on this installation and takes its own row.
    signOut();
    // The sign-out makes the notifier rebuild for the guest; that build is finished before the
    // next account's answer is queued.
    ASSERT_TRUE(built());
    server.enqueue("GET", api("/settings"), ok(Json{{"data", row(V, "system", "pt")}}));
    signIn(V);
    // The language is part of the condition because an ended loading alone could still be the
    // guest's value.
    ASSERT_TRUE(pumpUntil([&] { return !settings->isLoading() && settings->language() == QStringLiteral("pt"); }));
    EXPECT_EQ(puts().size(), 1);

    // The first account returns: its own change is pushed, not what the shared copy held.
    signOut();
    // No row is queued for the first account: its key is still set, so its return leads to a push
    // and not to a fetch.
    server.enqueue("PUT", api("/settings"), ok(Json{{"data", Json::object()}}));
    signIn(U);
    ASSERT_TRUE(pumpUntil([&] { return puts().size() == 2 && !settings->isLoading(); }));
    EXPECT_EQ(puts().back().json()["theme_mode"], "dark");
    // The shared store last held "pt" from the other account. "en" shows that the pending change
    // was kept with all the settings of its own account, and the store is set back to them.
    EXPECT_EQ(puts().back().json()["language"], "en");
    EXPECT_EQ(settings->themeMode(), QStringLiteral("dark"));
    EXPECT_EQ(preferences->values.value("app_language"), QStringLiteral("en"));
}

TEST_F(UserSettingsNotifierTest, AnUpdateWaitsForTheFirstValueAndAStoreFailureReachesTheCaller) {
    signIn(U);
    server.enqueue("GET", api("/settings"), FakeResponse::held());
    make();
    ASSERT_TRUE(pumpUntil([&] { return server.heldCount() == 1; }));
    server.enqueue("PUT", api("/settings"), ok(Json{{"data", Json::object()}}));
    // The task starts at once and suspends until the first value is there, so the notifier is
    // still loading on the next line.
    QCoro::Task<> update = settings->updateDefaultFilesPrivate(true);
    EXPECT_TRUE(settings->isLoading());

    server.releaseHeld(FakeResponse::json(200, Json{{"data", row(U, "dark", "de")}}));
    awaitTask(std::move(update));
    // The change lies over the account's row.
    EXPECT_TRUE(settings->defaultFilesPrivate());
    EXPECT_EQ(settings->themeMode(), QStringLiteral("dark"));
    EXPECT_EQ(preferences->values.value("default_files_private"), QStringLiteral("true"));
    ASSERT_TRUE(pumpUntil([&] { return !preferences->values.contains(dirtyKey(U)); }));

    preferences->broken = true;
    // Unlike a refused push, a failed write to the local store is thrown to the caller of the
    // update.
    EXPECT_THROW(awaitTask(settings->updateAutoProcess(false)), std::runtime_error);

    // At build time the store's failure is the value's error.
    settings.reset();
    make();
    ASSERT_TRUE(built());
    EXPECT_TRUE(settings->hasError());
}

} // namespace
} // namespace qn
