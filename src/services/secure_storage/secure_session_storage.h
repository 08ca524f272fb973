#pragma once

#include "backend/hosted/hosted_session.h"

#include <memory>

namespace qn {

class SecureStorageService;

// Keeps the hosted sign-in session in secure storage, so a signed-in user stays signed in from one
// run to the next; the session (it carries the tokens) never goes to a plain file. Failures of the
// store are passed on as SecureStorageException.
class SecureSessionStorage final : public SessionStorage {
public:
    static constexpr const char* kKey = "hosted_auth_session";

    explicit SecureSessionStorage(std::shared_ptr<SecureStorageService> storage);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> write(QString value) override;
    QCoro::Task<> remove() override;

private:
    std::shared_ptr<SecureStorageService> m_storage;
};

} // namespace qn
