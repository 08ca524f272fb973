/*
 * Runs each operation as one asynchronous keychain job, or against an in-memory store once the key
 * store has turned out to be absent. The public methods only pass on to free coroutines, which
 * share one state with the object: the service name, what is known of the key store, and the
 * fallback values. A success or a missing entry marks the key store available. A no-key-store
 * error before that marks it unavailable, and later operations then start no job; other errors are
 * thrown and leave the mark as it was.
 */
#include "services/secure_storage/keychain_secure_store.h"

#include "core/utils/app_logger.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace qn {

struct KeychainSecureStore::State {
    QString service;
    // Starts unknown because only a finished job can tell; OtherError is read differently before
    // and after the first answer.
    enum class Availability { unknown, available, unavailable } availability = Availability::unknown;
    InMemorySecureStore memory;
};

namespace {

using KeychainSecureStoreState = KeychainSecureStore::State;
const QString kKeychainSecureStoreTag = QStringLiteral("SecureStorage");

// Deletion is put off to the event loop because the waiting coroutine can resume from inside the
// job's own finished signal, where a direct delete would destroy the sender.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
using JobPtr = std::unique_ptr<QKeychain::Job, JobDeleter>;

template <typename J>
std::unique_ptr<J, JobDeleter> makeJob(const KeychainSecureStoreState& state, const QString& key) {
    std::unique_ptr<J, JobDeleter> job(new J(state.service));
    // By default a job deletes itself after finishing, but the callers still read its error and
    // text then, so JobPtr's deleter has to be the sole owner.
    job->setAutoDelete(false);
    // Makes a missing backend an error instead of letting QtKeychain store the secret unencrypted;
    // keyStoreFailed relies on getting that error.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> run(QKeychain::Job* job) {
    // The wait is set up before the job starts, so a finish that comes at once is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

// No key store to talk to: nothing is stored there, and nothing can be.
bool meansNoKeyStore(QKeychain::Error error) {
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
           error == QKeychain::OtherError;
}

// Decides what a failed job means: false when the store is (now) the memory for this run, so the
// caller serves the operation from memory; throws for a real failure.
bool keyStoreFailed(KeychainSecureStoreState& state, const QKeychain::Job& job) {
    // With OtherError as the first answer the state goes from unknown to unavailable and memory
    // takes over; the same error after a successful read is thrown, so values already in the key
    // store don't seem to vanish.
    if (meansNoKeyStore(job.error()) && state.availability != KeychainSecureStoreState::Availability::available) {
        // Two jobs started while the state was unknown can both fail; the second finds it
        // unavailable already and does not log again.
        if (state.availability == KeychainSecureStoreState::Availability::unknown) {
            AppLogger::log(QStringLiteral("OS key store unavailable (") + job.errorString() +
                               QStringLiteral("); secrets are kept in memory for this run only"),
                           kKeychainSecureStoreTag);
        }
        state.availability = KeychainSecureStoreState::Availability::unavailable;
        return false;
    }
    throw std::runtime_error(job.errorString().toStdString());
}

// Takes the state as a shared pointer by value, so it stays alive across the waits even if the
// store object is destroyed meanwhile.
QCoro::Task<std::optional<QString>> readKey(std::shared_ptr<KeychainSecureStoreState> state, QString key) {
    if (state->availability == KeychainSecureStoreState::Availability::unavailable) {
        co_return co_await state->memory.read(key);
    }
    auto job = makeJob<QKeychain::ReadPasswordJob>(*state, key);
    co_await run(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        state->availability = KeychainSecureStoreState::Availability::available;
        co_return job->textData();
    // A missing entry is still an answer: it proves that the key store works, so later failures
    // count as real ones.
    case QKeychain::EntryNotFound:
        state->availability = KeychainSecureStoreState::Availability::available;
        co_return std::nullopt;
    default:
        // Returns only when memory now stands in; otherwise it throws and the line below is not
        // reached.
        keyStoreFailed(*state, *job);
        co_return co_await state->memory.read(key);
    }
}

QCoro::Task<> writeKey(std::shared_ptr<KeychainSecureStoreState> state, QString key, QString value) {
    if (state->availability == KeychainSecureStoreState::Availability::unavailable) {
        co_await state->memory.write(key, value);
        co_return;
    }
    auto job = makeJob<QKeychain::WritePasswordJob>(*state, key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() == QKeychain::NoError) {
        state->availability = KeychainSecureStoreState::Availability::available;
        co_return;
    }
    // The value that the key store could not take goes to memory in the same call, so the caller's
    // write is not lost for this run.
    keyStoreFailed(*state, *job);
    co_await state->memory.write(key, value);
}

QCoro::Task<> removeKey(std::shared_ptr<KeychainSecureStoreState> state, QString key) {
    if (state->availability == KeychainSecureStoreState::Availability::unavailable) {
        co_await state->memory.remove(key);
        co_return;
    }
    auto job = makeJob<QKeychain::DeletePasswordJob>(*state, key);
    co_await run(job.get());
    // Removing an entry that is not there counts as done, as the store interface asks.
    if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
        state->availability = KeychainSecureStoreState::Availability::available;
        co_return;
    }
    keyStoreFailed(*state, *job);
    co_await state->memory.remove(key);
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString serviceName) : m_state(std::make_shared<KeychainSecureStoreState>()) {
    m_state->service = std::move(serviceName);
}

KeychainSecureStore::~KeychainSecureStore() = default;

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
    return readKey(m_state, std::move(key));
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value) {
    return writeKey(m_state, std::move(key), std::move(value));
}

QCoro::Task<> KeychainSecureStore::remove(QString key) {
    return removeKey(m_state, std::move(key));
}

bool KeychainSecureStore::usingMemoryFallback() const {
    return m_state->availability == KeychainSecureStoreState::Availability::unavailable;
}

} // namespace qn
