#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <string>

namespace qn {

// What Apple's sign-in hands back.
struct AppleIdCredential {
    std::optional<QString> identityToken;
    std::optional<QString> authorizationCode;
    std::optional<QString> email;
    std::optional<QString> givenName;
    std::optional<QString> familyName;
};

enum class AppleAuthorizationErrorCode { canceled, failed, invalidResponse, notHandled, notInteractive, unknown };

// Apple's sign-in refused or was cancelled.
class AppleSignInAuthorizationException : public std::exception {
public:
    AppleSignInAuthorizationException(AppleAuthorizationErrorCode code, QString message)
        : m_code(code), m_message(std::move(message)), m_what(m_message.toStdString()) {}

    AppleAuthorizationErrorCode code() const noexcept { return m_code; }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    AppleAuthorizationErrorCode m_code;
    QString m_message;
    std::string m_what;
};

// The platform's Sign in with Apple: a credential for the scopes, bound to the hashed nonce.
class AppleSignInProvider {
public:
    virtual ~AppleSignInProvider() = default;
    virtual QCoro::Task<AppleIdCredential> getAppleIdCredential(QStringList scopes, QString hashedNonce) = 0;
};

// This desktop has no native Sign in with Apple: every request fails with a plain error.
class UnavailableAppleSignIn final : public AppleSignInProvider {
public:
    QCoro::Task<AppleIdCredential> getAppleIdCredential(QStringList scopes, QString hashedNonce) override;
};

} // namespace qn
