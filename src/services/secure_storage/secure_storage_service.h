#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace qn {

// The keys the application keeps in secure storage.
struct SecureStorageKeys {
    static constexpr const char* kDeviceId = "device_id";
    static constexpr const char* kAccessToken = "auth_access_token";
    static constexpr const char* kRefreshToken = "auth_refresh_token";
    static constexpr const char* kUserId = "auth_user_id";
    // Followed by the user id.
    static constexpr const char* kPersonalWorkspaceIdPrefix = "personal_workspace_id_";
    static constexpr const char* kPendingInviteToken = "pending_invite_token";
    static constexpr const char* kPendingInviteAuto = "pending_invite_auto";
    static constexpr const char* kMergeTicketId = "merge_ticket_id";
    static constexpr const char* kMergePendingLinkProvider = "merge_pending_link_provider";
};

// A failure of the secure store. Not an AppException: callers that must go on without the store
// (start-up, sign-out clean-up) catch it by name.
class SecureStorageException : public std::exception {
public:
    explicit SecureStorageException(QString message);

    const QString& message() const noexcept { return m_message; }
    // "SecureStorageException: <message>"
    QString toString() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

// A secure key-value store of the platform: text values by text key. Failures are thrown as they
// come; SecureStorageService puts them into words.
class SecureKeyValueStore {
public:
    virtual ~SecureKeyValueStore() = default;
    // Absent when the key is not stored.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // An absent key is no failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Keeps values for this run only: what stands in for the OS key store where there is none, and
// what tests use.
class InMemorySecureStore final : public SecureKeyValueStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    const QHash<QString, QString>& values() const { return m_values; }

private:
    QHash<QString, QString> m_values;
};

// The one door to secure storage: device id, sign-in tokens, cached ids and short-lived tickets.
// Every operation asks the store once; a failure of the store becomes SecureStorageException
// "Failed to read key "<key>": <error>" (write, delete likewise), while a programming error passes.
class SecureStorageService {
public:
    explicit SecureStorageService(std::shared_ptr<SecureKeyValueStore> store);

    QCoro::Task<std::optional<QString>> read(QString key) const;
    QCoro::Task<> write(QString key, QString value) const;
    QCoro::Task<> remove(QString key) const;

private:
    std::shared_ptr<SecureKeyValueStore> m_store;
};

} // namespace qn
