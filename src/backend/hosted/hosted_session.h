#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <string>

namespace qn {

// The signed-in user as the hosted authentication service describes it.
struct HostedUser {
    QString id;
    std::optional<QString> email;
    Json raw; // the whole user object (metadata, identities …)
};

// One sign-in session of the hosted service. Never logged: it carries the tokens.
struct HostedSession {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    std::optional<QDateTime> expiresAt; // UTC
    HostedUser user;

    // Reads a token answer (or a stored session). expires_at wins over expires_in, which counts
    // from now. Throws std::runtime_error when the tokens or the user id are missing.
    static HostedSession fromJson(const Json& json, const QDateTime& now);
    Json toJson() const;
    // True when the session ends within the margin from now (a session without end never does).
    bool expiresWithin(const QDateTime& now, qint64 marginSeconds) const;
};

// A failure of the hosted authentication service: its message, and the HTTP status and error code
// when an answer came. A failure without an answer (network, time-out) is retryable.
class HostedAuthException : public std::exception {
public:
    explicit HostedAuthException(QString message, std::optional<int> statusCode = std::nullopt,
                                 std::optional<QString> code = std::nullopt, bool retryable = false);

    const QString& message() const noexcept { return m_message; }
    const std::optional<int>& statusCode() const noexcept { return m_statusCode; }
    const std::optional<QString>& code() const noexcept { return m_code; }
    bool retryable() const noexcept { return m_retryable; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::optional<QString> m_code;
    bool m_retryable;
    std::string m_what;
};

// Where the session is kept between runs. The application backs it with the OS key store; the
// tokens never go to a plain file.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<> write(QString value) = 0;
    virtual QCoro::Task<> remove() = 0;
};

// Keeps the session for this run only (no key store, and tests).
class InMemorySessionStorage final : public SessionStorage {
public:
    QCoro::Task<std::optional<QString>> read() override {
        // A copy: co_return of a named value moves from it, which would empty the store.
        std::optional<QString> copy = m_value;
        co_return copy;
    }
    QCoro::Task<> write(QString value) override {
        m_value = std::move(value);
        co_return;
    }
    QCoro::Task<> remove() override {
        m_value.reset();
        co_return;
    }
    const std::optional<QString>& value() const { return m_value; }

private:
    std::optional<QString> m_value;
};

} // namespace qn
