/*
 * Carries out the profile's account operations: sign-out, deletion, renaming, linking and
 * unlinking providers, and merging. The Async methods pass what they need from m_deps by value to
 * coroutines, which wait on the services and hand the result back through qmlAction. State objects
 * travel as QPointer and are checked before use, because they can be destroyed during a wait;
 * services travel as shared_ptr and stay alive for the whole call. Linking reports its outcome as
 * a map, while the other operations let their errors travel on as exceptions.
 */
#include "state/account/account_actions.h"

#include "backend/hosted/hosted_backend_client.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "core/errors/account_conflict_exception.h"
#include "core/errors/app_exception.h"
#include "services/repositories/repository_errors.h"
#include "core/utils/app_logger.h"
#include "core/utils/task_scope.h"
#include "services/device/unified_device_service.h"
#include "services/identity_service.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/account/account_merge_controller.h"
#include "state/account/auth_actions.h"
#include "state/common/qml_action.h"
#include "state/account/sign_in_controller.h"
#include "state/common/state_errors.h"
#include "state/account/user_identities.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qn {

namespace {

const QString kProfileTag = QStringLiteral("ProfileScreen");

// Only the two listed providers are matched, by their exact name. Any other text gives nullopt,
// which linkProvider() answers with a Failed outcome and startMergeVia() with a cancellation.
std::optional<AppOAuthProvider> accountActionsProviderNamed(const QString& name) {
    for (AppOAuthProvider provider : {AppOAuthProvider::google, AppOAuthProvider::apple}) {
        if (providerName(provider) == name) {
            return provider;
        }
    }
    return std::nullopt;
}

void accountActionsPutOnClipboard(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

} // namespace

// ---- the profile's actions --------------------------------------------------------------------------------

AccountActions::AccountActions(AccountActionsDeps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

AccountActions::~AccountActions() = default;

namespace {

// A sign-in state that is already destroyed ends the task as cancelled, not as a failed sign-out.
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
        // Logging does not settle the error: it is thrown on so the caller learns that the
        // deletion failed.
        throw;
    }
}

QCoro::Task<> updateNameVia(std::shared_ptr<IdentityService> identity, std::shared_ptr<MobileProfileRemoteSource> profile,
                            QString name) {
    try {
        // The profile is written only after the identity has accepted the name, so an error here
        // leaves the profile untouched. Both calls send the same name, and repeating the action
        // sends both again.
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

// Looks the id up in the identities already loaded, without fetching them. If the list is gone or
// does not hold the id, the task ends with "Identity not found" before any unlink is requested.
QCoro::Task<> unlinkVia(std::shared_ptr<IdentityService> identity, QPointer<UserIdentities> identities, QString id) {
    std::optional<AppUserIdentity> found;
    if (identities) {
        for (const AppUserIdentity& candidate : identities->items()) {
            if (candidate.id == id) {
                // A copy, so the identity stays valid during the unlink even if the list changes
                // meanwhile.
                found = candidate;
            }
        }
    }
    if (!found) {
        throw ValidationException(QStringLiteral("Identity not found"));
    }
    co_await identity->unlinkIdentity(*found);
    // Checked again because the list object may have been destroyed during the wait. The refresh
    // is reached only when the unlink succeeded.
    if (identities) {
        identities->refresh();
    }
}

QCoro::Task<QString> deviceIdVia(std::shared_ptr<UnifiedDeviceService> device) {
    const std::optional<QString> id = co_await device->getStoredDeviceId();
    // A missing id and an empty one both become a dash, so the caller has text to show in either
    // case.
    co_return id && !id->isEmpty() ? *id : QStringLiteral("\u2014");
}

QCoro::Task<bool> pendingLinkVia(std::shared_ptr<SecureStorageService> storage) {
    const std::optional<QString> stored = co_await storage->read(QStringLiteral("merge_pending_link_provider"));
    // Only the presence of the key counts; the stored value is not looked at.
    co_return stored.has_value();
}

// `page` is the asking page's own object: when it has gone by the time the ticket is made, the user
// left the merge, so the ticket is given up and nobody is signed out.
QCoro::Task<> startMergeVia(QPointer<AccountMergeController> merge, QPointer<AuthActions> actions,
                            QPointer<QObject> page, QString provider) {
    const std::optional<AppOAuthProvider> known = accountActionsProviderNamed(provider);
    if (!merge || !actions || !known) {
        throw OperationCancelled("The run's merge state is gone");
    }
    // The ticket comes before the sign-out: if making it throws, the user stays signed in.
    co_await merge->initiate(*known);
    if (!page) {
        // The merge controller may have gone during the wait too, so it is checked a second time
        // before the ticket is cancelled.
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

QCoro::Task<> cancelMergeVia(QPointer<AccountMergeController> merge) {
    // With no controller left there is nothing to cancel, so this ends quietly where a retry would
    // throw.
    if (merge) {
        co_await merge->cancel();
    }
}

// The outcome travels as its number: that is what QML compares with `AccountActions.Connected`.
QVariantMap linkOutcome(AccountActions::LinkOutcome outcome, const QString& provider, const QString& errorText = {}) {
    return {{QStringLiteral("outcome"), static_cast<int>(outcome)},
            {QStringLiteral("provider"), provider},
            {QStringLiteral("errorText"), errorText}};
}

} // namespace

// Starts the link, then waits for it to appear among the account's identities. For "google": a
// conflict on starting gives Conflict, another error there gives Failed with its text, a wait that
// finds the provider gives Connected, and a wait that ends without it or throws gives Pending.
QCoro::Task<QVariantMap> AccountActions::linkProvider(QString provider) {
    const std::optional<AppOAuthProvider> known = accountActionsProviderNamed(provider);
    // Copied before the first wait, so the rest of the coroutine works on its own copy and does
    // not read the members.
    const AccountActionsDeps deps = m_deps;
    if (!known) {
        co_return linkOutcome(AccountActions::LinkOutcome::Failed, provider, QStringLiteral("Unknown provider"));
    }
    try {
        co_await deps.identity->linkIdentity(*known);
    } catch (const AccountConflictException& e) {
        // The provider reported here is the one named by the conflict, not the argument. This
        // handler must stay ahead of the general one, which would turn the conflict into Failed.
        co_return linkOutcome(AccountActions::LinkOutcome::Conflict, e.provider());
    } catch (...) {
        co_return linkOutcome(AccountActions::LinkOutcome::Failed, provider, stateErrorMessage(std::current_exception()));
    }
    // The browser is open: the link is made once the account's identities hold the provider.
    const std::shared_ptr<IdentityService> identity = deps.identity;
    const std::shared_ptr<HostedBackendClient> hosted = deps.hosted;
    std::function<QCoro::Task<QList<AppUserIdentity>>()> identities = [identity] {
        return identity->getUserIdentities();
    };
    // The capture lives in the closure, not in the coroutine's frame, so the std::function must
    // stay alive until a task it started has ended. Without a hosted client the reload does
    // nothing.
    std::function<QCoro::Task<>()> reload = [hosted]() -> QCoro::Task<> {
        if (hosted) {
            co_await hosted->reloadUser();
        }
    };
    // A wait cut short (the run ends, the page's actions go) is no failure of the link: the browser
    // is open and may still complete it, so the answer is "pending" like a wait that ran out.
    bool linked = false;
    // Kept apart from `linked` because a cancelled wait must also skip the refresh below, while a
    // wait that ran out or failed still refreshes the list.
    bool cutShort = false;
    try {
        linked = co_await waitForLinkedProvider(deps.clock, provider, std::move(identities), std::move(reload));
    } catch (const OperationCancelled&) {
        cutShort = true;
    } catch (...) {
        linked = false;
    }
    if (deps.identities && !cutShort) {
        deps.identities->refresh();
    }
    co_return linkOutcome(linked ? AccountActions::LinkOutcome::Connected : AccountActions::LinkOutcome::Pending, provider);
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
    // This object stands for the page: if it is destroyed while the ticket is being made, the
    // pointer reads null and the merge is cancelled instead of signing the user out.
    return qmlAction(this, startMergeVia(m_deps.merge, m_deps.actions, QPointer<QObject>(this), provider));
}

QCoro::QmlTask AccountActions::retryMergeAsync() {
    return qmlAction(this, retryMergeVia(m_deps.merge));
}

// Runs in the task scope and holds only the merge pointer, so it does not depend on this object
// staying alive. Nothing is returned to QML, and without a scope the call does nothing.
void AccountActions::cancelMerge() {
    if (m_deps.tasks) {
        m_deps.tasks->spawn(cancelMergeVia(m_deps.merge), kProfileTag, QStringLiteral("cancel the merge"));
    }
}

void AccountActions::copyText(const QString& text) const {
    accountActionsPutOnClipboard(text);
}

} // namespace qn
