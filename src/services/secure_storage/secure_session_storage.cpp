/*
 * Reads, writes and removes the session as one text value under a fixed key, leaving the storing
 * and the wording of failures to SecureStorageService.
 */
#include "services/secure_storage/secure_session_storage.h"

#include "services/secure_storage/secure_storage_service.h"

#include <stdexcept>

namespace qn {

SecureSessionStorage::SecureSessionStorage(std::shared_ptr<SecureStorageService> storage)
    : m_storage(std::move(storage)) {
    // Checked here so that the operations can use the pointer without a test of their own.
    if (!m_storage) {
        throw std::invalid_argument("SecureSessionStorage needs the secure storage service");
    }
}

QCoro::Task<std::optional<QString>> SecureSessionStorage::read() {
    // The local copy lives in the coroutine's frame, so the service outlasts the wait even if this
    // object is destroyed first.
    const std::shared_ptr<SecureStorageService> storage = m_storage;
    co_return co_await storage->read(QString::fromLatin1(kKey));
}

QCoro::Task<> SecureSessionStorage::write(QString value) {
    const std::shared_ptr<SecureStorageService> storage = m_storage;
    co_await storage->write(QString::fromLatin1(kKey), std::move(value));
}

QCoro::Task<> SecureSessionStorage::remove() {
    const std::shared_ptr<SecureStorageService> storage = m_storage;
    co_await storage->remove(QString::fromLatin1(kKey));
}

} // namespace qn
