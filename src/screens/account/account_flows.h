#pragma once

// The account screens' actions over the run's state: the sign-in with its wait for the
// application's session, the profile's account actions (sign-out, deletion, name, linking and
// unlinking of sign-in methods, the merge steps) and device pairing. Each is held by the screen
// that asked for it (AppState's factories) and drops every answer that arrives after it went.

#include "core/domain/entities/user_entity.h"
#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QtQmlIntegration/qqmlintegration.h>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace qn {

class AccountMergeController;
class AuthActions;
class AuthStateNotifier;
class Clock;
class HostedBackendClient;
class IdentityService;
class LastAuthSignInErrorNotifier;
class MobileApiClient;
class MobileProfileRemoteSource;
class SecureStorageService;
class TaskScope;
class UnifiedDeviceService;
class UrlLauncher;
class UserIdentities;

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
// listener). Not saved: every run starts with the browser.
class GoogleSignInRoute : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool corporate READ corporate WRITE setCorporate NOTIFY corporateChanged)

public:
    using QObject::QObject;
    static GoogleSignInRoute* create(QQmlEngine*, QJSEngine*) { return new GoogleSignInRoute; }

    bool corporate() const { return m_corporate; }
    void setCorporate(bool corporate);

signals:
    void corporateChanged();

private:
    bool m_corporate = false;
};

struct SignInFlowDeps {
    QPointer<AuthActions> actions;
    QPointer<AuthStateNotifier> authState;
    QPointer<LastAuthSignInErrorNotifier> lastError;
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
class SignInFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by AppState.signInFlow")
    // "none", "google" or "apple".
    Q_PROPERTY(QString method READ method NOTIFY methodChanged)
    Q_PROPERTY(bool running READ running NOTIFY methodChanged)
    Q_PROPERTY(bool development READ development CONSTANT)

public:
    explicit SignInFlow(SignInFlowDeps deps, QObject* parent = nullptr);
    ~SignInFlow() override;

    QString method() const { return m_method; }
    bool running() const { return m_method != QLatin1String("none"); }
    bool development() const { return m_deps.appEnv != QLatin1String("production"); }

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
    void signedIn();
    void failed(const QString& errorText);
    // The run has no sign-in service (started without its address and key).
    void unavailable();

private:
    static QCoro::Task<> run(QPointer<SignInFlow> self, SignInFlowDeps deps, QString method, bool corporate);
    void finish();
    void open(const QUrl& url);

    SignInFlowDeps m_deps;
    QString m_method = QStringLiteral("none");
};

struct AccountActionsDeps {
    QPointer<AuthActions> actions;
    QPointer<UserIdentities> identities;
    QPointer<AccountMergeController> merge;
    std::shared_ptr<IdentityService> identity;
    std::shared_ptr<MobileProfileRemoteSource> profile;
    std::shared_ptr<HostedBackendClient> hosted;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<UnifiedDeviceService> device;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
    bool diagnosticLogEnabled = false;
};

// The profile's and the merge pages' actions. Each `…Async` answers {ok, value} or {ok: false,
// errorText}; linkProviderAsync always answers ok with {outcome: "connected" | "pending" |
// "conflict" | "failed", provider, errorText}.
class AccountActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by AppState.accountActions")
    Q_PROPERTY(bool diagnosticLogEnabled READ diagnosticLogEnabled CONSTANT)

public:
    explicit AccountActions(AccountActionsDeps deps, QObject* parent = nullptr);
    ~AccountActions() override;

    bool diagnosticLogEnabled() const { return m_deps.diagnosticLogEnabled; }

    QCoro::Task<QVariantMap> linkProvider(QString provider);

    Q_INVOKABLE QCoro::QmlTask signOutAsync();
    Q_INVOKABLE QCoro::QmlTask deleteAccountAsync();
    // Both the hosted account's "display_name" and the own backend's profile.
    Q_INVOKABLE QCoro::QmlTask updateDisplayNameAsync(const QString& name);
    Q_INVOKABLE QCoro::QmlTask linkProviderAsync(const QString& provider);
    Q_INVOKABLE QCoro::QmlTask unlinkAsync(const QString& identityId);
    // The installation's device id, "—" when none is stored.
    Q_INVOKABLE QCoro::QmlTask deviceIdAsync();
    // Whether a merge left a provider to link after the next sign-in.
    Q_INVOKABLE QCoro::QmlTask pendingLinkStoredAsync();
    // The merge ticket for the provider, then the sign-out.
    Q_INVOKABLE QCoro::QmlTask startMergeAsync(const QString& provider);
    Q_INVOKABLE QCoro::QmlTask retryMergeAsync();
    // Cancels the merge without waiting for it.
    Q_INVOKABLE void cancelMerge();
    Q_INVOKABLE void copyText(const QString& text) const;

private:
    AccountActionsDeps m_deps;
};

struct DevicePairingDeps {
    std::shared_ptr<MobileApiClient> api;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
};

// The code typed on this device for a pairing another device started: entry opens 10 s after the
// screen, nine digits 1 to 9, the check with the backend. The outcome: `paired`, `invalid` (no
// session id, or not nine digits; nothing was sent) or `failed` with the server's wait in seconds
// (-1 when none) and message.
class DevicePairingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by AppState.devicePairing")
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(QString display READ display NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool canEnterDigit READ canEnterDigit NOTIFY changed)
    Q_PROPERTY(bool canBackspace READ canBackspace NOTIFY changed)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kReadyDelay{10000};

    explicit DevicePairingController(DevicePairingDeps deps, QObject* parent = nullptr);
    ~DevicePairingController() override;

    QString code() const { return m_code; }
    QString display() const;
    bool ready() const { return m_ready; }
    bool busy() const { return m_busy; }
    bool canEnterDigit() const;
    bool canBackspace() const { return !m_busy && !m_code.isEmpty(); }
    bool canVerify() const;

    Q_INVOKABLE void digit(int digit);
    Q_INVOKABLE void backspace();
    Q_INVOKABLE void submit(const QString& sessionId);

signals:
    void changed();
    void paired();
    void invalid();
    void failed(int retryAfterSeconds, const QString& message);

private:
    static QCoro::Task<> verify(QPointer<DevicePairingController> self, std::shared_ptr<MobileApiClient> api,
                                QString code, QString sessionId);

    DevicePairingDeps m_deps;
    QString m_code;
    bool m_ready = false;
    bool m_busy = false;
    ScopedTimer m_readyTimer;
};

} // namespace qn
