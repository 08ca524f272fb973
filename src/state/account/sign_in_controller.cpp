/*
 * Signs a user in and waits until the application's own state agrees. signIn() marks the method as
 * running and spawns run(), which calls the provider, polls through reconcileSessionAfterSignIn()
 * and then reports the outcome, provided the controller still exists. m_method doubles as the busy
 * flag, set by signIn() and reset by finish(). waitForLinkedProvider() does a similar wait for a
 * newly linked sign-in method, and diagnostics() gathers the present state as text.
 */
#include "state/account/sign_in_controller.h"

#include "state/account/account_rules.h"

#include "backend/hosted/hosted_backend_client.h"
#include "core/errors/app_exception.h"
#include "services/repositories/repository_errors.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "services/launcher/url_launcher.h"
#include "state/account/auth_actions.h"
#include "state/account/auth_state_notifier.h"
#include "state/common/state_errors.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qn {

namespace {

const QString kSignInTag = QStringLiteral("AuthScreen");

void signInPutOnClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

} // namespace

// ---- the waits after a sign-in and a link ------------------------------------------------------------

QCoro::Task<> reconcileSessionAfterSignIn(std::shared_ptr<Clock> clock, std::function<bool()> isAuthenticated,
                                          std::function<QCoro::Task<std::optional<UserEntity>>()> currentUser) {
    // Each poll waits first, so even a session that is ready at once costs one 20 ms step; the
    // whole loop lasts about 75 x 20 ms = 1.5 s.
    for (int i = 0; i < kSessionPolls; ++i) {
        co_await clock->delay(kSessionPollStep);
        if (isAuthenticated()) {
            co_return;
        }
    }
    std::optional<UserEntity> user;
    try {
        user = co_await currentUser();
    } catch (const AppException&) {
        // The hosted backend cannot say: only the state layer's answer counts then.
    }
    // A guest does not count as signed in, so only a real user earns the extra 50 x 20 ms = 1 s.
    if (user && !user->isGuest()) {
        for (int i = 0; i < kSessionExtraPolls; ++i) {
            co_await clock->delay(kSessionPollStep);
            if (isAuthenticated()) {
                co_return;
            }
        }
    }
    // One last look, because the state can have changed while the user was being read, also when
    // the extra polls were skipped.
    if (isAuthenticated()) {
        co_return;
    }
    throw NetworkException(QString::fromLatin1(kSessionNotReadyMessage));
}

namespace {

QCoro::Task<bool> holdsProvider(std::function<QCoro::Task<QList<AppUserIdentity>>()> identities, QString provider) {
    const QList<AppUserIdentity> list = co_await identities();
    for (const AppUserIdentity& identity : list) {
        if (identity.provider == provider) {
            co_return true;
        }
    }
    co_return false;
}

} // namespace

// Looks up to 126 times: 75 before the reload, 50 after it and once at the end. An exception from
// a lookup ends the wait and reaches the caller; only a failed reload is swallowed.
QCoro::Task<bool> waitForLinkedProvider(std::shared_ptr<Clock> clock, QString provider,
                                        std::function<QCoro::Task<QList<AppUserIdentity>>()> identities,
                                        std::function<QCoro::Task<>()> reloadUser) {
    for (int i = 0; i < kSessionPolls; ++i) {
        co_await clock->delay(kSessionPollStep);
        if (co_await holdsProvider(identities, provider)) {
            co_return true;
        }
    }
    try {
        co_await reloadUser();
    } catch (const std::exception&) {
        // A failed read leaves the polls to the session's own updates.
    }
    // Here the look comes before the delay, unlike in the first loop, so identities brought by the
    // reload are seen without waiting. The return below covers the last delay.
    for (int i = 0; i < kSessionExtraPolls; ++i) {
        if (co_await holdsProvider(identities, provider)) {
            co_return true;
        }
        co_await clock->delay(kSessionPollStep);
    }
    co_return co_await holdsProvider(identities, provider);
}

// ---- the Google route ---------------------------------------------------------------------------------

void GoogleSignInRoute::setCorporate(bool corporate) {
    // Signals only a real change, so setting the same value again cannot set off another round of
    // updates.
    if (m_corporate != corporate) {
        m_corporate = corporate;
        emit corporateChanged();
    }
}

// ---- sign-in --------------------------------------------------------------------------------------------

SignInController::SignInController(SignInControllerDeps deps, QObject* parent)
        : QObject(parent), m_deps(std::move(deps)) {
    if (m_deps.route) {
        // The route is shared, so a change made through one controller is announced by every other
        // one connected to it; setCorporateNetwork() therefore emits nothing itself.
        connect(m_deps.route.data(), &GoogleSignInRoute::corporateChanged, this,
                &SignInController::corporateNetworkChanged);
    }
}

SignInController::~SignInController() = default;

void SignInController::setCorporateNetwork(bool corporate) {
    if (m_deps.route) {
        m_deps.route->setCorporate(corporate);
    }
}

void SignInController::signIn(const QString& method, bool corporateNetwork) {
    // An unknown method is ignored without a signal; the names are compared exactly, so "Google"
    // would not pass.
    if (busy() || (method != QLatin1String("google") && method != QLatin1String("apple")) || !m_deps.tasks) {
        return;
    }
    // Set before the task is spawned, so a second call made meanwhile finds busy() true.
    m_method = method;
    emit methodChanged();
    if (m_deps.lastError) {
        m_deps.lastError->clear();
    }
    // The task gets its own copy of the dependencies, so it can finish its work and record an
    // error even after the controller is gone.
    m_deps.tasks->spawn(run(QPointer<SignInController>(this), m_deps, method, corporateNetwork), kSignInTag,
                        QStringLiteral("sign-in"));
}

QCoro::Task<> SignInController::run(QPointer<SignInController> self, SignInControllerDeps deps, QString method, bool corporate) {
    std::exception_ptr failure;
    try {
        // These are guarded pointers that do not keep their objects alive, so they can be null by
        // now.
        if (!deps.actions || !deps.authState) {
            throw OperationCancelled("The run's sign-in state is gone");
        }
        if (method == QLatin1String("google")) {
            co_await deps.actions->signInWithGoogle(corporate);
        } else {
            co_await deps.actions->signInWithApple();
        }
        const QPointer<AuthStateNotifier> authState = deps.authState;
        const QPointer<AuthActions> actions = deps.actions;
        // The state notifier can go away between two polls; that reads as not signed in, and the
        // wait runs into its limit.
        std::function<bool()> isAuthenticated = [authState] { return authState && authState->isAuthenticated(); };
        std::function<QCoro::Task<std::optional<UserEntity>>()> currentUser =
            [actions]() -> QCoro::Task<std::optional<UserEntity>> {
            if (!actions) {
                throw OperationCancelled("The run's sign-in state is gone");
            }
            // Hands on the task instead of awaiting it, so this lambda is no coroutine itself and
            // its capture need not outlive the call.
            return actions->getCurrentUser();
        };
        co_await reconcileSessionAfterSignIn(deps.clock, std::move(isAuthenticated), std::move(currentUser));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        // busy() is still true while handlers of signedIn() run, and one of them may delete the
        // controller, hence the check before finish().
        emit self->signedIn();
        if (self) {
            self->finish();
        }
        co_return;
    }
    const QString text = describeError(failure);
    // A cancellation is recognised by its described text. It is neither logged nor kept, so the
    // last error stays cleared as signIn() left it.
    if (account_rules::isCancelledSignIn(text)) {
        self->finish();
        co_return;
    }
    const QString shown = account_rules::signInErrorText(failure);
    AppLogger::error(QStringLiteral("Sign-in failed"), kSignInTag, failure);
    if (deps.lastError) {
        deps.lastError->setErrorText(shown);
    }
    // Ends the busy state before the outcome is signalled, so a handler of `failed` or
    // `unavailable` can start a new sign-in.
    self->finish();
    // A run without the sign-in service cannot sign anybody in: the user hears that in their own
    // words, not the developer's (the log and the kept error say which keys are missing).
    if (deps.hosted && !deps.hosted->isConfigured()) {
        emit self->unavailable();
        co_return;
    }
    emit self->failed(shown);
}

void SignInController::finish() {
    m_method = QStringLiteral("none");
    emit methodChanged();
}

void SignInController::open(const QUrl& url) {
    if (!m_deps.launcher || !m_deps.tasks || !url.isValid() || url.isEmpty()) {
        return;
    }
    // Takes what it needs as parameters, not captures: a coroutine keeps its parameters, while
    // captures would go with this local lambda when the function returns.
    auto open = [](std::shared_ptr<UrlLauncher> launcher, QUrl target) -> QCoro::Task<> {
        if (!co_await launcher->openUrl(target)) {
            AppLogger::log(QStringLiteral("The browser did not open ") + target.toString(), kSignInTag);
        }
    };
    m_deps.tasks->spawn(open(m_deps.launcher, url), kSignInTag, QStringLiteral("open a page"));
}

void SignInController::openPrivacyPolicy() {
    open(m_deps.privacyPolicyUrl);
}

void SignInController::openTermsOfService() {
    open(m_deps.termsOfServiceUrl);
}

// Whatever is absent leaves its fact at the default. Of the session only its presence and expiry
// are passed on, but the user's id and email are included.
QString SignInController::diagnostics() const {
    account_rules::SignInDiagnostics facts;
    facts.appEnv = m_deps.appEnv;
    facts.appName = m_deps.appName;
    facts.apiBaseUrl = m_deps.apiBaseUrl;
    if (m_deps.hosted) {
        facts.hostedUrl = m_deps.hosted->config().url;
        const std::optional<HostedSession>& session = m_deps.hosted->currentSession();
        facts.hasSession = session.has_value();
        if (session && session->expiresAt) {
            facts.sessionExpiry = session->expiresAt->toString(Qt::ISODate);
        }
    }
    if (m_deps.authState) {
        const std::optional<UserEntity> user = m_deps.authState->currentUser();
        if (user) {
            facts.userId = user->id;
            facts.email = user->email.value_or(QString());
        }
    }
    if (m_deps.lastError) {
        facts.lastSignInError = m_deps.lastError->errorText();
    }
    return account_rules::diagnosticsText(facts);
}

void SignInController::copyText(const QString& text) const {
    signInPutOnClipboard(text);
}

} // namespace qn
