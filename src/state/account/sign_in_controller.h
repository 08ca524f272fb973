#pragma once

// The sign-in with its wait for the application's session, and the wait for a linked sign-in
// method. The controller is held by the screen that asked for it (AppState's factories) and drops
// every answer that arrives after it went.

#include "core/domain/entities/user_entity.h"
#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AuthActions;
class AuthStateNotifier;
class Clock;
class HostedBackendClient;
class LastAuthSignInErrorNotifier;
class TaskScope;
class UrlLauncher;

// The session wait after a sign-in: the polls of the signed-in state, and the limits.
inline constexpr std::chrono::milliseconds kSessionPollStep{20};
inline constexpr int kSessionPolls = 75;
inline constexpr int kSessionExtraPolls = 50;
inline constexpr const char* kSessionNotReadyMessage =
    "Sign-in succeeded but the app session is not ready. Please try again.";

// Completes once the state layer reports a signed-in user: up to 75 polls 20 ms apart; then, when
// the hosted backend already has a real user, up to 50 more. Throws NetworkException
// kSessionNotReadyMessage otherwise.
QCoro::Task<> reconcileSessionAfterSignIn(std::shared_ptr<Clock> clock, std::function<bool()> isAuthenticated,
                                          std::function<QCoro::Task<std::optional<UserEntity>>()> currentUser);

// Completes with true once the account's identities hold the provider, looked up the way the
// session wait does: 75 polls 20 ms apart, then the user is read again from the hosted backend and
// up to 50 more polls; false when the limit passes.
QCoro::Task<bool> waitForLinkedProvider(std::shared_ptr<Clock> clock, QString provider,
                                        std::function<QCoro::Task<QList<AppUserIdentity>>()> identities,
                                        std::function<QCoro::Task<>()> reloadUser);

// The Google route of this run: the browser (standard) or the company network (the loopback
// listener). Not saved: every run starts with the browser. One for the run, shared by every
// sign-in controller, so the choice stays while the user moves between the screens that offer it.
class GoogleSignInRoute : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool corporate READ corporate WRITE setCorporate NOTIFY corporateChanged)

public:
    using QObject::QObject;

    bool corporate() const { return m_corporate; }
    void setCorporate(bool corporate);

signals:
    void corporateChanged();

private:
    bool m_corporate = false;
};

struct SignInControllerDeps {
    QPointer<AuthActions> actions;
    QPointer<AuthStateNotifier> authState;
    QPointer<LastAuthSignInErrorNotifier> lastError;
    // The run's Google route.
    QPointer<GoogleSignInRoute> route;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
    std::shared_ptr<UrlLauncher> launcher;
    std::shared_ptr<HostedBackendClient> hosted;
    // The environment's APP_ENV and APP_NAME (empty: not set), the own backend's address.
    QString appEnv;
    QString appName;
    QString apiBaseUrl;
    QUrl privacyPolicyUrl;
    QUrl termsOfServiceUrl;
};

// One sign-in at a time, with Google or Apple: the call, the wait for the application's session,
// and the outcome: `signedIn`, or `failed` with the text to show (a cancellation ends silently).
// The last sign-in error is cleared at the start and set by a failure.
class SignInController : public QObject {
    Q_OBJECT
    // "none", "google" or "apple".
    Q_PROPERTY(QString method READ method NOTIFY methodChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY methodChanged)
    Q_PROPERTY(bool development READ development CONSTANT)
    // Google's route for this run (see GoogleSignInRoute).
    Q_PROPERTY(bool corporateNetwork READ corporateNetwork WRITE setCorporateNetwork NOTIFY corporateNetworkChanged)

public:
    explicit SignInController(SignInControllerDeps deps, QObject* parent = nullptr);
    ~SignInController() override;

    QString method() const { return m_method; }
    bool busy() const { return m_method != QLatin1String("none"); }
    bool development() const { return m_deps.appEnv != QLatin1String("production"); }
    bool corporateNetwork() const { return m_deps.route && m_deps.route->corporate(); }
    void setCorporateNetwork(bool corporate);

    // Nothing happens while a sign-in runs. `corporateNetwork` applies to Google only.
    Q_INVOKABLE void signIn(const QString& method, bool corporateNetwork);
    // The privacy policy and the terms of service in the browser.
    Q_INVOKABLE void openPrivacyPolicy();
    Q_INVOKABLE void openTermsOfService();
    // The diagnostics sheet's text, as things stand now.
    Q_INVOKABLE QString diagnostics() const;
    Q_INVOKABLE void copyText(const QString& text) const;

signals:
    void methodChanged();
    void corporateNetworkChanged();
    void signedIn();
    void failed(const QString& errorText);
    // The run has no sign-in service (started without its address and key).
    void unavailable();

private:
    static QCoro::Task<> run(QPointer<SignInController> self, SignInControllerDeps deps, QString method, bool corporate);
    void finish();
    void open(const QUrl& url);

    SignInControllerDeps m_deps;
    QString m_method = QStringLiteral("none");
};

} // namespace qn
