/*
 * Checks the key store wrapper layer by layer: the service over a failing, a throwing, an
 * in-memory and a real store, then the session storage that sits on the service. The fake store
 * fails by key name, so a test picks its failure by listing the key before the call. Tests that
 * need values to outlive an object share one store between several services, since the store holds
 * the values and the layers above are rebuilt over it.
 */
#include "services/secure_storage/keychain_secure_store.h"
#include "services/secure_storage/secure_session_storage.h"
#include "services/secure_storage/secure_storage_service.h"

#include "services/repositories/repository_fixture.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_secure_store.h"

#include "backend/network/network_access.h"
#include "core/utils/task_scope.h"
#include "backend/hosted/hosted_backend_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

using test::awaitTask;

// One store operation and the whole message its failure must give; the call returns a plain task
// so that read, write and remove run through the same test body.
struct SecureStorageTestFailureCase {
    const char* name;
    const char* expected;
    std::function<QCoro::Task<>(const SecureStorageService&)> call;
};

// Fits a read, which yields a value, to the valueless task the cases return. The value is
// discarded, but an exception still passes through the co_await.
template <typename T>
QCoro::Task<> drop(QCoro::Task<T> task) {
    co_await std::move(task);
}

class SecureStorageFailureTest : public ::testing::TestWithParam<SecureStorageTestFailureCase> {};

TEST_P(SecureStorageFailureTest, StoreFailuresNameTheOperationAndTheKey) {
    auto store = std::make_shared<test::FakeSecureStore>();
    // The key fails for all three operations, so the message alone shows which one ran.
    store->failReads << "k";
    store->failWrites << "k";
    store->failDeletes << "k";
    SecureStorageService service(store);
    try {
        awaitTask(GetParam().call(service));
        FAIL() << "expected a failure";
    } catch (const SecureStorageException& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().expected));
        // The text of what() is the message with the type name in front, as in:
        // SecureStorageException: Failed to read key "k": store read failed.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("SecureStorageException: ") + e.message());
    }
    // A failed operation reaches the store once and is not tried again.
    EXPECT_EQ(store->calls.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SecureStorageFailureTest,
    ::testing::Values(
        SecureStorageTestFailureCase{"Read", "Failed to read key \"k\": store read failed",
                    [](const SecureStorageService& s) { return drop(s.read("k")); }},
        SecureStorageTestFailureCase{"Write", "Failed to write key \"k\": store write failed",
                    [](const SecureStorageService& s) { return s.write("k", "v"); }},
        SecureStorageTestFailureCase{"Delete", "Failed to delete key \"k\": store delete failed",
                    [](const SecureStorageService& s) { return s.remove("k"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// These methods have no co_await or co_return, so they are ordinary functions and the error is
// thrown by the call itself, before any task exists.
class ProgrammingErrorStore final : public SecureKeyValueStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { throw std::logic_error("bug"); }
    QCoro::Task<> write(QString, QString) override { throw std::logic_error("bug"); }
    QCoro::Task<> remove(QString) override { throw std::logic_error("bug"); }
};

TEST(SecureStorageServiceTest, ProgrammingErrorsPassUnchanged) {
    SecureStorageService service(std::make_shared<ProgrammingErrorStore>());
    EXPECT_THROW(awaitTask(service.read("k")), std::logic_error);
}

TEST(SecureStorageServiceTest, ValuesRoundTripAndAbsentKeysReadAsNothing) {
    SecureStorageService service(std::make_shared<InMemorySecureStore>());
    EXPECT_FALSE(awaitTask(service.read("k")));
    awaitTask(service.write("k", "v1"));
    awaitTask(service.write("k", "v2"));
    EXPECT_EQ(awaitTask(service.read("k")), QStringLiteral("v2"));
    awaitTask(service.remove("k"));
    // Removing a key that is already gone must not throw.
    awaitTask(service.remove("k"));
    EXPECT_FALSE(awaitTask(service.read("k")));
}

// The real OS key store where there is one; on a machine without a secret service (as in CI) the
// values live in memory for the run, and the log says so once.
TEST(KeychainSecureStoreTest, RoundTripsThroughTheKeyStoreOrItsInMemoryStandIn) {
    test::LogLines log;
    auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("QuorvelinTests"));
    SecureStorageService service(store);
    // The OS store outlives the process, so the process id keeps runs on the same machine from
    // touching each other's entry.
    const QString key = QStringLiteral("test_key_") + QString::number(QCoreApplication::applicationPid());
    awaitTask(service.write(key, "secret-value"));
    EXPECT_EQ(awaitTask(service.read(key)), QStringLiteral("secret-value"));
    awaitTask(service.remove(key));
    EXPECT_FALSE(awaitTask(service.read(key)));
    // Four operations run above, yet the fallback may be logged just once, and not at all when the
    // OS store is in use.
    EXPECT_EQ(log.count(QStringLiteral("OS key store unavailable")), store->usingMemoryFallback() ? 1 : 0);
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret-value")));
    }
}

// The hosted sign-in session kept in the key store is there for the next run's client.
TEST(SecureSessionStorageTest, ASessionWrittenInOneRunIsRestoredInTheNext) {
    auto store = std::make_shared<test::FakeSecureStore>();
    auto clock = std::make_shared<test::FakeClock>();
    HostedSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.tokenType = QStringLiteral("bearer");
    // The client below gets this same clock, so the session is still an hour from its expiry when
    // it is restored.
    session.expiresAt = clock->now().addSecs(3600);
    session.user.id = QStringLiteral("user-1");
    {
        // The first run's storage ends with this block; what is left for the next run is in the
        // store.
        SecureSessionStorage first(std::make_shared<SecureStorageService>(store));
        awaitTask(first.write(QString::fromUtf8(dumpJson(session.toJson()))));
    }
    EXPECT_TRUE(store->values.contains(QString::fromLatin1(SecureSessionStorage::kKey)));

    auto tasks = std::make_shared<TaskScope>();
    // A new storage and service over the same store play the next run. The address is on the
    // loopback, so no outside host is involved.
    HostedBackendClient client(HostedBackendConfig{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("anon")},
                               std::make_shared<SecureSessionStorage>(std::make_shared<SecureStorageService>(store)),
                               std::make_shared<NetworkAccess>(), clock, tasks);
    awaitTask(client.initialize());
    ASSERT_TRUE(client.currentSession());
    EXPECT_EQ(client.currentSession()->user.id, QStringLiteral("user-1"));

    SecureSessionStorage storage(std::make_shared<SecureStorageService>(store));
    awaitTask(storage.remove());
    EXPECT_FALSE(awaitTask(storage.read()));
    tasks->shutdown();
}

TEST(SecureSessionStorageTest, AFailingStoreIsNamed) {
    auto store = std::make_shared<test::FakeSecureStore>();
    // The failure is tied to the session's own key, so this passes only if the storage reads under
    // that key.
    store->failReads << QString::fromLatin1(SecureSessionStorage::kKey);
    SecureSessionStorage storage(std::make_shared<SecureStorageService>(store));
    EXPECT_THROW(awaitTask(storage.read()), SecureStorageException);
}

} // namespace
} // namespace qn
