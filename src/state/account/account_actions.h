#pragma once

// The profile's and the merge pages' account actions: sign-out, deletion, the name, linking and
// unlinking of sign-in methods, the merge steps. Held by the screen that asked for it (AppState's
// factories).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class AccountMergeController;
class AuthActions;
class Clock;
class HostedBackendClient;
class IdentityService;
class MobileProfileRemoteSource;
class SecureStorageService;
class TaskScope;
class UnifiedDeviceService;
class UserIdentities;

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
// errorText}; linkProviderAsync always answers ok with {outcome (a LinkOutcome), provider, errorText}.
class AccountActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool diagnosticLogEnabled READ diagnosticLogEnabled CONSTANT)

public:
    // How linking a sign-in method ended; capitalised for QML.
    enum class LinkOutcome { Connected, Pending, Conflict, Failed };
    Q_ENUM(LinkOutcome)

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

} // namespace qn
