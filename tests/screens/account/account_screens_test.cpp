// The account screens over a real run: the hosted sign-in service is played by the fake server's
// scripted answers ("/auth/v1/…", "/functions/v1/…"), the own API by FakeBackend, the browser by
// the fake URL launcher, time by the fake clock.

#include "core/config/build_settings.h"
#include "services/repositories/workspace_repository_impl.h"
#include "state/workspace/active_workspace.h"
#include "state/account/account_merge_controller.h"

#include "support/screen_harness.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QDir>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;
using test::clickItem;
using test::isShown;
using test::kHarnessToken;
using test::kHarnessUser;

Json identity(const char* id, const char* provider, const char* email = nullptr) {
    Json data = Json::object();
    if (email) {
        data["email"] = email;
    }
    return Json{{"id", id}, {"identity_id", id}, {"provider", provider}, {"identity_data", data}};
}

// The hosted service's user object.
Json hostedUser(Json identities, std::optional<QDateTime> lastSignIn = std::nullopt) {
    Json user = {{"id", kHarnessUser.toStdString()},
                 {"email", "ada@example.org"},
                 {"user_metadata", {{"display_name", "Ada Lovelace"}}},
                 {"identities", std::move(identities)}};
    if (lastSignIn) {
        user["last_sign_in_at"] = lastSignIn->toString(Qt::ISODateWithMs).toStdString();
    }
    return user;
}

class AccountScreensTest : public test::ScreenHarness {
protected:
    // The hosted service signs the user in with this user object and reports it when asked.
    void serveHosted(const Json& user) {
        auto& http = backend().http();
        http.setDefault("POST", QStringLiteral("/auth/v1/token"),
                        FakeResponse::json(200, Json{{"access_token", kHarnessToken.toStdString()},
                                                     {"refresh_token", "refresh-2"},
                                                     {"token_type", "bearer"},
                                                     {"expires_in", 3600},
                                                     {"user", user}}));
        http.setDefault("GET", QStringLiteral("/auth/v1/user"), FakeResponse::json(200, user));
        http.setDefault("PUT", QStringLiteral("/auth/v1/user"), FakeResponse::json(200, user));
        http.setDefault("POST", QStringLiteral("/auth/v1/logout"), FakeResponse::empty(204));
    }
    int hostedCalls(const char* method, const char* path) const {
        int n = 0;
        for (const test::RecordedRequest& request : const_cast<AccountScreensTest*>(this)->backend().http().requests()) {
            n += request.method == method && request.path == QString::fromLatin1(path);
        }
        return n;
    }
    // The browser: it comes back to the address the sign-in gave it, with these query items.
    void browserReturns(const QList<std::pair<QString, QString>>& items) {
        ASSERT_TRUE(test::waitUntil([&] { return !launcher().opened.isEmpty(); }));
        const QUrlQuery asked(launcher().opened.last());
        QUrl back(asked.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
        ASSERT_EQ(back.host(), QStringLiteral("127.0.0.1"));
        QUrlQuery query(back);
        for (const auto& [key, value] : items) {
            query.addQueryItem(key, value);
        }
        back.setQuery(query);
        QNetworkAccessManager browser;
        QNetworkReply* reply = browser.get(QNetworkRequest(back));
        ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
        reply->deleteLater();
    }
    // Moves the fake clock on, one wait of `step` at a time (the session polls' 20 ms by default),
    // until the condition holds: each time, what runs in between (requests) runs first, until the
    // next such wait is armed.
    bool stepUntil(const std::function<bool()>& condition, std::chrono::milliseconds step = 20ms, int steps = 300) {
        for (int i = 0; i < steps; ++i) {
            if (!test::waitUntil([&] { return condition() || clock().hasPending(step); })) {
                return condition();
            }
            if (condition()) {
                return true;
            }
            clock().advance(step);
        }
        return condition();
    }
    void chooseCompanyNetwork() {
        QQuickItem* selector = shown(QStringLiteral("googleRouteSelector"));
        ASSERT_NE(selector, nullptr);
        clickItem(within(selector, QStringLiteral("segment1")));
        ASSERT_NE(shown(QStringLiteral("googleRouteHint")), nullptr);
    }
    void confirmDialog() {
        QQuickItem* confirm = shown(QStringLiteral("confirmDialogConfirm"));
        ASSERT_NE(confirm, nullptr);
        clickItem(confirm);
    }
    bool snack(const QString& text) {
        return test::waitUntil([&] { return messenger().visible() && messenger().text() == text; });
    }
    // The router reached the location and the page stack stopped moving.
    bool at(const QString& location) {
        return test::waitUntil([&] {
            QQuickItem* stack = item(QStringLiteral("routerView"));
            return router().current().location == location && !router().isNavigating() && stack &&
                   !stack->property("busy").toBool();
        });
    }
};

// ---- sign-in ------------------------------------------------------------------------------------

TEST_F(AccountScreensTest, AGuestSignsInThroughTheBrowserOnTheCompanyNetwork) {
    serveHosted(hostedUser(Json::array({identity("i-1", "google", "ada@gmail.example")})));
    start(false);
    open(QStringLiteral("/auth"));
    screenshot(QStringLiteral("auth"));
    chooseCompanyNetwork();
    clickItem(shown(QStringLiteral("authGoogleButton")));
    ASSERT_TRUE(test::waitUntil([&] { return !launcher().opened.isEmpty(); }));
    EXPECT_EQ(launcher().opened.last().path(), QStringLiteral("/auth/v1/authorize"));
    // While the browser is out, neither sign-in button takes a second tap.
    EXPECT_FALSE(item(QStringLiteral("authGoogleButton"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("authAppleButton"))->isEnabled());
    EXPECT_TRUE(isShown(item(QStringLiteral("signInProgress"))));
    screenshot(QStringLiteral("auth-signing-in"));

    browserReturns({{QStringLiteral("code"), QStringLiteral("code-1")}});
    ASSERT_TRUE(stepUntil([&] { return state().auth()->isAuthenticated(); }));
    EXPECT_TRUE(at(QStringLiteral("/")));
    const QList<test::RecordedRequest> exchanges = backend().http().requestsTo(QStringLiteral("/auth/v1/token"));
    ASSERT_EQ(exchanges.size(), 1);
    EXPECT_EQ(exchanges[0].query.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("pkce"));
    EXPECT_EQ(exchanges[0].json()["auth_code"], "code-1");
    EXPECT_FALSE(state().lastSignInError()->hasError());
    EXPECT_EQ(launcher().opened.size(), 1);
}

TEST_F(AccountScreensTest, AFailedBrowserSignInSaysWhyAndKeepsTheError) {
    serveHosted(hostedUser(Json::array()));
    start(false);
    open(QStringLiteral("/auth"));
    chooseCompanyNetwork();
    clickItem(shown(QStringLiteral("authGoogleButton")));
    browserReturns({{QStringLiteral("error"), QStringLiteral("access_denied")},
                    {QStringLiteral("error_description"), QStringLiteral("Access denied")}});
    ASSERT_TRUE(test::waitUntil([&] { return state().lastSignInError()->hasError(); }));
    const QString error = state().lastSignInError()->errorText();
    EXPECT_TRUE(snack(QStringLiteral("Sign-in failed: ") + error));
    EXPECT_TRUE(item(QStringLiteral("authGoogleButton"))->isEnabled());
    EXPECT_EQ(router().current().location, QStringLiteral("/auth"));
    EXPECT_FALSE(state().auth()->isAuthenticated());
    screenshot(QStringLiteral("auth-failed"));
}

// The diagnostics sheet follows the last sign-in error while it is open.
TEST_F(AccountScreensTest, TheSignInDiagnosticsFollowTheLastErrorWhileOpen) {
    start(false);
    open(QStringLiteral("/auth"));
    QQuickItem* button = shown(QStringLiteral("authDiagnostics"));
    ASSERT_NE(button, nullptr);
    test::scrollIntoView(button);
    clickItem(button);
    QQuickItem* text = shown(QStringLiteral("signInDiagnosticsText"));
    ASSERT_NE(text, nullptr);
    const auto report = [&] { return text->property("text").toString(); };
    EXPECT_FALSE(report().contains(QStringLiteral("Last sign-in error"))) << report().toStdString();
    state().lastSignInError()->setErrorText(QStringLiteral("Access denied by the provider"));
    EXPECT_TRUE(test::waitUntil([&] { return report().endsWith(QStringLiteral("Last sign-in error:\nAccess denied by the provider")); }))
        << report().toStdString();
    screenshot(QStringLiteral("auth-diagnostics-live"));
    state().lastSignInError()->setErrorText(QString());
    EXPECT_TRUE(test::waitUntil([&] { return !report().contains(QStringLiteral("Last sign-in error")); }))
        << report().toStdString();
}

// A run started without the sign-in service's address and key says so in the user's own language,
// with no developer's words in it, and opens no browser: from the sign-in screen and from the
// guest's account hub alike.
struct UnavailableSignInCase {
    const char* name;
    const char* locale;
    const char* route;
    const char* button;
    const char* expected;
};

class SignInUnavailableTest : public AccountScreensTest, public ::testing::WithParamInterface<UnavailableSignInCase> {};

TEST_P(SignInUnavailableTest, SaysSoInTheCataloguesWords) {
    const UnavailableSignInCase c = GetParam();
    configure([](AppServicesConfig& config) { config.hosted = HostedBackendConfig{}; });
    setLocale(QString::fromLatin1(c.locale));
    start(false);
    open(QString::fromLatin1(c.route));
    clickItem(shown(QString::fromLatin1(c.button)));
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible(); }));
    EXPECT_EQ(messenger().text(), QString::fromUtf8(c.expected));
    EXPECT_FALSE(messenger().text().contains(QStringLiteral("SUPABASE")));
    EXPECT_TRUE(launcher().opened.isEmpty());
    EXPECT_TRUE(item(QString::fromLatin1(c.button))->isEnabled());
    EXPECT_EQ(router().current().location, QString::fromLatin1(c.route));
}

constexpr const char* kUnavailableInEnglish =
    "Signing in is not available in this version of the app. You can keep using it without an account.";
constexpr const char* kUnavailableInGerman =
    "Die Anmeldung ist in dieser Version der App nicht verf\u00fcgbar. Du kannst sie ohne Konto weiter nutzen.";

INSTANTIATE_TEST_SUITE_P(
    Locales, SignInUnavailableTest,
    ::testing::Values(UnavailableSignInCase{"GoogleInEnglish", "en", "/auth", "authGoogleButton", kUnavailableInEnglish},
                      UnavailableSignInCase{"AppleInGerman", "de", "/auth", "authAppleButton", kUnavailableInGerman},
                      UnavailableSignInCase{"HubGoogleInEnglish", "en", "/account", "loginsSignInGoogle",
                                            kUnavailableInEnglish},
                      UnavailableSignInCase{"HubAppleInGerman", "de", "/account", "loginsSignInApple",
                                            kUnavailableInGerman}),
    [](const auto& info) { return std::string(info.param.name); });

// The Apple button is the platform's own: black with a white symbol and a white label on both
// themes, its label readable on its fill.
TEST_F(AccountScreensTest, TheAppleButtonIsBlackWithAWhiteLabelOnBothThemes) {
    start(false);
    open(QStringLiteral("/auth"));
    QQuickItem* apple = shown(QStringLiteral("authAppleButton"));
    ASSERT_NE(apple, nullptr);
    auto* fill = apple->property("background").value<QQuickItem*>();
    ASSERT_NE(fill, nullptr);
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setLook(dark, QStringLiteral("en"));
        const QColor fillColor = fill->property("color").value<QColor>();
        const QColor label = apple->property("labelColor").value<QColor>();
        EXPECT_EQ(fillColor, QColor(Qt::black));
        EXPECT_EQ(label, QColor(Qt::white));
        QQuickItem* symbol = within(apple, QStringLiteral("appleSymbol"));
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(symbol->property("color").value<QColor>(), QColor(Qt::white));
        const double lighter = std::max(luminance(label), luminance(fillColor));
        const double darker = std::min(luminance(label), luminance(fillColor));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5) << "the label is hard to read on its fill";
        screenshot(QStringLiteral("auth-apple-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

// Choosing the company network opens its hint below the route selector: the selector stays where
// it was, on the sign-in page and the guest's account page,
// profile, in both languages.
struct RouteSwitchCase {
    const char* name;
    const char* route;
    bool dark;
    const char* locale;
};

class RouteSwitchPlaceTest : public AccountScreensTest, public ::testing::WithParamInterface<RouteSwitchCase> {};

TEST_P(RouteSwitchPlaceTest, TheSelectorStaysWhereItIsWhenTheHintOpens) {
    const RouteSwitchCase& c = GetParam();
    // Tall enough for the sign-in page to stand centred.
    setWindowSize(QSize(900, 1000));
    start(false);
    setLook(c.dark, QString::fromLatin1(c.locale));
    open(QString::fromLatin1(c.route));
    QQuickItem* selector = shown(QStringLiteral("googleRouteSelector"));
    ASSERT_NE(selector, nullptr);
    QQuickTest::qWaitForPolish(window());
    const QPointF before = selector->mapToScene(QPointF(0, 0));
    QQuickItem* below = nullptr;
    for (const char* name : {"authGoogleButton", "loginsSignInGoogle"}) {
        below = below ? below : item(QString::fromLatin1(name));
    }
    ASSERT_NE(below, nullptr);
    const double belowBefore = below->mapToScene(QPointF(0, 0)).y();
    chooseCompanyNetwork();
    QQuickTest::qWaitForPolish(window());
    EXPECT_EQ(selector->mapToScene(QPointF(0, 0)), before);
    // The hint takes its room below the selector.
    EXPECT_GT(below->mapToScene(QPointF(0, 0)).y(), belowBefore);
    screenshot(QStringLiteral("route-switch-") + QString::fromLatin1(c.name));
    clickItem(within(selector, QStringLiteral("segment0")));
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("googleRouteHint"))); }));
    QQuickTest::qWaitForPolish(window());
    EXPECT_EQ(selector->mapToScene(QPointF(0, 0)), before);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RouteSwitchPlaceTest,
    ::testing::Values(RouteSwitchCase{"SignInLightEnglish", "/auth", false, "en"},
                      RouteSwitchCase{"SignInDarkGerman", "/auth", true, "de"},
                      RouteSwitchCase{"AccountHubDarkEnglish", "/account", true, "en"},
                      RouteSwitchCase{"AccountHubLightGerman", "/account", false, "de"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountScreensTest, PrivacyAndTermsOpenTheirPagesInTheBrowser) {
    start(false);
    open(QStringLiteral("/auth"));
    clickItem(shown(QStringLiteral("authPrivacyPolicy")));
    ASSERT_TRUE(test::waitUntil([&] { return launcher().opened.size() == 1; }));
    clickItem(shown(QStringLiteral("authTermsOfService")));
    ASSERT_TRUE(test::waitUntil([&] { return launcher().opened.size() == 2; }));
    const BuildSettings build = BuildSettings::compiled();
    EXPECT_EQ(launcher().opened[0], QUrl(build.privacyPolicyUrl));
    EXPECT_EQ(launcher().opened[1], QUrl(build.termsOfServiceUrl));
    EXPECT_FALSE(build.privacyPolicyUrl.isEmpty());
}

TEST_F(AccountScreensTest, TheRouteChoiceOutlivesTheScreenAndGuestGoesHome) {
    start(false);
    open(QStringLiteral("/auth"));
    chooseCompanyNetwork();
    clickItem(shown(QStringLiteral("authContinueAsGuest")));
    ASSERT_TRUE(at(QStringLiteral("/")));
    open(QStringLiteral("/auth"));
    EXPECT_NE(shown(QStringLiteral("googleRouteHint")), nullptr);
    EXPECT_FALSE(state().auth()->isAuthenticated());
}

// ---- the profile -------------------------------------------------------------------------------

TEST_F(AccountScreensTest, TheProfileShowsTheUserAndItsOnlySignInSignsOut) {
    const Json user = hostedUser(Json::array({identity("i-1", "google", "ada@gmail.example")}));
    setSessionUser(user);
    serveHosted(user);
    start();
    open(QStringLiteral("/profile"));
    ASSERT_NE(shown(QStringLiteral("loginsSignOut_google")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("profileName")), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(textOf(QStringLiteral("profileInitials")), QStringLiteral("AL"));
    EXPECT_EQ(textOf(QStringLiteral("profileEmail")), QStringLiteral("ada@example.org"));
    EXPECT_EQ(test::itemText(window(), QStringLiteral("connectEmail")), QStringLiteral("ada@gmail.example"));
    EXPECT_FALSE(isShown(item(QStringLiteral("profileManageTeam"))));
    screenshot(QStringLiteral("profile"));

    clickItem(shown(QStringLiteral("loginsSignOut_google")));
    ASSERT_NE(shown(QStringLiteral("confirmDialogContent")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogContent")), QStringLiteral("Are you sure you want to sign out?"));
    confirmDialog();
    ASSERT_TRUE(test::waitUntil([&] { return !state().auth()->isAuthenticated(); }));
    // Signed out, the profile is no place to stay.
    ASSERT_TRUE(test::waitUntil([&] { return !router().current().location.startsWith(QStringLiteral("/profile")); }));
    EXPECT_EQ(hostedCalls("POST", "/auth/v1/logout"), 1);
    EXPECT_EQ(hostedCalls("DELETE", "/auth/v1/user/identities/i-1"), 0);
}

// The entry to the active team's settings opens a page of its own and says so with a chevron; the
// deletion row below it, which asks a question, has none.
TEST_F(AccountScreensTest, TheTeamEntryOfTheProfileEndsInAChevron) {
    backend().addTeam(QStringLiteral("team-a"), QStringLiteral("Alpha"), kHarnessUser, {kHarnessUser});
    start();
    test::awaitTask(services().workspaceRepository()->refreshFromRemote(true));
    test::awaitTask(state().activeWorkspace()->switchWorkspace(QStringLiteral("team-a")));
    open(QStringLiteral("/profile"));
    QQuickItem* team = shown(QStringLiteral("profileManageTeam"));
    ASSERT_NE(team, nullptr);
    QQuickItem* chevron = within(team, QStringLiteral("actionRowTrailingIcon"));
    ASSERT_NE(chevron, nullptr) << "the team entry has no trailing icon";
    EXPECT_EQ(chevron->property("iconName").toString(), QStringLiteral("chevron-right"));
    EXPECT_GT(chevron->mapToItem(team, QPointF()).x(), team->width() / 2);
    QQuickItem* deletion = shown(QStringLiteral("profileDeleteAccount"));
    ASSERT_NE(deletion, nullptr);
    EXPECT_EQ(within(deletion, QStringLiteral("actionRowTrailingIcon")), nullptr);
    test::scrollIntoView(team);
    screenshot(QStringLiteral("profile-team-entry"));
}

TEST_F(AccountScreensTest, AGuestOpeningTheProfileEndsOnTheSignIn) {
    start(false);
    router().go(QStringLiteral("/profile"));
    EXPECT_TRUE(at(QStringLiteral("/auth")));
}

TEST_F(AccountScreensTest, SavingTheNameUpdatesBothAccountsAndBlanksSendNothing) {
    const Json user = hostedUser(Json::array());
    setSessionUser(user);
    serveHosted(user);
    backend().http().setDefault("PATCH", QStringLiteral("/api/v1/mobile/profile"),
                                FakeResponse::json(200, Json{{"data", {{"id", "p-1"}, {"user_id", "user-1"},
                                                                       {"display_name", "Ada King"},
                                                                       {"created_at", "2026-01-01T00:00:00Z"},
                                                                       {"updated_at", "2026-01-01T00:00:00Z"}}}}));
    start();
    open(QStringLiteral("/profile"));
    clickItem(shown(QStringLiteral("profileEditName")));
    QQuickItem* field = shown(QStringLiteral("profileNameField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Ada Lovelace"));
    field->setProperty("text", QStringLiteral("   "));
    clickItem(shown(QStringLiteral("profileNameSave")));
    ASSERT_NE(shown(QStringLiteral("profileName")), nullptr);
    EXPECT_EQ(hostedCalls("PUT", "/auth/v1/user"), 0);

    clickItem(shown(QStringLiteral("profileEditName")));
    field = shown(QStringLiteral("profileNameField"));
    field->setProperty("text", QStringLiteral("Ada King"));
    clickItem(shown(QStringLiteral("profileNameSave")));
    EXPECT_TRUE(snack(QStringLiteral("Display name updated")));
    const QList<test::RecordedRequest> puts = backend().http().requestsTo(QStringLiteral("/auth/v1/user"));
    ASSERT_FALSE(puts.isEmpty());
    EXPECT_EQ(puts.last().json()["data"]["display_name"], "Ada King");
    const QList<test::RecordedRequest> patches = backend().http().requestsTo(QStringLiteral("/api/v1/mobile/profile"));
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches[0].json(), (Json{{"display_name", "Ada King"}}));
}

// ---- linking a second sign-in method --------------------------------------------------------------

class LinkProviderTest : public AccountScreensTest {
protected:
    void startWithGoogle() {
        const Json user = hostedUser(Json::array({identity("i-1", "google", "ada@gmail.example")}));
        setSessionUser(user);
        serveHosted(user);
        backend().http().setDefault(
            "GET", QStringLiteral("/auth/v1/user/identities/authorize"),
            FakeResponse::json(200, Json{{"url", "https://appleid.example/auth?client=quorvelin"}}));
        start();
        open(QStringLiteral("/profile"));
        ASSERT_NE(shown(QStringLiteral("loginsLinkApple")), nullptr);
    }
};

TEST_F(LinkProviderTest, AppleIsConnectedOnceTheAccountListsIt) {
    startWithGoogle();
    // The browser completes the link: from now on the service lists both identities.
    backend().http().setDefault("GET", QStringLiteral("/auth/v1/user"),
                                FakeResponse::json(200, hostedUser(Json::array({identity("i-1", "google", "ada@gmail.example"),
                                                                                 identity("i-2", "apple")}))));
    clickItem(shown(QStringLiteral("loginsLinkApple")));
    ASSERT_TRUE(test::waitUntil([&] { return !launcher().opened.isEmpty(); }));
    EXPECT_EQ(launcher().opened.last().host(), QStringLiteral("appleid.example"));
    // The browser only opened: no message yet, the button is busy.
    EXPECT_FALSE(messenger().visible());
    EXPECT_FALSE(item(QStringLiteral("loginsLinkApple"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("loginsLinkGoogle"))->isEnabled());
    ASSERT_TRUE(stepUntil([&] { return messenger().visible(); }));
    EXPECT_EQ(messenger().text(), QStringLiteral("Apple connected"));
    EXPECT_FALSE(messenger().error()) << "good news is no failure";
    ASSERT_NE(shown(QStringLiteral("loginsSignOut_apple")), nullptr);
    EXPECT_TRUE(item(QStringLiteral("loginsLinkApple"))->isEnabled());
    screenshot(QStringLiteral("profile-two-methods"));
    messenger().dismiss();

    // With two methods, removing one unlinks it instead of signing out.
    clickItem(shown(QStringLiteral("loginsSignOut_google")));
    ASSERT_NE(shown(QStringLiteral("confirmDialogContent")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("confirmDialogContent")),
              QStringLiteral("Remove Google (ada@gmail.example) from your account?"));
    backend().http().setDefault("DELETE", QStringLiteral("/auth/v1/user/identities/i-1"), FakeResponse::empty(204));
    backend().http().setDefault("GET", QStringLiteral("/auth/v1/user"),
                                FakeResponse::json(200, hostedUser(Json::array({identity("i-2", "apple")}))));
    confirmDialog();
    EXPECT_TRUE(snack(QStringLiteral("Google (ada@gmail.example) removed")));
    EXPECT_TRUE(state().auth()->isAuthenticated());
}

TEST_F(LinkProviderTest, ALinkTheAccountNeverListsEndsWithoutTheMessage) {
    startWithGoogle();
    clickItem(shown(QStringLiteral("loginsLinkApple")));
    ASSERT_TRUE(test::waitUntil([&] { return !launcher().opened.isEmpty(); }));
    ASSERT_TRUE(stepUntil([&] { return item(QStringLiteral("loginsLinkApple"))->isEnabled(); }));
    EXPECT_FALSE(messenger().visible());
    EXPECT_EQ(item(QStringLiteral("loginsSignOut_apple")), nullptr);
    // The whole wait: 75 polls, the user read again, 50 more.
    EXPECT_EQ(hostedCalls("GET", "/auth/v1/user"), 1);
}

// ---- merging accounts ------------------------------------------------------------------------------

class MergeTest : public LinkProviderTest {
protected:
    static Json progress(const char* status, int done, int total, Json error = nullptr) {
        return Json{{"status", status}, {"phase", "links"}, {"done", done}, {"total", total}, {"error_message", error}};
    }
    void startMerge() {
        backend().http().enqueue("POST", QStringLiteral("/api/v1/mobile/account-link/tickets"),
                                 FakeResponse::json(200, Json{{"ticket_id", "tk-1"}}));
        test::awaitTask(state().accountMerge()->initiate(AppOAuthProvider::apple));
        ASSERT_EQ(state().accountMerge()->stageName(), QStringLiteral("awaitingSecondarySignIn"));
    }
    QString executePath() const { return QStringLiteral("/api/v1/mobile/account-link/tickets/tk-1/execute"); }
};

TEST_F(MergeTest, AConflictLeadsToTheMergeWhichSignsOutForTheOtherLogin) {
    startWithGoogle();
    backend().http().setDefault("GET", QStringLiteral("/auth/v1/user/identities/authorize"),
                                FakeResponse::json(422, Json{{"msg", "Identity is already linked to another user"},
                                                             {"error_code", "identity_already_exists"}}));
    clickItem(shown(QStringLiteral("loginsLinkApple")));
    ASSERT_NE(shown(QStringLiteral("confirmDialogContent")), nullptr);
    EXPECT_TRUE(textOf(QStringLiteral("confirmDialogContent"))
                    .startsWith(QStringLiteral("Your Apple account is already linked to a separate Quorvelin profile.")));
    QQuickItem* mergeIcon = shown(QStringLiteral("confirmDialogIcon"));
    ASSERT_NE(mergeIcon, nullptr) << "the conflict question carries no icon";
    EXPECT_EQ(mergeIcon->property("iconName").toString(), QStringLiteral("merge"));
    screenshot(QStringLiteral("account-conflict"));
    confirmDialog();
    ASSERT_TRUE(at(QStringLiteral("/profile/account-link")));
    ASSERT_NE(shown(QStringLiteral("accountLinkIntro")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("accountLinkIntro")),
              QStringLiteral("Here is what happens when you merge your account with your Apple login:"));
    screenshot(QStringLiteral("account-link-info"));

    backend().http().enqueue("POST", QStringLiteral("/api/v1/mobile/account-link/tickets"),
                             FakeResponse::json(200, Json{{"ticket_id", "tk-1"}}));
    QQuickItem* go = shown(QStringLiteral("accountLinkContinue"));
    clickItem(go);
    clickItem(go);
    ASSERT_TRUE(test::waitUntil([&] { return !state().auth()->isAuthenticated(); })) << messenger().text().toStdString();
    EXPECT_TRUE(at(QStringLiteral("/auth")));
    EXPECT_EQ(backend().http().requestsTo(QStringLiteral("/api/v1/mobile/account-link/tickets")).size(), 1);
    EXPECT_EQ(state().accountMerge()->stageName(), QStringLiteral("awaitingSecondarySignIn"));
}

TEST_F(MergeTest, TheProgressPageRunsTheMergeToTheEnd) {
    startWithGoogle();
    startMerge();
    open(QStringLiteral("/profile/account-link/progress"));
    ASSERT_NE(shown(QStringLiteral("accountLinkProgressWaiting")), nullptr);
    // After the sign-in with the other login, the pending link completes.
    test::awaitTask(state().accountMerge()->completePendingLinkIfNeeded());
    ASSERT_NE(shown(QStringLiteral("accountLinkDone")), nullptr);
    EXPECT_TRUE(isShown(item(QStringLiteral("accountLinkPendingHint"))));
    screenshot(QStringLiteral("account-link-done"));
    clickItem(shown(QStringLiteral("accountLinkDoneButton")));
    EXPECT_TRUE(at(QStringLiteral("/profile")));
}

TEST_F(MergeTest, AFailedMergeIsTriedAgainOrCancelled) {
    startWithGoogle();
    startMerge();
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("failed", 2, 5, "Quota exceeded")));
    test::awaitTask(state().accountMerge()->executeTicket());
    open(QStringLiteral("/profile/account-link/progress"));
    ASSERT_NE(shown(QStringLiteral("accountLinkFailed")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("accountLinkFailedText")), QStringLiteral("Quota exceeded"));
    screenshot(QStringLiteral("account-link-failed"));

    // "Try again": the server merges in two steps; the page shows the running step, and the way
    // back is closed meanwhile.
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("running", 2, 5)));
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("merged", 5, 5)));
    clickItem(shown(QStringLiteral("accountLinkRetry")));
    ASSERT_NE(shown(QStringLiteral("accountLinkExecuting")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("accountLinkStep")), QStringLiteral("Step 2 of 5"));
    EXPECT_DOUBLE_EQ(item(QStringLiteral("accountLinkBar"))->property("value").toDouble(), 0.4);
    QTest::keyClick(window(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(router().current().location, QStringLiteral("/profile/account-link/progress"));
    screenshot(QStringLiteral("account-link-executing"));
    ASSERT_TRUE(stepUntil([&] { return state().accountMerge()->stageName() == QStringLiteral("done"); }, 600ms));
    ASSERT_NE(shown(QStringLiteral("accountLinkDone")), nullptr);
}

// The step the server reports is its own word for it: the page shows it as it arrives, in any
// language of the window.
TEST_F(MergeTest, TheRunningStepIsShownAsTheServerSendsIt) {
    startWithGoogle();
    startMerge();
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("failed", 1, 3, "Busy")));
    test::awaitTask(state().accountMerge()->executeTicket());
    open(QStringLiteral("/profile/account-link/progress"));
    ASSERT_NE(shown(QStringLiteral("accountLinkFailed")), nullptr);
    Json categories = progress("running", 2, 3);
    categories["phase"] = "diff-categories";
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("running", 1, 3)));
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, categories));
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("merged", 3, 3)));
    clickItem(shown(QStringLiteral("accountLinkRetry")));
    ASSERT_NE(shown(QStringLiteral("accountLinkPhase")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("accountLinkPhase")), QStringLiteral("links"));
    ASSERT_TRUE(stepUntil([&] { return state().accountMerge()->phase() == QStringLiteral("diff-categories"); }, 600ms));
    ASSERT_TRUE(test::waitUntil([&] { return textOf(QStringLiteral("accountLinkPhase")) == QStringLiteral("diff-categories"); }))
        << textOf(QStringLiteral("accountLinkPhase")).toStdString();
    setLook(false, QStringLiteral("de"));
    EXPECT_EQ(textOf(QStringLiteral("accountLinkPhase")), QStringLiteral("diff-categories"));
    screenshot(QStringLiteral("account-link-step-de"));
    ASSERT_TRUE(stepUntil([&] { return state().accountMerge()->stageName() == QStringLiteral("done"); }, 1000ms));
}

// While the server merges, the ring and the bar show done of total; without a total the ring only
// turns, and neither the step nor the bar is shown.
struct ExecutingCase {
    const char* name;
    int done;
    int total;
    bool known;
    double fraction;
    const char* step;
};

class ExecutingViewTest : public MergeTest, public ::testing::WithParamInterface<ExecutingCase> {};

TEST_P(ExecutingViewTest, TheIndicatorsFollowDoneOfTotal) {
    const ExecutingCase& c = GetParam();
    startWithGoogle();
    startMerge();
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("failed", 0, 0, "Busy")));
    test::awaitTask(state().accountMerge()->executeTicket());
    open(QStringLiteral("/profile/account-link/progress"));
    ASSERT_NE(shown(QStringLiteral("accountLinkFailed")), nullptr);
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("running", c.done, c.total)));
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("merged", 5, 5)));
    clickItem(shown(QStringLiteral("accountLinkRetry")));
    ASSERT_TRUE(test::waitUntil([&] {
        return state().accountMerge()->stageName() == QStringLiteral("executing") &&
               state().accountMerge()->stepTotal() == c.total;
    }));
    QQuickItem* ring = shown(QStringLiteral("accountLinkRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->property("indeterminate").toBool(), !c.known);
    EXPECT_EQ(isShown(item(QStringLiteral("accountLinkBar"))), c.known);
    EXPECT_EQ(isShown(item(QStringLiteral("accountLinkStep"))), c.known);
    if (c.known) {
        EXPECT_DOUBLE_EQ(ring->property("value").toDouble(), c.fraction);
        EXPECT_DOUBLE_EQ(item(QStringLiteral("accountLinkBar"))->property("value").toDouble(), c.fraction);
        EXPECT_EQ(textOf(QStringLiteral("accountLinkStep")), QString::fromLatin1(c.step));
    }
    screenshot(QStringLiteral("account-link-executing-") + QString::fromLatin1(c.name));
    ASSERT_TRUE(stepUntil([&] { return state().accountMerge()->stageName() == QStringLiteral("done"); }, 600ms));
}

INSTANTIATE_TEST_SUITE_P(Totals, ExecutingViewTest,
                         ::testing::Values(ExecutingCase{"NoTotal", 0, 0, false, 0.0, ""},
                                           ExecutingCase{"TwoOfFive", 2, 5, true, 0.4, "Step 2 of 5"}),
                         [](const ::testing::TestParamInfo<ExecutingCase>& info) { return std::string(info.param.name); });

TEST_F(MergeTest, CancellingAFailedMergeReturnsToTheProfile) {
    startWithGoogle();
    startMerge();
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("failed", 0, 0)));
    test::awaitTask(state().accountMerge()->executeTicket());
    open(QStringLiteral("/profile/account-link/progress"));
    backend().http().enqueue("DELETE", QStringLiteral("/api/v1/mobile/account-link/tickets/tk-1"), FakeResponse::empty(204));
    clickItem(shown(QStringLiteral("accountLinkCancelMerge")));
    EXPECT_TRUE(at(QStringLiteral("/profile")));
    ASSERT_TRUE(test::waitUntil([&] { return state().accountMerge()->stageName() == QStringLiteral("cancelled"); }));
    EXPECT_EQ(backend().http().requestsTo(QStringLiteral("/api/v1/mobile/account-link/tickets/tk-1")).size(), 1);
}

// The merge's page was left while its ticket was on its way: nobody is signed out behind the
// user's back, and the ticket is given up.
TEST_F(MergeTest, AMergeWhosePageWasLeftSignsNobodyOut) {
    startWithGoogle();
    backend().http().setDefault("GET", QStringLiteral("/auth/v1/user/identities/authorize"),
                                FakeResponse::json(422, Json{{"msg", "Identity is already linked to another user"},
                                                             {"error_code", "identity_already_exists"}}));
    clickItem(shown(QStringLiteral("loginsLinkApple")));
    confirmDialog();
    ASSERT_TRUE(at(QStringLiteral("/profile/account-link")));
    backend().http().enqueue("POST", QStringLiteral("/api/v1/mobile/account-link/tickets"), FakeResponse::held());
    backend().http().setDefault("DELETE", QStringLiteral("/api/v1/mobile/account-link/tickets/tk-1"),
                                FakeResponse::empty(204));
    clickItem(shown(QStringLiteral("accountLinkContinue")));
    ASSERT_TRUE(backend().http().waitForRequests(1) &&
                test::waitUntil([&] { return backend().http().heldCount() == 1; }));

    router().pop();
    ASSERT_TRUE(at(QStringLiteral("/profile")));
    backend().http().releaseHeld(FakeResponse::json(200, Json{{"ticket_id", "tk-1"}}));
    ASSERT_TRUE(test::waitUntil([&] {
        return state().accountMerge()->stageName() == QStringLiteral("cancelled");
    })) << state().accountMerge()->stageName().toStdString();
    EXPECT_TRUE(state().auth()->isAuthenticated());
    EXPECT_EQ(hostedCalls("POST", "/auth/v1/logout"), 0);
    EXPECT_EQ(router().current().location, QStringLiteral("/profile"));
    EXPECT_EQ(backend().http().requestsTo(QStringLiteral("/api/v1/mobile/account-link/tickets/tk-1")).size(), 1);
}

// A wait for the browser's link that is cut short answers like one that ran out: the button is
// free again, nothing is said and the page reads no field of a missing answer.
TEST_F(LinkProviderTest, AWaitCutShortAnswersAsPendingWithoutAnError) {
    startWithGoogle();
    clickItem(shown(QStringLiteral("loginsLinkApple")));
    ASSERT_TRUE(test::waitUntil([&] { return !launcher().opened.isEmpty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return clock().pendingDelayCount() > 0; }));
    EXPECT_FALSE(item(QStringLiteral("loginsLinkApple"))->isEnabled());
    clock().cancelDelays();
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("loginsLinkApple"))->isEnabled(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(messenger().visible()) << messenger().text().toStdString();

    // The answer itself, as the page gets it: an outcome, never a failure.
    QObject owner;
    AccountActions* actions = state().accountActions(&owner);
    ASSERT_NE(actions, nullptr);
    QTimer cutter;
    QObject::connect(&cutter, &QTimer::timeout, &cutter, [&] {
        if (clock().pendingDelayCount() > 0) {
            clock().cancelDelays();
        }
    });
    cutter.start(1);
    const QVariantMap answer = test::awaitTask(actions->linkProvider(QStringLiteral("apple")));
    EXPECT_EQ(answer.value(QStringLiteral("outcome")).toInt(), static_cast<int>(AccountActions::LinkOutcome::Pending));
}

// ---- failures on the error colour -------------------------------------------------------------------

enum class FailureSnack { signIn, connect, mergeStart };

struct FailureSnackCase {
    const char* name;
    FailureSnack kind;
    const char* text;
};

class FailureSnackTest : public MergeTest, public ::testing::WithParamInterface<FailureSnackCase> {};

TEST_P(FailureSnackTest, TheFailureShowsOnTheErrorColour) {
    const FailureSnackCase& c = GetParam();
    switch (c.kind) {
    case FailureSnack::signIn:
        serveHosted(hostedUser(Json::array()));
        start(false);
        open(QStringLiteral("/auth"));
        chooseCompanyNetwork();
        clickItem(shown(QStringLiteral("authGoogleButton")));
        browserReturns({{QStringLiteral("error"), QStringLiteral("access_denied")},
                        {QStringLiteral("error_description"), QStringLiteral("Access denied")}});
        break;
    case FailureSnack::connect:
        startWithGoogle();
        backend().http().setDefault("GET", QStringLiteral("/auth/v1/user/identities/authorize"),
                                    FakeResponse::json(500, Json{{"msg", "Upstream down"}}));
        clickItem(shown(QStringLiteral("loginsLinkApple")));
        break;
    case FailureSnack::mergeStart:
        startWithGoogle();
        backend().http().setDefault("GET", QStringLiteral("/auth/v1/user/identities/authorize"),
                                    FakeResponse::json(422, Json{{"msg", "Identity is already linked to another user"},
                                                                 {"error_code", "identity_already_exists"}}));
        clickItem(shown(QStringLiteral("loginsLinkApple")));
        confirmDialog();
        ASSERT_TRUE(at(QStringLiteral("/profile/account-link")));
        backend().http().enqueue("POST", QStringLiteral("/api/v1/mobile/account-link/tickets"),
                                 FakeResponse::json(500, Json{{"message", "Merge service down"}}));
        clickItem(shown(QStringLiteral("accountLinkContinue")));
        break;
    }
    const QString text = QString::fromUtf8(c.text);
    ASSERT_TRUE(test::waitUntil([&] { return messenger().visible() && messenger().text().startsWith(text); }))
        << messenger().text().toStdString();
    EXPECT_TRUE(messenger().error());
    QQuickItem* background = shown(QStringLiteral("snackBarBackground"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->property("color").value<QColor>(), theme().colors().error);
    EXPECT_EQ(shown(QStringLiteral("snackBarText"))->property("color").value<QColor>(), theme().colors().onError);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FailureSnackTest,
    ::testing::Values(FailureSnackCase{"SignIn", FailureSnack::signIn, "Sign-in failed: "},
                      FailureSnackCase{"ConnectAMethod", FailureSnack::connect, "Failed to connect: "},
                      FailureSnackCase{"StartTheMerge", FailureSnack::mergeStart, "Could not start the merge: "}),
    [](const ::testing::TestParamInfo<FailureSnackCase>& info) { return std::string(info.param.name); });

// ---- deleting the account ---------------------------------------------------------------------------

class DeleteAccountTest : public AccountScreensTest {
protected:
    void startSignedInAt(const QDateTime& lastSignIn) {
        // The whole profile in view, the deletion entry included.
        setWindowSize(QSize(900, 1400));
        const Json user = hostedUser(Json::array({identity("i-1", "google")}), lastSignIn);
        setSessionUser(user);
        serveHosted(user);
        backend().http().setDefault("POST", QStringLiteral("/functions/v1/delete-account"),
                                    FakeResponse::json(200, Json::object()));
        start();
        open(QStringLiteral("/profile"));
        QQuickItem* entry = item(QStringLiteral("profileDeleteAccount"));
        ASSERT_NE(entry, nullptr);
        test::scrollIntoView(entry);
        clickItem(shown(QStringLiteral("profileDeleteAccount")));
        ASSERT_NE(shown(QStringLiteral("deleteAccountPhrase")), nullptr);
    }
    void type(const QString& text) { shown(QStringLiteral("deleteAccountPhrase"))->setProperty("text", text); }
    bool confirmEnabled() { return item(QStringLiteral("deleteAccountConfirm"))->isEnabled(); }
};

TEST_F(DeleteAccountTest, ThePhraseUnlocksTheDeletionWhichSignsOut) {
    startSignedInAt(clock().now().addSecs(-60));
    EXPECT_FALSE(confirmEnabled());
    type(QStringLiteral("I agr"));
    EXPECT_FALSE(confirmEnabled());
    type(QStringLiteral("  i AGREE "));
    EXPECT_TRUE(confirmEnabled());
    screenshot(QStringLiteral("delete-account"));
    clickItem(item(QStringLiteral("deleteAccountConfirm")));
    ASSERT_TRUE(test::waitUntil([&] { return !state().auth()->isAuthenticated(); }));
    ASSERT_TRUE(test::waitUntil([&] { return !router().current().location.startsWith(QStringLiteral("/profile")); }));
    EXPECT_EQ(hostedCalls("POST", "/functions/v1/delete-account"), 1);
}

TEST_F(DeleteAccountTest, AnOldSignInIsRefusedAndTheUserStays) {
    startSignedInAt(clock().now().addSecs(-601));
    type(QStringLiteral("I agree"));
    clickItem(item(QStringLiteral("deleteAccountConfirm")));
    EXPECT_TRUE(snack(QStringLiteral(
        "Failed to delete account: For security reasons, please sign in again before deleting your account.")));
    EXPECT_TRUE(state().auth()->isAuthenticated());
    EXPECT_EQ(router().current().location, QStringLiteral("/profile"));
    EXPECT_EQ(hostedCalls("POST", "/functions/v1/delete-account"), 0);
}

TEST_F(DeleteAccountTest, CancelSendsNothing) {
    startSignedInAt(clock().now());
    type(QStringLiteral("I agree"));
    clickItem(shown(QStringLiteral("deleteAccountCancel")));
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("deleteAccountPhrase"))); }));
    EXPECT_EQ(hostedCalls("POST", "/functions/v1/delete-account"), 0);
    EXPECT_TRUE(state().auth()->isAuthenticated());
}

// ---- the account hub ----------------------------------------------------------------------------------

TEST_F(AccountScreensTest, TheHubOffersAGuestTheSignInAndBecomesTheProfile) {
    serveHosted(hostedUser(Json::array({identity("i-1", "google")})));
    start(false);
    open(QStringLiteral("/account"));
    ASSERT_NE(shown(QStringLiteral("accountHubHeadline")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("accountHubHeadline")), QStringLiteral("Sign in"));
    EXPECT_NE(shown(QStringLiteral("loginsSignInGoogle")), nullptr);
    EXPECT_NE(shown(QStringLiteral("accountHubDiagnostics")), nullptr);
    screenshot(QStringLiteral("account-hub-guest"));

    chooseCompanyNetwork();
    clickItem(shown(QStringLiteral("loginsSignInGoogle")));
    browserReturns({{QStringLiteral("code"), QStringLiteral("code-1")}});
    ASSERT_TRUE(stepUntil([&] { return state().auth()->isAuthenticated(); }));
    ASSERT_NE(shown(QStringLiteral("profileScreen")), nullptr);
    EXPECT_EQ(router().current().location, QStringLiteral("/account"));
    EXPECT_EQ(textOf(QStringLiteral("appBarTitle")), QStringLiteral("Account"));
    screenshot(QStringLiteral("account-hub-signed-in"));
}

// The diagnostics of a development run speak the user's language like the rest of the page (the
// button and the sheet's title were English in a German run).
TEST_F(AccountScreensTest, TheSignInDiagnosticsAreWordedInGerman) {
    setLocale(QStringLiteral("de"));
    start(false);
    for (const char* route : {"/account", "/auth"}) {
        open(QString::fromLatin1(route));
        const QString button = QString::fromLatin1(route == std::string_view("/auth") ? "authDiagnostics"
                                                                                     : "accountHubDiagnostics");
        ASSERT_NE(shown(button), nullptr) << route;
        EXPECT_EQ(textOf(button), QStringLiteral("Anmeldediagnose")) << route;
    }
    open(QStringLiteral("/account"));
    clickItem(shown(QStringLiteral("accountHubDiagnostics")));
    ASSERT_TRUE(test::waitUntil([&] { return isShown(item(QStringLiteral("signInDiagnosticsCopy"))); }));
    EXPECT_EQ(textOf(QStringLiteral("signInDiagnosticsCopy")), QStringLiteral("Kopieren"));
    clickItem(shown(QStringLiteral("signInDiagnosticsCopy")));
    EXPECT_TRUE(test::waitUntil([&] { return messenger().text() == QStringLiteral("Diagnose in die Zwischenablage kopiert"); }))
        << messenger().text().toStdString();
}

// ---- device pairing --------------------------------------------------------------------------------------

class DevicePairingTest : public AccountScreensTest {
protected:
    void openReady(const QString& location) {
        start();
        open(location);
        ASSERT_NE(shown(QStringLiteral("pairingWaiting")), nullptr);
        EXPECT_FALSE(isShown(item(QStringLiteral("pairingEntry"))));
        ASSERT_TRUE(clock().armed(10000ms));
        clock().advance(10000ms);
        ASSERT_NE(shown(QStringLiteral("pairingEntry")), nullptr);
    }
    void typeCode(const char* digits) {
        for (const char* d = digits; *d; ++d) {
            clickItem(shown(QStringLiteral("pairingKey") + QChar::fromLatin1(*d)));
        }
    }
    QString verifyPath() const { return QStringLiteral("/api/v1/mobile/pairing/verify"); }
};

TEST_F(DevicePairingTest, TheCodeFromTheOtherDevicePairsThisOne) {
    backend().http().setDefault("POST", verifyPath(), FakeResponse::json(200, Json{{"data", {{"ok", true}}}}));
    openReady(QStringLiteral("/device-pairing?session=s-1"));
    QQuickItem* session = item(QStringLiteral("pairingSessionId"));
    EXPECT_EQ(session->property("text").toString(), QStringLiteral("s-1"));
    EXPECT_TRUE(session->property("readOnly").toBool());
    typeCode("1234");
    EXPECT_EQ(textOf(QStringLiteral("pairingCode")), QStringLiteral("123-4"));
    EXPECT_FALSE(item(QStringLiteral("pairingVerify"))->isEnabled());
    typeCode("56789");
    EXPECT_EQ(textOf(QStringLiteral("pairingCode")), QStringLiteral("123-456-789"));
    EXPECT_FALSE(item(QStringLiteral("pairingKeypad"))->property("keysEnabled").toBool());
    screenshot(QStringLiteral("device-pairing"));
    clickItem(shown(QStringLiteral("pairingVerify")));
    EXPECT_TRUE(snack(QStringLiteral("Device paired")));
    const QList<test::RecordedRequest> sent = backend().http().requestsTo(verifyPath());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json(), (Json{{"pairing_session_id", "s-1"}, {"code", "123456789"}}));
}

struct PairingRefusal {
    const char* name;
    int status;
    Json body;
    const char* message;
};

class PairingRefusalTest : public DevicePairingTest, public ::testing::WithParamInterface<PairingRefusal> {};

TEST_P(PairingRefusalTest, TheServersAnswerBecomesTheMessageAndTheCodeStays) {
    backend().http().setDefault("POST", verifyPath(), FakeResponse::json(GetParam().status, GetParam().body));
    openReady(QStringLiteral("/device-pairing"));
    EXPECT_FALSE(item(QStringLiteral("pairingSessionId"))->property("readOnly").toBool());
    item(QStringLiteral("pairingSessionId"))->setProperty("text", QStringLiteral(" s-2 "));
    typeCode("987654321");
    clickItem(shown(QStringLiteral("pairingVerify")));
    // The client tries a call the server asked to wait for again, after 1, 2 and 4 s: the clock moves
    // on in small steps until the answer shows (other timers of the run may be pending meanwhile).
    std::chrono::milliseconds waited{0};
    ASSERT_TRUE(test::waitUntil([&] {
        if (messenger().visible()) {
            return true;
        }
        if (waited < 8000ms) {
            clock().advance(100ms);
            waited += 100ms;
        }
        return false;
    }));
    EXPECT_TRUE(snack(QString::fromUtf8(GetParam().message))) << messenger().text().toStdString();
    EXPECT_EQ(textOf(QStringLiteral("pairingCode")), QStringLiteral("987-654-321"));
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("pairingVerify"))->isEnabled(); }));
    const QList<test::RecordedRequest> sent = backend().http().requestsTo(verifyPath());
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent[0].json()["pairing_session_id"], "s-2");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PairingRefusalTest,
    ::testing::Values(
        PairingRefusal{"CoolDown", 429,
                       Json{{"detail", {{"error", {{"code", "cooldown"}, {"message", "Too many attempts"},
                                                   {"details", {{"retry_after_seconds", 29.6}}}}}}}},
                       "Wait 30 seconds before trying again."},
        PairingRefusal{"ServerMessage", 400,
                       Json{{"detail", {{"error", {{"code", "bad_code"}, {"message", "The code does not match"}}}}}},
                       "The code does not match"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicePairingTest, WithoutASessionIdNothingIsSent) {
    openReady(QStringLiteral("/device-pairing"));
    typeCode("111111111");
    clickItem(shown(QStringLiteral("pairingVerify")));
    EXPECT_TRUE(snack(QStringLiteral("Code must be nine digits (1–9).")));
    EXPECT_TRUE(backend().http().requestsTo(verifyPath()).isEmpty());
    clickItem(shown(QStringLiteral("pairingBackspace")));
    EXPECT_EQ(textOf(QStringLiteral("pairingCode")), QStringLiteral("111-111-11"));
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// The account screens in light and dark, English and German, signed in and as a guest, to PNG
// files for looking at. Runs only when QN_GALLERY_DIR names a folder. Each screen is opened once
// and pictured in every look where it stands: leaving it between pictures would go through "/",
// whose guard sends the run elsewhere.
class AccountGalleryTest : public MergeTest {
protected:
    void SetUp() override {
        folder = qEnvironmentVariable("QN_GALLERY_DIR");
        if (folder.isEmpty()) {
            GTEST_SKIP() << "QN_GALLERY_DIR is not set";
        }
        MergeTest::SetUp();
    }
    void startSignedIn() {
        const Json user = hostedUser(Json::array({identity("i-1", "google", "ada@gmail.example"), identity("i-2", "apple")}));
        setSessionUser(user);
        serveHosted(user);
        start();
    }
    // The screen as it stands now, in the four looks.
    void shoot(const QString& name) {
        for (bool dark : {false, true}) {
            for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
                setLook(dark, locale);
                QTest::qWait(50);
                ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
                const QImage image = window()->grabWindow();
                const QString file = QDir(folder).filePath(
                    QStringLiteral("%1-%2-%3.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"), locale));
                ASSERT_TRUE(image.save(file)) << file.toStdString();
            }
        }
        setLook(false, QStringLiteral("en"));
    }
    void openAndShoot(const QString& name, const QString& location, const QString& shownItem) {
        open(location);
        ASSERT_TRUE(at(location));
        ASSERT_NE(shown(shownItem), nullptr) << name.toStdString();
        shoot(name);
    }
    // Scrolls the profile so the item stands at the top of the view.
    void scrollTo(const QString& objectName) {
        QQuickItem* target = shown(objectName);
        ASSERT_NE(target, nullptr) << objectName.toStdString();
        test::scrollIntoView(target);
        ASSERT_TRUE(QQuickTest::qWaitForPolish(window()));
    }

    QString folder;
};

TEST_F(AccountGalleryTest, Guest) {
    start(false);
    openAndShoot(QStringLiteral("screen-auth"), QStringLiteral("/auth"), QStringLiteral("authScreen"));
    openAndShoot(QStringLiteral("screen-account-hub-guest"), QStringLiteral("/account"), QStringLiteral("accountHubHeadline"));
}

TEST_F(AccountGalleryTest, SignedIn) {
    startSignedIn();
    openAndShoot(QStringLiteral("screen-profile"), QStringLiteral("/profile"), QStringLiteral("profileName"));
    scrollTo(QStringLiteral("loginsSignOut_apple"));
    shoot(QStringLiteral("screen-profile-methods"));
    scrollTo(QStringLiteral("profileDeleteAccount"));
    shoot(QStringLiteral("screen-profile-end"));
    clickItem(shown(QStringLiteral("profileDeleteAccount")));
    ASSERT_NE(shown(QStringLiteral("deleteAccountPhrase")), nullptr);
    shoot(QStringLiteral("dialog-delete-account"));
    clickItem(shown(QStringLiteral("deleteAccountCancel")));
    ASSERT_TRUE(test::waitUntil([&] { return !isShown(item(QStringLiteral("deleteAccountPhrase"))); }));

    openAndShoot(QStringLiteral("screen-account-hub"), QStringLiteral("/account"), QStringLiteral("profileName"));
    openAndShoot(QStringLiteral("screen-account-link-confirm"), QStringLiteral("/profile/account-link/confirm"),
                 QStringLiteral("accountLinkConfirmScreen"));
    open(QStringLiteral("/device-pairing?session=s-1"));
    ASSERT_NE(shown(QStringLiteral("pairingWaiting")), nullptr);
    shoot(QStringLiteral("screen-device-pairing-waiting"));
    ASSERT_TRUE(clock().armed(10000ms));
    clock().advance(10000ms);
    ASSERT_NE(shown(QStringLiteral("pairingEntry")), nullptr);
    for (const char* d = "12345"; *d; ++d) {
        clickItem(shown(QStringLiteral("pairingKey") + QChar::fromLatin1(*d)));
    }
    shoot(QStringLiteral("screen-device-pairing"));
}

TEST_F(AccountGalleryTest, MergeConflictAndPages) {
    startWithGoogle();
    backend().http().setDefault("GET", QStringLiteral("/auth/v1/user/identities/authorize"),
                                FakeResponse::json(422, Json{{"msg", "Identity is already linked to another user"},
                                                             {"error_code", "identity_already_exists"}}));
    clickItem(shown(QStringLiteral("loginsLinkApple")));
    ASSERT_NE(shown(QStringLiteral("confirmDialogContent")), nullptr);
    shoot(QStringLiteral("dialog-merge-conflict"));
    confirmDialog();
    ASSERT_TRUE(at(QStringLiteral("/profile/account-link")));
    ASSERT_NE(shown(QStringLiteral("accountLinkIntro")), nullptr);
    shoot(QStringLiteral("screen-account-link-info"));

    startMerge();
    openAndShoot(QStringLiteral("screen-merge-waiting"), QStringLiteral("/profile/account-link/progress"),
                 QStringLiteral("accountLinkProgressWaiting"));
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("failed", 2, 5, "Quota exceeded")));
    test::awaitTask(state().accountMerge()->executeTicket());
    ASSERT_NE(shown(QStringLiteral("accountLinkFailed")), nullptr);
    shoot(QStringLiteral("screen-merge-failed"));
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("running", 2, 5)));
    backend().http().enqueue("POST", executePath(), FakeResponse::json(200, progress("merged", 5, 5)));
    clickItem(shown(QStringLiteral("accountLinkRetry")));
    ASSERT_NE(shown(QStringLiteral("accountLinkExecuting")), nullptr);
    shoot(QStringLiteral("screen-merge-executing"));
    ASSERT_TRUE(stepUntil([&] { return state().accountMerge()->stageName() == QStringLiteral("done"); }, 600ms));
    ASSERT_NE(shown(QStringLiteral("accountLinkDone")), nullptr);
    shoot(QStringLiteral("screen-merge-done"));
}

} // namespace
} // namespace qn
