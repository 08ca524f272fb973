/*
 * Puts a service in front of a replaceable key-value store and turns the store's failures into one
 * exception type with a readable message. The service methods hand the store pointer to free
 * coroutines, which await the store inside a try block. The in-memory store here answers at once
 * from a hash.
 */
#include "services/secure_storage/secure_storage_service.h"

#include "core/errors/app_exception.h"
#include "core/errors/exception_type.h"

#include <stdexcept>

namespace qn {

namespace {

// The store's failure in words; a programming error is passed on as it is.
[[noreturn]] void rethrowAsStorageFailure(const std::exception_ptr& error, const char* verb, const QString& key) {
    // A logic_error means wrong use of the code, so it must not reach callers that catch
    // SecureStorageException to go on without the store.
    if (isExceptionOf<std::logic_error>(error)) {
        std::rethrow_exception(error);
    }
    // All three texts are filled in by one arg call, so a key that itself contains "%3" is not
    // expanded again. The verb "read" and the key "device_id" give: Failed to read key
    // "device_id": and then the error.
    throw SecureStorageException(QStringLiteral("Failed to %1 key \"%2\": %3")
                                     .arg(QLatin1String(verb), key, describeError(error)));
}

// The store is held by value, so it outlives the wait even when the service does not.
QCoro::Task<std::optional<QString>> readFrom(std::shared_ptr<SecureKeyValueStore> store, QString key) {
    try {
        // The await must stay inside the try, since a task's exception surfaces there. The key is
        // copied, not moved, because the handler still names it.
        co_return co_await store->read(key);
    } catch (...) {
        rethrowAsStorageFailure(std::current_exception(), "read", key);
    }
}

QCoro::Task<> writeTo(std::shared_ptr<SecureKeyValueStore> store, QString key, QString value) {
    try {
        co_await store->write(key, std::move(value));
    } catch (...) {
        rethrowAsStorageFailure(std::current_exception(), "write", key);
    }
}

QCoro::Task<> removeFrom(std::shared_ptr<SecureKeyValueStore> store, QString key) {
    try {
        co_await store->remove(key);
    } catch (...) {
        rethrowAsStorageFailure(std::current_exception(), "delete", key);
    }
}

} // namespace

// Builds m_what from toString(), which reads m_message, so m_message must stay declared before
// m_what.
SecureStorageException::SecureStorageException(QString message)
    : m_message(std::move(message)), m_what(toString().toStdString()) {}

QString SecureStorageException::toString() const {
    return QStringLiteral("SecureStorageException: ") + m_message;
}

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key) {
    const auto it = m_values.constFind(key);
    std::optional<QString> value;
    // A stored empty text comes back as a present, empty value; only a key that is not in the hash
    // gives an absent one.
    if (it != m_values.cend()) {
        value = *it;
    }
    co_return value;
}

QCoro::Task<> InMemorySecureStore::write(QString key, QString value) {
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<> InMemorySecureStore::remove(QString key) {
    m_values.remove(key);
    co_return;
}

SecureStorageService::SecureStorageService(std::shared_ptr<SecureKeyValueStore> store) : m_store(std::move(store)) {
    if (!m_store) {
        throw std::invalid_argument("SecureStorageService: a store is required");
    }
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key) const {
    return readFrom(m_store, std::move(key));
}

QCoro::Task<> SecureStorageService::write(QString key, QString value) const {
    return writeTo(m_store, std::move(key), std::move(value));
}

QCoro::Task<> SecureStorageService::remove(QString key) const {
    return removeFrom(m_store, std::move(key));
}

} // namespace qn
