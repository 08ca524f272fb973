#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace qn {

// A failure of the extension API client. It stands outside the AppException family: the extension
// views branch on these classes and their status directly.
class ExtApiException : public std::exception {
public:
    explicit ExtApiException(QString message, std::optional<int> statusCode = std::nullopt,
                             std::optional<QString> code = std::nullopt);
    ~ExtApiException() override;

    const QString& message() const noexcept { return m_message; }
    const std::optional<int>& statusCode() const noexcept { return m_statusCode; }
    const std::optional<QString>& code() const noexcept { return m_code; }

    // "ExtApiException(<status or null>): <message>", then " [<code>]" when a code is present.
    QString toString() const;
    const char* what() const noexcept override;

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::optional<QString> m_code;
    mutable std::string m_what;
};

// 401 that survived the token refresh.
class ExtApiUnauthorizedException : public ExtApiException {
public:
    ExtApiUnauthorizedException();
};

// 403 with the code "workspace_access_revoked": the user was removed from the team.
class ExtApiWorkspaceAccessRevokedException : public ExtApiException {
public:
    explicit ExtApiWorkspaceAccessRevokedException(QString message);
    static constexpr const char* kCode = "workspace_access_revoked";
};

class ExtApiNotFoundException : public ExtApiException {
public:
    ExtApiNotFoundException();
};

class ExtApiDuplicateUrlException : public ExtApiException {
public:
    ExtApiDuplicateUrlException();
};

class ExtApiRateLimitException : public ExtApiException {
public:
    ExtApiRateLimitException();
};

// No answer came (refused, time-out, cancelled …).
class ExtApiNetworkException : public ExtApiException {
public:
    explicit ExtApiNetworkException(std::optional<QString> transportMessage);
};

} // namespace qn
