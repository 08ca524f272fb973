#pragma once

#include "core/domain/entities/user_entity.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AuthMigrationObserver;
class AuthRepository;
class AuthStateNotifier;

struct AuthActionsDeps {
    std::shared_ptr<AuthRepository> auth;
    AuthStateNotifier* authState = nullptr;
    // Pushes the signed-in account's changes to the server (a sync pass); may be empty.
    std::function<QCoro::Task<>()> pushPendingChanges;
    // Told of an account deletion, so the sign-out that follows keeps none of its rows; may be
    // none.
    AuthMigrationObserver* observer = nullptr;
};

// What the sign-in, account and profile screens do with the account, each a call of the
// authentication repository whose result and failure pass through unchanged. Signing in never
// touches the local database here: the session change reaches the sign-in observer through the
// authentication state.
//
// Before a signed-in account signs out, its changes are pushed once, so the sign-out clean-up has
// as little as possible to hold back; a failed push is logged and the sign-out goes on.
class AuthActions : public QObject {
    Q_OBJECT
public:
    explicit AuthActions(AuthActionsDeps deps, QObject* parent = nullptr);

    QCoro::Task<std::optional<UserEntity>> getCurrentUser();
    // corporateNetwork: the loopback browser flow instead of the redirect flow.
    QCoro::Task<std::optional<UserEntity>> signInWithGoogle(bool corporateNetwork = false);
    QCoro::Task<std::optional<UserEntity>> signInWithApple();
    QCoro::Task<> signOut();
    QCoro::Task<> deleteAccount();

private:
    std::shared_ptr<AuthRepository> m_auth;
    QPointer<AuthStateNotifier> m_authState;
    std::function<QCoro::Task<>()> m_pushPendingChanges;
    QPointer<AuthMigrationObserver> m_observer;
};

// The text of the last failed sign-in, or none. The sign-in screen clears it before each attempt
// and sets it when one fails (a cancellation is not a failure); it never changes by itself.
class LastAuthSignInErrorNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString errorText READ errorText WRITE setErrorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorTextChanged)
public:
    explicit LastAuthSignInErrorNotifier(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    void set(std::optional<QString> error);
    // An empty text clears it.
    void setErrorText(const QString& text) { set(text.isEmpty() ? std::nullopt : std::optional<QString>(text)); }
    Q_INVOKABLE void clear() { set(std::nullopt); }

signals:
    void errorTextChanged();

private:
    std::optional<QString> m_error;
};

} // namespace qn
