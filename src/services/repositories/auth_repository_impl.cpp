/*
 * Signs users in with Google or Apple, signs them out, deletes accounts and manages linked
 * identities by driving the hosted client. The public methods hand the shared dependencies to free
 * coroutines by value, so a started task does not need the repository object to stay alive. Both
 * sign-ins first check that the service is configured and prepare the proxy, then obtain a
 * session, wait until the client holds the user and copy the tokens to secure storage. Failures
 * mostly reach callers as NetworkException, while errors recognised by isProgrammingError() pass
 * unchanged through the handlers that test for them.
 */
#include "services/repositories/auth_repository_impl.h"

#include "core/errors/account_conflict_exception.h"
#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "services/repositories/repository_errors.h"
#include "services/auth/apple_sign_in.h"
#include "services/auth/loopback_callback_listener.h"
#include "backend/hosted/hosted_backend_client.h"
#include "services/launcher/url_launcher.h"
#include "services/secure_storage/secure_storage_service.h"

#include <QCryptographicHash>

#include <coroutine>
#include <stdexcept>

namespace qn {

namespace {

using Shared = AuthRepositoryDeps;
using SharedPtr = std::shared_ptr<const AuthRepositoryDeps>;
using UserState = std::optional<UserEntity>;

const QString kAuthRepositoryImplTag = QStringLiteral("AuthRepositoryImpl");
const QString kNoSessionInTime = QStringLiteral("OAuth flow started but no authenticated session was established in time");
const QString kGoogleUnavailable =
    QStringLiteral("Google sign-in is temporarily unavailable. Please try again, or use Apple sign-in instead.");
const QByteArray kSignedInPage =
    "<!DOCTYPE html><html><body><p>Quorvelin signed you in. You can close this window.</p></body></html>";
constexpr int kIdTokenAttempts = 3;
constexpr std::chrono::milliseconds kIdTokenRetryStep{280};

// Returns nullptr both for a value that is no object and for an absent key. A key holding JSON
// null gives a valid pointer, so callers still test the type. The pointer refers into the object
// and must not outlive it.
const Json* objectField(const Json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> textField(const Json& object, const char* key) {
    const Json* value = objectField(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return toQString(value->get<std::string>());
}

UserEntity toUser(const HostedUser& hosted) {
    UserEntity user;
    user.id = hosted.id;
    user.email = hosted.email;
    const Json* metadata = objectField(hosted.raw, "user_metadata");
    // A named local, so that the conditional below can bind a reference to either object without
    // copying the metadata.
    const Json noMetadata = Json::object();
    const Json& meta = metadata != nullptr && metadata->is_object() ? *metadata : noMetadata;
    // The first name that is not blank wins: a display_name of spaces and a full_name of " A B "
    // give "A B". With no usable name displayName stays unset.
    for (const char* key : {"display_name", "full_name", "name"}) {
        const std::optional<QString> name = textField(meta, key);
        if (name && !name->trimmed().isEmpty()) {
            user.displayName = name->trimmed();
            break;
        }
    }
    user.avatarUrl = textField(meta, "avatar_url");
    return user;
}

UserState currentUser(const Shared& s) {
    const auto& session = s.hosted->currentSession();
    if (!session) {
        return std::nullopt;
    }
    return toUser(session->user);
}

// These parameters make the provider ask again instead of silently reusing the account its page is
// already signed in with. Other providers get no extra parameter.
QMap<QString, QString> promptParams(const QString& provider) {
    if (provider == QLatin1String("google")) {
        return {{QStringLiteral("prompt"), QStringLiteral("select_account")}};
    }
    if (provider == QLatin1String("apple")) {
        return {{QStringLiteral("prompt"), QStringLiteral("login")}};
    }
    return {};
}

// ---- the authentication state as a stream ------------------------------------------------------------

// The hosted client's sign-in changes as users: the current state at once, then one value per
// change that carries a session, or that ends one (sign-out) or starts the client without one.
class AuthStateSource final : public StreamSource<UserState> {
public:
    explicit AuthStateSource(std::shared_ptr<HostedBackendClient> hosted) : m_hosted(std::move(hosted)) {}

    StreamSubscription listen(StreamListener<UserState> listener) override {
        // The slot below and the first delivery at the end use the same listener, so it is shared
        // between them.
        auto shared = std::make_shared<StreamListener<UserState>>(std::move(listener));
        HostedBackendClient* hosted = m_hosted.get();
        // The client is also the context object, so the connection ends with it and the raw
        // pointer in the slot is not used after its destruction. The connection itself does not
        // keep the client alive.
        const QMetaObject::Connection connection =
            QObject::connect(hosted, &HostedBackendClient::authStateChanged, hosted, [shared, hosted](HostedAuthEvent event) {
                const auto& session = hosted->currentSession();
                // Without a session only these two events mean that nobody is signed in. Other
                // events without one are dropped, so a listener is not told that the user left.
                if (!session && event != HostedAuthEvent::SignedOut && event != HostedAuthEvent::InitialSession) {
                    return;
                }
                if (shared->onData) {
                    shared->onData(session ? UserState(toUser(session->user)) : std::nullopt);
                }
            });
        StreamSubscription subscription([connection] { QObject::disconnect(connection); });
        // The connection exists before this first delivery, so a change raised while the listener
        // runs is not lost. The listener runs before listen() has returned, and a caller must be
        // ready for a value before it holds its subscription.
        if (shared->onData) {
            const auto& session = m_hosted->currentSession();
            shared->onData(session ? UserState(toUser(session->user)) : std::nullopt);
        }
        return subscription;
    }

private:
    std::shared_ptr<HostedBackendClient> m_hosted;
};

// ---- waiting for the signed-in user -------------------------------------------------------------------

class TimedOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Shared between the awaiter, which owns it, and the callbacks, which hold it weakly. Exactly one
// outcome is recorded: finished turns true once, and later values, errors or timeouts are ignored.
struct UserWaitState {
    UserState user;
    std::exception_ptr error;
    bool finished = false;
    std::coroutine_handle<> waiter;
    StreamSubscription subscription;
    ScopedTimer timer;
};

// The first value of the stream that carries a user; fails with TimedOut after the limit.
class UserArrival {
public:
    UserArrival(Stream<UserState> stream, std::shared_ptr<Clock> clock, std::chrono::milliseconds limit)
        : m_stream(std::move(stream)), m_clock(std::move(clock)), m_limit(limit),
          m_state(std::make_shared<UserWaitState>()) {}
    UserArrival(const UserArrival&) = delete;
    UserArrival& operator=(const UserArrival&) = delete;
    ~UserArrival() {
        // If the waiting task is destroyed early, clearing the handle first makes sure that
        // nothing resumes a frame that is going away.
        m_state->waiter = {};
        m_state->subscription.cancel();
        m_state->timer.cancel();
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        std::weak_ptr<UserWaitState> weak = m_state;
        auto finish = [weak](UserState user, std::exception_ptr error) {
            // This strong pointer keeps the state alive to the end of the call, even when the
            // resumed coroutine destroys the awaiter.
            auto state = weak.lock();
            if (!state || state->finished) {
                return;
            }
            state->finished = true;
            state->user = std::move(user);
            state->error = std::move(error);
            state->subscription.cancel();
            state->timer.cancel();
            // The handle is taken out before resuming. It is still empty when a value arrives
            // inside listen(), and then await_suspend() continues the coroutine itself.
            if (auto waiter = std::exchange(state->waiter, {})) {
                waiter.resume();
            }
        };
        auto subscription = m_stream.listen(
            [finish](const UserState& user) {
                // A signed-out value does not end the wait. The stream usually begins with one,
                // because the caller comes here when polling found no user.
                if (user) {
                    finish(user, nullptr);
                }
            },
            [finish](std::exception_ptr error) { finish(std::nullopt, error); },
            [finish] { finish(std::nullopt, std::make_exception_ptr(StreamClosedError())); });
        // The source delivers its current state inside listen(), so the wait may already be over.
        // The subscription was not yet in the state when finish ran, so it is cancelled here, and
        // returning false continues the coroutine without suspending it.
        if (m_state->finished) {
            subscription.cancel();
            return false;
        }
        m_state->subscription = std::move(subscription);
        m_state->timer = ScopedTimer(m_clock, m_limit, [finish, limit = m_limit] {
            // The message shows whole seconds: a limit of 2500 ms would read as 2 s.
            finish(std::nullopt, std::make_exception_ptr(TimedOut(
                                     QStringLiteral("no signed-in user after %1 s").arg(limit.count() / 1000).toStdString())));
        });
        // Stored last, once the subscription and the timer are in place, because from here on a
        // callback may resume the coroutine.
        m_state->waiter = handle;
        return true;
    }

    UserEntity await_resume() const {
        if (m_state->error) {
            std::rethrow_exception(m_state->error);
        }
        // Every call of finish carries either a user or an error, so without an error the user is
        // present.
        return *m_state->user;
    }

private:
    Stream<UserState> m_stream;
    std::shared_ptr<Clock> m_clock;
    std::chrono::milliseconds m_limit;
    std::shared_ptr<UserWaitState> m_state;
};

QCoro::Task<UserEntity> streamedUser(SharedPtr s) {
    Stream<UserState> stream(std::make_shared<AuthStateSource>(s->hosted));
    co_return co_await UserArrival(std::move(stream), s->clock, AuthRepositoryImpl::kStreamWait);
}

// The hosted client completes a browser sign-in on its own (from the callback); this waits until
// it holds the user: a short poll first, then the sign-in changes.
QCoro::Task<UserEntity> waitForAuthenticatedUser(SharedPtr s) {
    if (UserState user = currentUser(*s)) {
        co_return *user;
    }
    // The limit is measured on the injected clock and not by counting ticks. It is tested before
    // each delay, so the last one may run past it: a limit of 1000 ms with an interval of 300 ms
    // would check at 300, 600, 900 and 1200 ms.
    const QDateTime start = s->clock->now();
    int ticks = 0;
    while (start.msecsTo(s->clock->now()) < AuthRepositoryImpl::kPollFor.count()) {
        co_await s->clock->delay(AuthRepositoryImpl::kPollInterval);
        ++ticks;
        if (UserState user = currentUser(*s)) {
            co_return *user;
        }
    }
    AppLogger::log(QStringLiteral("[Auth] Poll exhausted after %1 ticks — falling back to auth stream").arg(ticks), kAuthRepositoryImplTag);
    // Both handlers below end in the same exception with the original failure as its cause. They
    // differ only in how they log it.
    std::exception_ptr failure;
    try {
        const UserEntity user = co_await streamedUser(s);
        AppLogger::log(QStringLiteral("[Auth] Auth stream delivered user — id=") + user.id, kAuthRepositoryImplTag);
        co_return user;
    } catch (const TimedOut&) {
        failure = std::current_exception();
        AppLogger::log(QStringLiteral("[Auth] _waitForAuthenticatedUser timed out: ") + describeError(failure), kAuthRepositoryImplTag);
    } catch (...) {
        failure = std::current_exception();
        AppLogger::error(QStringLiteral("[Auth] _waitForAuthenticatedUser timed out or errored: ") + describeError(failure),
                         kAuthRepositoryImplTag);
    }
    throw NetworkException(kNoSessionInTime, failure);
}

// ---- tokens -----------------------------------------------------------------------------------------

QCoro::Task<> persistSessionTokens(SharedPtr s) {
    // A copy, because the writes below suspend and the client may replace its session in the
    // meantime; the three stored values then still belong together.
    const std::optional<HostedSession> session = s->hosted->currentSession();
    if (!session) {
        co_return;
    }
    co_await s->storage->write(QString::fromLatin1(SecureStorageKeys::kAccessToken), session->accessToken);
    // An empty refresh token is not written, so whatever is stored under that key stays as it was.
    if (!session->refreshToken.isEmpty()) {
        co_await s->storage->write(QString::fromLatin1(SecureStorageKeys::kRefreshToken), session->refreshToken);
    }
    co_await s->storage->write(QString::fromLatin1(SecureStorageKeys::kUserId), session->user.id);
}

QCoro::Task<> clearSessionTokens(SharedPtr s) {
    co_await s->storage->remove(QString::fromLatin1(SecureStorageKeys::kAccessToken));
    co_await s->storage->remove(QString::fromLatin1(SecureStorageKeys::kRefreshToken));
    co_await s->storage->remove(QString::fromLatin1(SecureStorageKeys::kUserId));
}

QCoro::Task<UserEntity> completeSignIn(SharedPtr s) {
    const UserEntity user = co_await waitForAuthenticatedUser(s);
    // Runs only after the wait has found a user. A storage failure here travels on, and the caller
    // sees a sign-in that failed.
    co_await persistSessionTokens(s);
    co_return user;
}

// A run without the sign-in service's address and key is a guest's: a sign-in says so before it
// opens a browser or a listener.
void requireSignInService(const Shared& s) {
    if (!s.hosted->isConfigured()) {
        throw NetworkException(QString::fromLatin1(HostedBackendClient::kUnavailableMessage));
    }
}

QCoro::Task<> prepareProxy(SharedPtr s) {
    // The hook is optional; without one the sign-in goes on directly.
    if (s->prepareProxyForSignIn) {
        co_await s->prepareProxyForSignIn();
    }
}

// ---- Google ------------------------------------------------------------------------------------------

// The provider's page in the browser, back through the application's callback address, where the
// hosted client completes the sign-in.
QCoro::Task<UserEntity> signInWithOAuth(SharedPtr s, QString provider) {
    try {
        const QUrl url = s->hosted->getOAuthSignInUrl(provider, s->authCallbackUrl, promptParams(provider));
        const bool opened = co_await s->launcher->openUrl(url);
        if (!opened) {
            throw NetworkException(QStringLiteral("Failed to start OAuth sign-in flow for ") + provider);
        }
        co_return co_await completeSignIn(s);
    } catch (const HostedAuthException&) {
        throw NetworkException(QStringLiteral("Supabase OAuth sign-in failed"), std::current_exception());
    } catch (...) {
        // Exceptions thrown inside this try block arrive here too, among them the refused browser
        // start and the wait that ran out. The caller then sees the general message with the
        // specific one as its cause.
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to sign in with ") + provider, std::current_exception());
    }
}

// The browser comes back to a listener of our own on 127.0.0.1, for networks where the
// application's own address scheme does not reach the application. The redirect carries a state
// that only this sign-in knows, so no other local request can end it.
QCoro::Task<> signInGoogleViaLocalhost(SharedPtr s) {
    auto listener = std::make_unique<LoopbackCallbackListener>(s->clock);
    // Listening starts before origin() is read and before the browser opens, so the redirect
    // address is already served when the browser comes back.
    listener->listen();
    const QString state = HostedBackendClient::generateRawNonce();
    const QString redirect = listener->origin() + QString::fromLatin1(AuthRepositoryImpl::kLoopbackPath) +
                             QStringLiteral("?state=") + state;
    const QUrl url = s->hosted->getOAuthSignInUrl(QStringLiteral("google"), redirect, promptParams(QStringLiteral("google")));
    if (!co_await s->launcher->openUrl(url)) {
        throw HostedAuthException(QStringLiteral("Could not open the system browser"));
    }
    // The same state value went into the redirect above, which is how the listener recognises the
    // request belonging to this sign-in. An empty result is reported as a timeout.
    const std::optional<QUrl> callback = co_await listener->waitForCallback(
        QString::fromLatin1(AuthRepositoryImpl::kLoopbackPath), state, AuthRepositoryImpl::kLoopbackLimit, kSignedInPage);
    if (!callback) {
        throw HostedAuthException(QStringLiteral("Google sign-in timed out before the browser returned to this PC"));
    }
    co_await s->hosted->getSessionFromUrl(*callback);
    // The listener closes with this frame: after the exchange, whatever its outcome.
}

QCoro::Task<UserState> signInWithGoogleImpl(SharedPtr s, bool corporateNetwork) {
    try {
        requireSignInService(*s);
        co_await prepareProxy(s);
        // The ordinary way completes the sign-in inside signInWithOAuth(). The loopback way only
        // obtains the session, so completeSignIn() has to follow it here.
        if (!corporateNetwork) {
            co_return co_await signInWithOAuth(s, QStringLiteral("google"));
        }
        co_await signInGoogleViaLocalhost(s);
        co_return co_await completeSignIn(s);
    } catch (const NetworkException&) {
        // These already carry their own message, such as the one for a service that is not
        // configured. Without this handler the general one below would replace it.
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isProgrammingError(error)) {
            throw;
        }
        AppLogger::error(QStringLiteral("Google sign-in failed with an unhandled exception type: ") + describeError(error),
                         kAuthRepositoryImplTag);
        throw NetworkException(kGoogleUnavailable, error);
    }
}

// ---- Apple -------------------------------------------------------------------------------------------

QCoro::Task<> signInWithIdTokenWithRetry(SharedPtr s, QString provider, QString idToken, QString rawNonce) {
    // The loop has no end condition: it is left by success or by a throw, and the third attempt
    // never asks for another. With a step of 280 ms the pauses are 280 ms after the first failure
    // and 560 ms after the second.
    for (int attempt = 1;; ++attempt) {
        bool retry = false;
        try {
            co_await s->hosted->signInWithIdToken(provider, idToken, rawNonce);
            co_return;
        } catch (const HostedAuthException& e) {
            AppLogger::error(QStringLiteral("[Auth] signInWithIdToken %1 attempt %2/%3 failed — statusCode=%4  message=%5")
                                 .arg(provider)
                                 .arg(attempt)
                                 .arg(kIdTokenAttempts)
                                 .arg(e.statusCode() ? QString::number(*e.statusCode()) : QStringLiteral("null"),
                                      e.message()),
                             kAuthRepositoryImplTag);
            // A refusal that would be the same next time ends the loop at once; only messages that
            // point to a passing network or server trouble are tried again.
            retry = attempt < kIdTokenAttempts && AuthRepositoryImpl::isRetryableIdTokenError(e.message());
            if (!retry) {
                throw;
            }
        } catch (...) {
            AppLogger::error(QStringLiteral("[Auth] signInWithIdToken %1 attempt %2/%3 unexpected exception: %4")
                                 .arg(provider)
                                 .arg(attempt)
                                 .arg(kIdTokenAttempts)
                                 .arg(describeError(std::current_exception())),
                             kAuthRepositoryImplTag);
            throw;
        }
        // The pause stands outside the handlers because a coroutine cannot co_await inside a catch
        // block.
        co_await s->clock->delay(kIdTokenRetryStep * attempt);
    }
}

QCoro::Task<UserState> signInWithAppleImpl(SharedPtr s) {
    try {
        requireSignInService(*s);
        co_await prepareProxy(s);
        // Apple receives only the hash, while the raw value goes to the hosted service with the
        // token. The service can then hash it and compare the result with the token, so swapping
        // the two would make the sign-in fail.
        const QString rawNonce = HostedBackendClient::generateRawNonce();
        const QString hashedNonce =
            QString::fromLatin1(QCryptographicHash::hash(rawNonce.toUtf8(), QCryptographicHash::Sha256).toHex());
        if (!s->apple) {
            throw std::runtime_error("Sign in with Apple is not available on this platform");
        }
        const AppleIdCredential credential =
            co_await s->apple->getAppleIdCredential({QStringLiteral("email"), QStringLiteral("fullName")}, hashedNonce);
        // An absent token and an empty one are treated alike, before anything is sent to the
        // hosted service.
        if (!credential.identityToken || credential.identityToken->isEmpty()) {
            throw NetworkException(QStringLiteral("Apple Sign-In did not return an identity token"));
        }
        co_await signInWithIdTokenWithRetry(s, QStringLiteral("apple"), *credential.identityToken, rawNonce);
        co_return co_await completeSignIn(s);
    } catch (const NetworkException&) {
        throw;
    } catch (const AppleSignInAuthorizationException& e) {
        // The unknown code is reported as a cancellation too, so the user sees the same message
        // for both.
        if (e.code() == AppleAuthorizationErrorCode::canceled || e.code() == AppleAuthorizationErrorCode::unknown) {
            throw NetworkException(QStringLiteral("Apple sign-in was canceled"), std::current_exception());
        }
        throw NetworkException(QStringLiteral("Failed to sign in with Apple: ") + e.message(), std::current_exception());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isProgrammingError(error)) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to sign in with Apple: ") + describeError(error), error);
    }
}

// ---- sign-out and deletion ------------------------------------------------------------------------------

QCoro::Task<> signOutImpl(SharedPtr s) {
    // The failure is held back so that the stored tokens are removed even when the remote sign-out
    // fails. It is thrown afterwards; if the cleanup itself throws, the caller gets that error and
    // this one is only in the log.
    std::exception_ptr failure;
    try {
        co_await s->hosted->signOut();
    } catch (...) {
        failure = std::current_exception();
        AppLogger::error(QStringLiteral("Supabase sign-out failed, continuing secure storage cleanup"), kAuthRepositoryImplTag, failure);
    }
    co_await clearSessionTokens(s);
    if (failure) {
        throw NetworkException(QStringLiteral("Failed to sign out from Supabase"), failure);
    }
}

// Deleting the account needs a sign-in of the last ten minutes, so a device left signed in cannot
// delete it.
void requireRecentAuthentication(const HostedUser& user, const QDateTime& now) {
    const Json* last = objectField(user.raw, "last_sign_in_at");
    if (last == nullptr || last->is_null()) {
        throw ValidationException(QStringLiteral("Please sign in again before deleting your account."));
    }
    // A value that is no text or cannot be parsed leads to the second message, while an absent or
    // null one has already led to the first.
    const std::optional<QDateTime> signedInAt =
        last->is_string() ? parseJsonDateTimeText(toQString(last->get<std::string>()).trimmed()) : std::nullopt;
    if (!signedInAt) {
        throw ValidationException(QStringLiteral("Could not verify your recent authentication. Please sign in again."));
    }
    // The comparison is in milliseconds and the limit itself still passes: with 600 seconds, an
    // age of 600000 ms is accepted and 600001 ms is refused.
    if (signedInAt->msecsTo(now) > AuthRepositoryImpl::kRecentSignInSeconds * 1000) {
        throw ValidationException(
            QStringLiteral("For security reasons, please sign in again before deleting your account."));
    }
}

QCoro::Task<> deleteAccountImpl(SharedPtr s) {
    const std::optional<HostedSession> session = s->hosted->currentSession();
    if (!session) {
        throw NetworkException(QStringLiteral("No authenticated user available for deletion"));
    }
    // Stands outside the try blocks, so its ValidationException reaches the caller as it is and
    // nothing has been deleted yet.
    requireRecentAuthentication(session->user, s->clock->now());
    try {
        // The remote deletion comes first. If it fails, the session and the stored tokens are
        // untouched and the user can try again.
        co_await s->hosted->invokeFunction(QStringLiteral("delete-account"));
    } catch (const TransportError&) {
        throw NetworkException(QStringLiteral("Account deletion is currently unavailable. Try again later."),
                               std::current_exception());
    } catch (...) {
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to delete account"), std::current_exception());
    }
    try {
        // The tokens go before the sign-out, so a signOut() that fails for the deleted account
        // leaves none of them stored.
        co_await clearSessionTokens(s);
        co_await s->hosted->signOut();
    } catch (...) {
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to delete account"), std::current_exception());
    }
}

// ---- identities ------------------------------------------------------------------------------------------

std::vector<Json> identitiesOf(const HostedUser& user) {
    // Elements that are no objects are dropped. The result holds copies and stays valid when the
    // client's session changes.
    std::vector<Json> identities;
    const Json* list = objectField(user.raw, "identities");
    if (list != nullptr && list->is_array()) {
        for (const Json& identity : *list) {
            if (identity.is_object()) {
                identities.push_back(identity);
            }
        }
    }
    return identities;
}

AppUserIdentity toIdentity(const Json& identity) {
    AppUserIdentity out;
    out.id = coerceString(jsonField(identity, "id"));
    out.provider = coerceString(jsonField(identity, "provider"));
    const Json* data = jsonField(identity, "identity_data");
    // Anything but an object becomes JSON null, so readers of identityData meet either an object
    // or null.
    out.identityData = data != nullptr && data->is_object() ? *data : Json(nullptr);
    return out;
}

// The conflict is recognised by the service's wording alone, without regard to case: "Identity is
// already linked to another user" matches. If that wording changes, the conflict falls back to the
// general link error.
bool meansAccountConflict(const QString& message) {
    const QString lower = message.toLower();
    for (const char* phrase : {"already linked", "already exists", "identity is already", "user already registered"}) {
        if (lower.contains(QLatin1String(phrase))) {
            return true;
        }
    }
    return false;
}

QCoro::Task<> linkIdentityImpl(SharedPtr s, AppOAuthProvider provider) {
    const QString name = providerName(provider);
    try {
        const QUrl url = co_await s->hosted->getLinkIdentityUrl(name, s->authCallbackUrl, promptParams(name));
        // Done once the browser was asked: the link completes through the callback.
        co_await s->launcher->openUrl(url);
    } catch (const HostedAuthException& e) {
        // Only a conflict gets its own exception type, which lets the caller offer to merge the
        // accounts. Other refusals keep the service's message inside a NetworkException.
        if (meansAccountConflict(e.message())) {
            throw AccountConflictException(name,
                                           QStringLiteral("The ") + name +
                                               QStringLiteral(" account is already linked to a different Quorvelin "
                                                              "profile. You can merge the two accounts to combine all "
                                                              "your links into one."),
                                           std::current_exception());
        }
        throw NetworkException(QStringLiteral("Failed to link identity: ") + e.message(), std::current_exception());
    } catch (...) {
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to link identity"), std::current_exception());
    }
}

QCoro::Task<> unlinkIdentityImpl(SharedPtr s, AppUserIdentity identity) {
    try {
        const auto& session = s->hosted->currentSession();
        // Copied out of the session, so the entry that found points to stays valid through the
        // request below.
        const std::vector<Json> identities = session ? identitiesOf(session->user) : std::vector<Json>{};
        const auto found = std::find_if(identities.begin(), identities.end(), [&identity](const Json& candidate) {
            return coerceString(jsonField(candidate, "id")) == identity.id;
        });
        // Tested before the count, so an unknown id on an account with one identity reads as not
        // found and not as the only identity.
        if (found == identities.end()) {
            throw ValidationException(QStringLiteral("Identity not found"));
        }
        // Removing the last identity would leave the account without a way to sign in.
        if (identities.size() < 2) {
            throw ValidationException(QStringLiteral("Cannot unlink the only identity. Please link another method first."));
        }
        // The service names an identity by its own identity id; older answers carry only the id.
        const QString identityId = coerceString(jsonField(*found, "identity_id"), coerceString(jsonField(*found, "id")));
        co_await s->hosted->unlinkIdentity(identityId);
    } catch (const ValidationException&) {
        // Keeps the two messages above from being replaced by the general one below.
        throw;
    } catch (...) {
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to unlink identity"), std::current_exception());
    }
}

QCoro::Task<> updateDisplayNameImpl(SharedPtr s, QString name) {
    try {
        // The nested braces build an object inside an object, with display_name under "data".
        // toUser() looks at display_name before the other names, so a name set here takes
        // precedence over the provider's.
        Json attributes = {{"data", {{"display_name", toStdString(name)}}}};
        co_await s->hosted->updateUser(std::move(attributes));
    } catch (...) {
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to update display name"), std::current_exception());
    }
}

QCoro::Task<UserState> getCurrentUserImpl(SharedPtr s) {
    try {
        // Being signed out is an ordinary answer here: the result is empty and nothing is thrown.
        co_return currentUser(*s);
    } catch (...) {
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to get current authenticated user"), std::current_exception());
    }
}

QCoro::Task<QList<AppUserIdentity>> getUserIdentitiesImpl(SharedPtr s) {
    try {
        // Stays empty when there is no session, so callers cannot tell that case from a user
        // without identities.
        QList<AppUserIdentity> identities;
        const auto& session = s->hosted->currentSession();
        if (session) {
            for (const Json& identity : identitiesOf(session->user)) {
                identities.append(toIdentity(identity));
            }
        }
        co_return identities;
    } catch (...) {
        if (isProgrammingError(std::current_exception())) {
            throw;
        }
        throw NetworkException(QStringLiteral("Failed to get user identities"), std::current_exception());
    }
}

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(AuthRepositoryDeps deps) {
    // Only these four are required. The Apple sign-in and the proxy hook may be left unset and are
    // tested where they are used.
    if (!deps.hosted || !deps.storage || !deps.launcher || !deps.clock) {
        throw std::invalid_argument("AuthRepositoryImpl: hosted client, secure storage, launcher and clock are required");
    }
    // Constant from here on, so any number of running tasks can share it without one changing it
    // for another.
    m_shared = std::make_shared<const AuthRepositoryDeps>(std::move(deps));
}

AuthRepositoryImpl::~AuthRepositoryImpl() = default;

bool AuthRepositoryImpl::isRetryableIdTokenError(const QString& message) {
    const QString lower = message.toLower();
    // The final refusals are tested before the hints, since a message can hold both: "Invalid JWT,
    // try again" is not retried, because the same token would be refused again.
    if ((lower.contains(QLatin1String("invalid")) && lower.contains(QLatin1String("jwt"))) ||
        lower.contains(QLatin1String("invalid_grant")) || lower.contains(QLatin1String("bad_jwt")) ||
        lower.contains(QLatin1String("malformed"))) {
        return false;
    }
    // Plain substrings of the lower-cased message, so "Connection timed out" and "HTTP 503" both
    // count. A message without a hint is not retried.
    for (const char* hint : {"socket", "timeout", "timed out", "connection", "host lookup", "failed host", "network",
                             "temporarily", "unavailable", "503", "502", "504", "try again", "internal error"}) {
        if (lower.contains(QLatin1String(hint))) {
            return true;
        }
    }
    return false;
}

QCoro::Task<std::optional<UserEntity>> AuthRepositoryImpl::getCurrentUser() {
    return getCurrentUserImpl(m_shared);
}

Stream<std::optional<UserEntity>> AuthRepositoryImpl::watchAuthState() {
    // Each call makes its own source, and each listener gets its own connection and its own first
    // value.
    return Stream<UserState>(std::make_shared<AuthStateSource>(m_shared->hosted));
}

QCoro::Task<std::optional<UserEntity>> AuthRepositoryImpl::signInWithGoogle(bool corporateNetwork) {
    return signInWithGoogleImpl(m_shared, corporateNetwork);
}

QCoro::Task<std::optional<UserEntity>> AuthRepositoryImpl::signInWithApple() {
    return signInWithAppleImpl(m_shared);
}

QCoro::Task<> AuthRepositoryImpl::signOut() {
    return signOutImpl(m_shared);
}

QCoro::Task<> AuthRepositoryImpl::deleteAccount() {
    return deleteAccountImpl(m_shared);
}

QCoro::Task<> AuthRepositoryImpl::linkIdentity(AppOAuthProvider provider) {
    return linkIdentityImpl(m_shared, provider);
}

QCoro::Task<> AuthRepositoryImpl::unlinkIdentity(AppUserIdentity identity) {
    return unlinkIdentityImpl(m_shared, std::move(identity));
}

QCoro::Task<QList<AppUserIdentity>> AuthRepositoryImpl::getUserIdentities() {
    return getUserIdentitiesImpl(m_shared);
}

QCoro::Task<> AuthRepositoryImpl::updateDisplayName(QString displayName) {
    return updateDisplayNameImpl(m_shared, std::move(displayName));
}

} // namespace qn
