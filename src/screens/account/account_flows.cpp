/*
 * Coroutines for the account screens, arranged so that the work can outlive the object that asked
 * for it. SignInFlow and DevicePairingController spawn a static coroutine on the task scope, give
 * it copies of what it needs and a QPointer to themselves, and test that pointer before reporting
 * an outcome. AccountActions passes its coroutines through qmlAction, which carries the answer
 * back to QML. A sign-in and a link both end in a polling wait on the injected clock, because the
 * state they wait for is updated elsewhere.
 */
#include "screens/account/account_flows.h"

#include "screens/account/account_rules.h"

#include "backend/hosted/hosted_backend_client.h"
#include "backend/network/mobile_api_client.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "core/errors/account_conflict_exception.h"
#include "core/errors/app_exception.h"
#include "services/repositories/repository_errors.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "services/device/unified_device_service.h"
#include "services/identity_service.h"
#include "services/launcher/url_launcher.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/account_merge_controller.h"
#include "state/auth_actions.h"
#include "state/auth_state_notifier.h"
#include "state/qml_action.h"
#include "state/state_errors.h"
#include "state/user_identities.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qn {

namespace {

const QString kSignInTag = QStringLiteral("AuthScreen");
const QString kProfileTag = QStringLiteral("ProfileScreen");

// The match is exact and case-sensitive; another name gives nothing, which the callers turn into a
// failure before they contact a service.
std::optional<AppOAuthProvider> providerNamed(const QString& name) {
    for (AppOAuthProvider provider : {AppOAuthProvider::google, AppOAuthProvider::apple}) {
        if (providerName(provider) == name) {
            return provider;
        }
    }
    return std::nullopt;
}

void putOnClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

} // namespace

// ---- the waits after a sign-in and a link ------------------------------------------------------------

QCoro::Task<> reconcileSessionAfterSignIn(std::shared_ptr<Clock> clock, std::function<bool()> isAuthenticated,
                                          std::function<QCoro::Task<std::optional<UserEntity>>()> currentUser) {
    // The delay comes before the look, so even a session that is ready at once costs one step. The
    // full round is 75 x 20 ms = 1.5 s.
    for (int i = 0; i < kSessionPolls; ++i) {
        co_await clock->delay(kSessionPollStep);
        if (isAuthenticated()) {
            co_return;
        }
    }
    // Stays empty when the lookup fails, which skips the extra polls below. Errors other than
    // AppException leave the wait at once.
    std::optional<UserEntity> user;
    try {
        user = co_await currentUser();
    } catch (const AppException&) {
        // The hosted backend cannot say: only the state layer's answer counts then.
    }
    // A guest does not earn the longer wait. For a real user the extra 50 polls add 1 s, so the
    // limit is about 2.5 s plus the lookup.
    if (user && !user->isGuest()) {
        for (int i = 0; i < kSessionExtraPolls; ++i) {
            co_await clock->delay(kSessionPollStep);
            if (isAuthenticated()) {
                co_return;
            }
        }
    }
    // One last look, because the state may have changed during the currentUser lookup, after which
    // a guest or a missing user gets no further poll.
    if (isAuthenticated()) {
        co_return;
    }
    throw NetworkException(QString::fromLatin1(kSessionNotReadyMessage));
}

namespace {

// The function and the name are taken by value: the coroutine's frame keeps them while the lookup
// is suspended, and the caller can pass the same function again for the next poll. An error of the
// lookup goes to the caller.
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

// Only the reload is guarded. An exception from an identity lookup or from the clock ends the wait
// and reaches the caller, so linkProvider has to catch it.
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
    // Unlike the first round, this one looks before it waits, since the reload may just have
    // brought the identity in. The 50th pass therefore ends with a delay, and the lookup after the
    // loop makes use of it: 51 looks in this round.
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
    if (m_corporate != corporate) {
        m_corporate = corporate;
        emit corporateChanged();
    }
}

// ---- sign-in --------------------------------------------------------------------------------------------

SignInFlow::SignInFlow(SignInFlowDeps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

SignInFlow::~SignInFlow() = default;

void SignInFlow::signIn(const QString& method, bool corporateNetwork) {
    // m_method is also the running flag, so a name outside the two must not get in: "none" would
    // read as idle while a sign-in was under way.
    if (running() || (method != QLatin1String("google") && method != QLatin1String("apple")) || !m_deps.tasks) {
        return;
    }
    // Set before the spawn, so a second tap is refused from here on. The method and running
    // properties both notify through this one signal.
    m_method = method;
    emit methodChanged();
    if (m_deps.lastError) {
        m_deps.lastError->clear();
    }
    m_deps.tasks->spawn(run(QPointer<SignInFlow>(this), m_deps, method, corporateNetwork), kSignInTag,
                        QStringLiteral("sign-in"));
}

QCoro::Task<> SignInFlow::run(QPointer<SignInFlow> self, SignInFlowDeps deps, QString method, bool corporate) {
    std::exception_ptr failure;
    try {
        // Thrown inside the try, so missing state takes the same path as a failed sign-in call.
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
        // Holds a QPointer, so a notifier destroyed during the wait reads as "not signed in" and
        // the polls simply run out.
        std::function<bool()> isAuthenticated = [authState] { return authState && authState->isAuthenticated(); };
        // A plain function, not a coroutine: it hands on the task of getCurrentUser, so its
        // capture need not live until that task completes.
        std::function<QCoro::Task<std::optional<UserEntity>>()> currentUser =
            [actions]() -> QCoro::Task<std::optional<UserEntity>> {
            if (!actions) {
                throw OperationCancelled("The run's sign-in state is gone");
            }
            return actions->getCurrentUser();
        };
        co_await reconcileSessionAfterSignIn(deps.clock, std::move(isAuthenticated), std::move(currentUser));
    } catch (...) {
        failure = std::current_exception();
    }
    // With the flow gone, nobody is told the outcome, and a failure is neither logged nor kept as
    // the last error.
    if (!self) {
        co_return;
    }
    if (!failure) {
        // Emitted while running() is still true, so a signIn called from a handler is ignored. A
        // handler may also destroy the flow, hence the second test before finish().
        emit self->signedIn();
        if (self) {
            self->finish();
        }
        co_return;
    }
    const QString text = describeError(failure);
    // A cancellation is recognised by its described text, not by the exception's type. It has to
    // be sorted out before the log and the kept error, or a user who backed out would leave an
    // error behind.
    if (account_rules::isCancelledSignIn(text)) {
        self->finish();
        co_return;
    }
    const QString shown = account_rules::signInErrorText(failure);
    AppLogger::error(QStringLiteral("Sign-in failed"), kSignInTag, failure);
    if (deps.lastError) {
        deps.lastError->setErrorText(shown);
    }
    // The reverse of the success order: the method is "none" again before the outcome signal, so a
    // handler that starts another sign-in passes the guard in signIn.
    self->finish();
    // A run without the sign-in service cannot sign anybody in: the user hears that in their own
    // words, not the developer's (the log and the kept error say which keys are missing).
    if (deps.hosted && !deps.hosted->isConfigured()) {
        emit self->unavailable();
        co_return;
    }
    emit self->failed(shown);
}

void SignInFlow::finish() {
    m_method = QStringLiteral("none");
    emit methodChanged();
}

// An address that was not set is an empty QUrl, so asking for that page does nothing.
void SignInFlow::open(const QUrl& url) {
    if (!m_deps.launcher || !m_deps.tasks || !url.isValid() || url.isEmpty()) {
        return;
    }
    // This lambda is a coroutine and its own object dies when open() returns. The launcher and the
    // address are therefore parameters, which are copied into the coroutine's frame, and not
    // captures, which would dangle after the first suspension.
    auto open = [](std::shared_ptr<UrlLauncher> launcher, QUrl target) -> QCoro::Task<> {
        if (!co_await launcher->openUrl(target)) {
            AppLogger::log(QStringLiteral("The browser did not open ") + target.toString(), kSignInTag);
        }
    };
    m_deps.tasks->spawn(open(m_deps.launcher, url), kSignInTag, QStringLiteral("open a page"));
}

void SignInFlow::openPrivacyPolicy() {
    open(m_deps.privacyPolicyUrl);
}

void SignInFlow::openTermsOfService() {
    open(m_deps.termsOfServiceUrl);
}

// Collected without suspending. A part the run does not have leaves its facts at their defaults;
// of the session only its presence and expiry go in, while the user's id and email are included in
// full.
QString SignInFlow::diagnostics() const {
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

void SignInFlow::copyText(const QString& text) const {
    putOnClipboard(text);
}

// ---- the profile's actions --------------------------------------------------------------------------------

AccountActions::AccountActions(AccountActionsDeps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

AccountActions::~AccountActions() = default;

namespace {

// This and the coroutines below take their dependencies by value and use no member of
// AccountActions, so they can carry on after that object has gone. The throw lands in the task and
// so becomes the action's failed answer.
QCoro::Task<> signOutVia(QPointer<AuthActions> actions) {
    if (!actions) {
        throw OperationCancelled("The run's sign-in state is gone");
    }
    co_await actions->signOut();
}

QCoro::Task<> deleteAccountVia(QPointer<AuthActions> actions) {
    if (!actions) {
        throw OperationCancelled("The run's sign-in state is gone");
    }
    try {
        co_await actions->deleteAccount();
    } catch (...) {
        AppLogger::error(QStringLiteral("Delete account failed: ") + describeError(std::current_exception()),
                         kProfileTag);
        // Logged and then passed on: without the rethrow the page would be told that the deletion
        // had succeeded.
        throw;
    }
}

QCoro::Task<> updateNameVia(std::shared_ptr<IdentityService> identity, std::shared_ptr<MobileProfileRemoteSource> profile,
                            QString name) {
    try {
        // The hosted account comes first, and the own backend is asked only once that has
        // succeeded. An error from either is the action's error. The name is sent as given,
        // without trimming.
        co_await identity->updateDisplayName(name);
        Json fields = Json::object();
        fields["display_name"] = name.toStdString();
        co_await profile->updateProfile(std::move(fields));
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to update name: ") + describeError(std::current_exception()),
                         kProfileTag);
        throw;
    }
}

QCoro::Task<> unlinkVia(std::shared_ptr<IdentityService> identity, QPointer<UserIdentities> identities, QString id) {
    // Unlinking needs the whole identity, while the page knows only its id. A copy is kept because
    // the loaded list can change or go during the request.
    std::optional<AppUserIdentity> found;
    if (identities) {
        for (const AppUserIdentity& candidate : identities->items()) {
            if (candidate.id == id) {
                found = candidate;
            }
        }
    }
    if (!found) {
        throw ValidationException(QStringLiteral("Identity not found"));
    }
    co_await identity->unlinkIdentity(*found);
    // Tested again, since the list's owner may have gone during the request. The refresh follows a
    // successful unlink only.
    if (identities) {
        identities->refresh();
    }
}

QCoro::Task<QString> deviceIdVia(std::shared_ptr<UnifiedDeviceService> device) {
    const std::optional<QString> id = co_await device->getStoredDeviceId();
    // An empty stored id counts as none, like a missing one.
    co_return id && !id->isEmpty() ? *id : QStringLiteral("\u2014");
}

QCoro::Task<bool> pendingLinkVia(std::shared_ptr<SecureStorageService> storage) {
    const std::optional<QString> stored = co_await storage->read(QStringLiteral("merge_pending_link_provider"));
    // Only the presence of the entry counts: an empty stored value answers true as well.
    co_return stored.has_value();
}

// `page` is the asking page's own object: when it has gone by the time the ticket is made, the user
// left the merge, so the ticket is given up and nobody is signed out.
QCoro::Task<> startMergeVia(QPointer<AccountMergeController> merge, QPointer<AuthActions> actions,
                            QPointer<QObject> page, QString provider) {
    const std::optional<AppOAuthProvider> known = providerNamed(provider);
    if (!merge || !actions || !known) {
        throw OperationCancelled("The run's merge state is gone");
    }
    // The ticket comes before the sign-out: if making it fails, the exception leaves here and the
    // user is still signed in.
    co_await merge->initiate(*known);
    if (!page) {
        // The controller is tested again because it may have gone while the ticket was being made.
        if (merge) {
            co_await merge->cancel();
        }
        throw OperationCancelled("The merge's page was left");
    }
    if (!actions) {
        throw OperationCancelled("The run's sign-in state is gone");
    }
    co_await actions->signOut();
}

QCoro::Task<> retryMergeVia(QPointer<AccountMergeController> merge) {
    if (!merge) {
        throw OperationCancelled("The run's merge state is gone");
    }
    co_await merge->executeTicket();
}

// A missing controller is no error here, unlike in a start or a retry: there is nothing left to
// cancel.
QCoro::Task<> cancelMergeVia(QPointer<AccountMergeController> merge) {
    if (merge) {
        co_await merge->cancel();
    }
}

// The errorText key is present in each outcome, empty when there is no error, so QML can read it
// without testing for it.
QVariantMap linkOutcome(const QString& outcome, const QString& provider, const QString& errorText = {}) {
    return {{QStringLiteral("outcome"), outcome},
            {QStringLiteral("provider"), provider},
            {QStringLiteral("errorText"), errorText}};
}

} // namespace

QCoro::Task<QVariantMap> AccountActions::linkProvider(QString provider) {
    const std::optional<AppOAuthProvider> known = providerNamed(provider);
    // Copied before the first co_await; from there on no member is read, so this object may go
    // while the browser is open.
    const AccountActionsDeps deps = m_deps;
    if (!known) {
        co_return linkOutcome(QStringLiteral("failed"), provider, QStringLiteral("Unknown provider"));
    }
    try {
        co_await deps.identity->linkIdentity(*known);
    } catch (const AccountConflictException& e) {
        // The provider here is the one the exception names, not the one that was asked for.
        co_return linkOutcome(QStringLiteral("conflict"), e.provider());
    } catch (...) {
        co_return linkOutcome(QStringLiteral("failed"), provider, stateErrorMessage(std::current_exception()));
    }
    // The browser is open: the link is made once the account's identities hold the provider.
    const std::shared_ptr<IdentityService> identity = deps.identity;
    const std::shared_ptr<HostedBackendClient> hosted = deps.hosted;
    std::function<QCoro::Task<QList<AppUserIdentity>>()> identities = [identity] {
        return identity->getUserIdentities();
    };
    // This lambda is a coroutine that uses its capture. That holds because waitForLinkedProvider
    // keeps the std::function by value until the wait is over.
    std::function<QCoro::Task<>()> reload = [hosted]() -> QCoro::Task<> {
        if (hosted) {
            co_await hosted->reloadUser();
        }
    };
    // A wait cut short (the run ends, the page's actions go) is no failure of the link: the browser
    // is open and may still complete it, so the answer is "pending" like a wait that ran out.
    bool linked = false;
    bool cutShort = false;
    try {
        linked = co_await waitForLinkedProvider(deps.clock, provider, std::move(identities), std::move(reload));
    } catch (const OperationCancelled&) {
        cutShort = true;
    } catch (...) {
        linked = false;
    }
    // The list is refreshed even when the polls ran out, so a link completed at the last moment
    // still shows. After a cut-short wait it is left alone.
    if (deps.identities && !cutShort) {
        deps.identities->refresh();
    }
    co_return linkOutcome(linked ? QStringLiteral("connected") : QStringLiteral("pending"), provider);
}

QCoro::QmlTask AccountActions::signOutAsync() {
    return qmlAction(this, signOutVia(m_deps.actions));
}

QCoro::QmlTask AccountActions::deleteAccountAsync() {
    return qmlAction(this, deleteAccountVia(m_deps.actions));
}

QCoro::QmlTask AccountActions::updateDisplayNameAsync(const QString& name) {
    return qmlAction(this, updateNameVia(m_deps.identity, m_deps.profile, name));
}

QCoro::QmlTask AccountActions::linkProviderAsync(const QString& provider) {
    return qmlAction(this, linkProvider(provider));
}

QCoro::QmlTask AccountActions::unlinkAsync(const QString& identityId) {
    return qmlAction(this, unlinkVia(m_deps.identity, m_deps.identities, identityId));
}

QCoro::QmlTask AccountActions::deviceIdAsync() {
    return qmlAction(this, deviceIdVia(m_deps.device));
}

QCoro::QmlTask AccountActions::pendingLinkStoredAsync() {
    return qmlAction(this, pendingLinkVia(m_deps.storage));
}

QCoro::QmlTask AccountActions::startMergeAsync(const QString& provider) {
    return qmlAction(this, startMergeVia(m_deps.merge, m_deps.actions, QPointer<QObject>(this), provider));
}

QCoro::QmlTask AccountActions::retryMergeAsync() {
    return qmlAction(this, retryMergeVia(m_deps.merge));
}

void AccountActions::cancelMerge() {
    if (m_deps.tasks) {
        // The spawned coroutine holds only the merge controller, so the page may close right after
        // the call.
        m_deps.tasks->spawn(cancelMergeVia(m_deps.merge), kProfileTag, QStringLiteral("cancel the merge"));
    }
}

void AccountActions::copyText(const QString& text) const {
    putOnClipboard(text);
}

// ---- device pairing ------------------------------------------------------------------------------------

DevicePairingController::DevicePairingController(DevicePairingDeps deps, QObject* parent)
        : QObject(parent), m_deps(std::move(deps)) {
    // The callback holds a plain this, so the timer has to stay a member that ends with the
    // controller. Without a clock m_ready stays false, and neither entry nor the check is ever
    // offered.
    if (m_deps.clock) {
        m_readyTimer = ScopedTimer(m_deps.clock, kReadyDelay, [this] {
            m_ready = true;
            emit changed();
        });
    }
}

DevicePairingController::~DevicePairingController() = default;

QString DevicePairingController::display() const {
    return account_rules::pairingDisplay(m_code);
}

bool DevicePairingController::canEnterDigit() const {
    return m_ready && !m_busy && m_code.size() < account_rules::kPairingCodeLength;
}

// Never true together with canEnterDigit: at eight of the nine digits only entry is open, at nine
// only the check.
bool DevicePairingController::canVerify() const {
    return m_ready && !m_busy && m_code.size() == account_rules::kPairingCodeLength;
}

void DevicePairingController::digit(int digit) {
    // Zero and numbers of two digits are refused, so each accepted call adds exactly one character
    // and the size of m_code is the count of digits. With "123456789" entered, a further digit is
    // ignored without a signal.
    if (digit < 1 || digit > 9 || m_code.size() >= account_rules::kPairingCodeLength) {
        return;
    }
    m_code += QString::number(digit);
    // The seven properties share this signal, so display, canBackspace and canVerify are read
    // again too.
    emit changed();
}

void DevicePairingController::backspace() {
    if (m_code.isEmpty()) {
        return;
    }
    m_code.chop(1);
    emit changed();
}

void DevicePairingController::submit(const QString& sessionId) {
    if (m_busy) {
        return;
    }
    // Trimmed first, so a session id of blanks only counts as missing and ends in invalid().
    const QString session = sessionId.trimmed();
    if (session.isEmpty() || m_code.size() != account_rules::kPairingCodeLength) {
        emit invalid();
        return;
    }
    if (!m_deps.tasks || !m_deps.api) {
        return;
    }
    // Set before the spawn, so a second submit is refused until verify clears it. The code goes
    // along as a copy, and later edits do not alter the one being checked.
    m_busy = true;
    emit changed();
    m_deps.tasks->spawn(verify(QPointer<DevicePairingController>(this), m_deps.api, m_code, session),
                        QStringLiteral("DevicePairing"), QStringLiteral("verify a pairing"));
}

QCoro::Task<> DevicePairingController::verify(QPointer<DevicePairingController> self,
                                              std::shared_ptr<MobileApiClient> api, QString code, QString sessionId) {
    std::exception_ptr failure;
    try {
        co_await api->postPairingVerify(code, sessionId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Cleared before the outcome is reported, so a handler of failed() can submit again at once.
    // The code itself is kept, and the user can correct it instead of typing it anew.
    self->m_busy = false;
    emit self->changed();
    // A handler of changed() may have destroyed the controller, so the pointer is tested again
    // before the next signal.
    if (!self) {
        co_return;
    }
    if (!failure) {
        emit self->paired();
        co_return;
    }
    // An error in the program is no pairing result: it goes on to the task scope instead of being
    // shown. By now m_busy is cleared, so the page is not left waiting.
    if (isProgrammingError(failure)) {
        std::rethrow_exception(failure);
    }
    const account_rules::PairingFailure why = account_rules::pairingFailureOf(failure);
    // A server wait of 30 seconds gives failed(30, message). No wait gives -1 and not 0, which
    // keeps "none" apart from a wait of zero seconds.
    emit self->failed(why.retryAfterSeconds ? static_cast<int>(*why.retryAfterSeconds) : -1, why.message);
}

} // namespace qn
