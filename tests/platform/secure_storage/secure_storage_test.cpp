#include "platform/secure_storage/keychain_secure_store.h"
#include "platform/secure_storage/secure_storage_service.h"

#include "data/repositories/repository_fixture.h"
#include "support/await.h"
#include "support/fake_secure_store.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

using test::awaitTask;

struct FailureCase {
    const char* name;
    const char* expected;
    std::function<QCoro::Task<>(const SecureStorageService&)> call;
};

template <typename T>
QCoro::Task<> drop(QCoro::Task<T> task) {
    co_await std::move(task);
}

class SecureStorageFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SecureStorageFailureTest, StoreFailuresNameTheOperationAndTheKey) {
    auto store = std::make_shared<test::FakeSecureStore>();
    store->failReads << "k";
    store->failWrites << "k";
    store->failDeletes << "k";
    SecureStorageService service(store);
    try {
        awaitTask(GetParam().call(service));
        FAIL() << "expected a failure";
    } catch (const SecureStorageException& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().expected));
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("SecureStorageException: ") + e.message());
    }
    EXPECT_EQ(store->calls.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, SecureStorageFailureTest,
    ::testing::Values(
        FailureCase{"Read", "Failed to read key \"k\": store read failed",
                    [](const SecureStorageService& s) { return drop(s.read("k")); }},
        FailureCase{"Write", "Failed to write key \"k\": store write failed",
                    [](const SecureStorageService& s) { return s.write("k", "v"); }},
        FailureCase{"Delete", "Failed to delete key \"k\": store delete failed",
                    [](const SecureStorageService& s) { return s.remove("k"); }}),
    [](const auto& info) { return std::string(info.param.name); });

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
    awaitTask(service.remove("k"));
    EXPECT_FALSE(awaitTask(service.read("k")));
}

// The real OS key store where there is one; on a machine without a secret service (as in CI) the
// values live in memory for the run, and the log says so once.
TEST(KeychainSecureStoreTest, RoundTripsThroughTheKeyStoreOrItsInMemoryStandIn) {
    test::LogLines log;
    auto store = std::make_shared<KeychainSecureStore>(QStringLiteral("QuorvelinTests"));
    SecureStorageService service(store);
    const QString key = QStringLiteral("test_key_") + QString::number(QCoreApplication::applicationPid());
    awaitTask(service.write(key, "secret-value"));
    EXPECT_EQ(awaitTask(service.read(key)), QStringLiteral("secret-value"));
    awaitTask(service.remove(key));
    EXPECT_FALSE(awaitTask(service.read(key)));
    EXPECT_EQ(log.count(QStringLiteral("OS key store unavailable")), store->usingMemoryFallback() ? 1 : 0);
    for (const auto& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret-value")));
    }
}

} // namespace
} // namespace qn
