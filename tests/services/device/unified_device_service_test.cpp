/*
 * Pins down how an installation gets its device id, how that id is shared between services, and
 * how the backend's id later replaces it. The tests run the real UnifiedDeviceService and
 * SecureStorageService over a fake key store, and read results back from the store, its list of
 * calls, the shared cache, the log and the database. The services made in one test share one
 * cache, so an id found by the first is known to the second. Adoption takes the old id from that
 * cache, so tests that expect sync cursors to move call ensureInstallationReady first.
 */
#include "services/device/unified_device_service.h"

#include "services/secure_storage/secure_storage_service.h"

#include "services/repositories/repository_fixture.h"
#include "support/fake_secure_store.h"
#include "support/memory_preferences_store.h"

#include <QTimer>
#include <QUuid>

#include <qcoro/qcorotimer.h>

namespace qn {
namespace {

using test::expectThrows;

const QString kLegacyKey = QString::fromLatin1(UnifiedDeviceService::kLegacyPreferenceKey);

class UnifiedDeviceServiceTest : public test::RepositoryTest {
protected:
    // The base set-up runs first, and storage is built on the store made just before it. A new
    // cache for each test keeps an id from carrying over into the next one.
    void SetUp() override {
        RepositoryTest::SetUp();
        store = std::make_shared<test::FakeSecureStore>();
        storage = std::make_shared<SecureStorageService>(store);
        cache = std::make_shared<InstallationDeviceIdCache>();
        preferences = std::make_shared<test::MemoryPreferencesStore>();
    }

    // Reads the fixture's pointers at the moment of the call, so a test can swap storage before
    // making a service. Passing false hands over a null database, a case the service has to
    // accept.
    std::unique_ptr<UnifiedDeviceService> make(bool withDatabase = true) {
        return std::make_unique<UnifiedDeviceService>(storage, cache, tasks, preferences, withDatabase ? &db() : nullptr);
    }

    // Puts lastSync into all three time columns, so one number such as 100 is enough to recognise
    // a row after it has moved.
    void syncMeta(const QString& device, const QString& user, const QString& workspace, qint64 lastSync,
                  const QString& status) {
        exec(QStringLiteral("INSERT INTO sync_meta (device_id, user_id, workspace_id, last_sync_at, last_full_sync_at, "
                            "last_sync_status, last_sync_run_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
             {device, user, workspace, lastSync, lastSync, status, lastSync});
    }

    // No device becomes an invalid QVariant, which is bound as SQL NULL: the unstamped state that
    // adoption looks for.
    void link(const QString& id, std::optional<QString> device) {
        exec(QStringLiteral("INSERT INTO links (id, title, created_by_device_id, created_at, updated_at) "
                            "VALUES (?, 'T', ?, 0, 0)"),
             {id, device ? QVariant(*device) : QVariant()});
    }

    std::shared_ptr<test::FakeSecureStore> store;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<InstallationDeviceIdCache> cache;
    std::shared_ptr<test::MemoryPreferencesStore> preferences;
};

TEST_F(UnifiedDeviceServiceTest, LegacyPreferenceMovesIntoSecureStorageWhenTheKeyIsEmpty) {
    preferences->values.insert(kLegacyKey, QStringLiteral("legacy-id"));
    test::LogLines log;
    auto service = make();
    EXPECT_EQ(await(service->deviceIdForHeaders()), QStringLiteral("legacy-id"));
    EXPECT_EQ(store->values.value("device_id"), QStringLiteral("legacy-id"));
    // The value is moved, not copied: once the secure store holds it, the preference is gone.
    EXPECT_FALSE(preferences->values.contains(kLegacyKey));
    EXPECT_TRUE(log.contains(QStringLiteral("[UnifiedDevice] Migrated legacy installation device id to SecureStorage")));
}

TEST_F(UnifiedDeviceServiceTest, StoredIdWinsAndTheLegacyPreferenceIsLeftAlone) {
    store->values.insert("device_id", QStringLiteral("secure-id"));
    preferences->values.insert(kLegacyKey, QStringLiteral("legacy-id"));
    EXPECT_EQ(await(make()->deviceIdForHeaders()), QStringLiteral("secure-id"));
    // With an id already in the store, the legacy value is neither merged nor deleted.
    EXPECT_EQ(preferences->values.value(kLegacyKey), QStringLiteral("legacy-id"));
}

TEST_F(UnifiedDeviceServiceTest, NewInstallationGetsAUuidV4OnceAndKeepsIt) {
    test::LogLines log;
    auto service = make();
    const QString id = await(service->deviceIdForHeaders());
    // QUuid::Random is how Qt names version 4, the randomly generated kind.
    EXPECT_EQ(QUuid::fromString(id).version(), QUuid::Random);
    EXPECT_EQ(store->values.value("device_id"), id);
    // The log shows the first eight characters and an ellipsis; the check after it makes sure that
    // the full id is not written anywhere in the log.
    EXPECT_TRUE(log.contains(QStringLiteral("[UnifiedDevice] Created local device id (offline or provision skipped): ") +
                             id.left(8) + QStringLiteral("…")));
    EXPECT_FALSE(log.contains(id));

    // Forgets the calls made while creating the id, so that the empty list below speaks for the
    // two later look-ups alone: both must be answered from the cache.
    store->calls.clear();
    EXPECT_EQ(await(service->deviceIdForHeaders()), id);
    // The second service of the run shares what the first one found.
    EXPECT_EQ(await(make(false)->deviceIdForHeaders()), id);
    EXPECT_TRUE(store->calls.isEmpty());
}

TEST_F(UnifiedDeviceServiceTest, APreferencesStoreThatCannotBeReadIsSkipped) {
    // The secure store is empty as well, so after the failed look at the preferences the service
    // has to go on and create an id.
    preferences->broken = true;
    const QString id = await(make()->deviceIdForHeaders());
    EXPECT_FALSE(id.isEmpty());
}

TEST_F(UnifiedDeviceServiceTest, AFailingSecureStoreIsRaisedAndCachesNothing) {
    store->failReads << "device_id";
    // A failed read must not pass for a missing id, or a newly made id would take the place of the
    // one that is stored.
    const auto e = expectThrows<SecureStorageException>([&] { await(make()->ensureInstallationReady()); });
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Failed to read key \"device_id\"")));
    EXPECT_TRUE(cache->deviceId.isEmpty());
    store->failReads.clear();
    // The same cache is used again with the fault lifted, which shows that the failure left
    // nothing behind that blocks a later attempt.
    EXPECT_FALSE(await(make()->deviceIdForHeaders()).isEmpty());
}

// A store that answers on a later turn of the event loop, as the OS key store does.
class SlowStore final : public SecureKeyValueStore {
public:
    // Wraps the fixture's own fake, so values and recorded calls can still be checked through the
    // fixture's store.
    explicit SlowStore(std::shared_ptr<test::FakeSecureStore> inner) : m_inner(std::move(inner)) {}
    // The key is taken by value because the coroutine suspends before using it; a reference could
    // outlive what it refers to.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await nextTurn();
        co_return co_await m_inner->read(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        co_await nextTurn();
        co_await m_inner->write(key, value);
    }
    QCoro::Task<> remove(QString key) override { co_await m_inner->remove(key); }

private:
    // Suspends the caller until the event loop has run, which gives other callers a chance to get
    // in between. The timer lives in the coroutine frame and is started before the await, since
    // QCoro does not wait on a timer that is inactive.
    static QCoro::Task<> nextTurn() {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    std::shared_ptr<test::FakeSecureStore> m_inner;
};

TEST_F(UnifiedDeviceServiceTest, CallersAtTheSameTimeShareOneNewId) {
    // Has to come before make(), which passes on whatever storage points to at that moment.
    storage = std::make_shared<SecureStorageService>(std::make_shared<SlowStore>(store));
    auto first = make();
    auto second = make(false);
    QString a;
    QString b;
    // The service and the output come in as parameters, which are kept in the coroutine frame, and
    // not as captures, which would belong to the lambda object.
    auto runA = [](UnifiedDeviceService* s, QString* out) -> QCoro::Task<> { *out = co_await s->deviceIdForHeaders(); };
    auto runB = runA;
    // A QCoro task starts running at once and goes on to its first suspension, here inside the
    // slow store. The second call therefore begins while the first is still waiting and no id is
    // cached yet.
    auto taskA = runA(first.get(), &a);
    auto taskB = runB(second.get(), &b);
    ASSERT_TRUE(test::pumpUntil([&] { return !a.isEmpty() && !b.isEmpty(); }));
    EXPECT_EQ(a, b);
    // Equal ids alone could also come from a late overwrite; a single write shows that only one id
    // was ever created.
    EXPECT_EQ(store->calls.count(QStringLiteral("write device_id")), 1);
}

// ---- adoption of the backend's id ------------------------------------------------------------------

TEST_F(UnifiedDeviceServiceTest, AdoptingMovesSyncCursorsAndStampsEntries) {
    store->values.insert("device_id", QStringLiteral("aaaaaaaa-local"));
    auto service = make();
    // Loads the local id into the cache, from which adoption learns whose rows to move.
    await(service->ensureInstallationReady());
    syncMeta("aaaaaaaa-local", "u1", "w1", 100, "full");
    syncMeta("aaaaaaaa-local", "u1", "w2", 200, "differential");
    // Has the same user and workspace as the first row, so the two collide when that one moves.
    // The new id must end up with two rows, not three, and its w1 row must read 100 and not 50.
    syncMeta("bbbbbbbb-server", "u1", "w1", 50, "none");
    // A control row: it shows that the move is limited to the old device id.
    syncMeta("other-device", "u1", "w1", 7, "full");
    link("l1", std::nullopt);
    link("l2", QStringLiteral("someone-else"));
    test::LogLines log;

    await(service->adoptServerDeviceId("bbbbbbbb-server"));

    EXPECT_EQ(cache->deviceId, QStringLiteral("bbbbbbbb-server"));
    EXPECT_EQ(await(service->getStoredDeviceId()), QStringLiteral("bbbbbbbb-server"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM sync_meta WHERE device_id = 'aaaaaaaa-local'").toInt(), 0);
    EXPECT_EQ(value("SELECT COUNT(*) FROM sync_meta WHERE device_id = 'bbbbbbbb-server'").toInt(), 2);
    // The moved row's times and status replace what the new id had for the same user and workspace.
    EXPECT_EQ(value("SELECT last_sync_at FROM sync_meta WHERE device_id = 'bbbbbbbb-server' AND workspace_id = 'w1'").toInt(), 100);
    EXPECT_EQ(value("SELECT last_sync_status FROM sync_meta WHERE device_id = 'bbbbbbbb-server' AND workspace_id = 'w1'").toString(),
              QStringLiteral("full"));
    EXPECT_EQ(value("SELECT last_sync_at FROM sync_meta WHERE device_id = 'other-device'").toInt(), 7);
    EXPECT_EQ(value("SELECT created_by_device_id FROM links WHERE id = 'l1'").toString(), QStringLiteral("bbbbbbbb-server"));
    EXPECT_EQ(value("SELECT created_by_device_id FROM links WHERE id = 'l2'").toString(), QStringLiteral("someone-else"));
    // The count is of rows taken from the old id, w1 and w2, even though one of them replaced a
    // row that was already there.
    EXPECT_TRUE(log.contains(QStringLiteral("[UnifiedDevice] Remapped 2 sync_meta row(s) aaaaaaaa… → bbbbbbbb…")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UnifiedDevice] Stamped 1 links with device ID")));
}

TEST_F(UnifiedDeviceServiceTest, AdoptingTheCachedIdWritesNothingButStampsUnstampedEntries) {
    store->values.insert("device_id", QStringLiteral("same-id"));
    auto service = make();
    await(service->ensureInstallationReady());
    syncMeta("same-id", "u1", "w1", 100, "full");
    link("l1", std::nullopt);
    // Drops the calls made by ensureInstallationReady, so that the check below covers the adoption
    // alone.
    store->calls.clear();
    await(service->adoptServerDeviceId("same-id"));
    EXPECT_TRUE(store->calls.isEmpty());
    EXPECT_EQ(value("SELECT COUNT(*) FROM sync_meta WHERE device_id = 'same-id'").toInt(), 1);
    // Stamping does not depend on the id having changed: an entry without a device gets the id
    // even when the backend confirms the one in use.
    EXPECT_EQ(value("SELECT created_by_device_id FROM links WHERE id = 'l1'").toString(), QStringLiteral("same-id"));
}

TEST_F(UnifiedDeviceServiceTest, AdoptingAnEmptyIdChangesNothing) {
    link("l1", std::nullopt);
    await(make()->adoptServerDeviceId(QString()));
    EXPECT_TRUE(store->calls.isEmpty());
    EXPECT_TRUE(value("SELECT created_by_device_id FROM links WHERE id = 'l1'").isNull());
    // Asking for the stored id reports that there is none and, unlike deviceIdForHeaders, does not
    // create one.
    EXPECT_FALSE(await(make()->getStoredDeviceId()));
}

TEST_F(UnifiedDeviceServiceTest, AdoptingWithAnEmptyCacheMovesNoCursors) {
    syncMeta("old", "u1", "w1", 100, "full");
    // Nothing has filled the cache, so there is no known previous id and the row of "old" is left
    // where it is, while the new id is still stored.
    await(make()->adoptServerDeviceId("new"));
    EXPECT_EQ(value("SELECT COUNT(*) FROM sync_meta WHERE device_id = 'old'").toInt(), 1);
    EXPECT_EQ(store->values.value("device_id"), QStringLiteral("new"));
}

TEST_F(UnifiedDeviceServiceTest, AFailedWriteOfTheAdoptedIdKeepsThePreviousOne) {
    store->values.insert("device_id", QStringLiteral("local"));
    auto service = make();
    await(service->ensureInstallationReady());
    store->failWrites << "device_id";
    EXPECT_THROW(await(service->adoptServerDeviceId("server")), SecureStorageException);
    // The cache must not run ahead of the store: after the failed write both still say "local".
    EXPECT_EQ(cache->deviceId, QStringLiteral("local"));
}

TEST_F(UnifiedDeviceServiceTest, WithoutADatabaseTheIdIsStillAdopted) {
    auto service = make(false);
    await(service->adoptServerDeviceId("server"));
    EXPECT_EQ(await(service->deviceIdForHeaders()), QStringLiteral("server"));
}

TEST_F(UnifiedDeviceServiceTest, DatabaseFailuresOfAdoptionAreLoggedNotRaised) {
    store->values.insert("device_id", QStringLiteral("local"));
    auto service = make();
    await(service->ensureInstallationReady());
    // Closed only after the id is cached, so that the two database steps of adoption are what
    // fails. Both log lines are expected, so a failure of the first step must not skip the second.
    db().close();
    test::LogLines log;
    await(service->adoptServerDeviceId("server"));
    EXPECT_EQ(cache->deviceId, QStringLiteral("server"));
    EXPECT_TRUE(log.contains(QStringLiteral("[UnifiedDevice] sync_meta device remap failed: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UnifiedDevice] Error stamping links with device ID: ")));
}

TEST_F(UnifiedDeviceServiceTest, ResolveSendsThePlatformTheIdAndTheNameAndAdoptsTheAnswer) {
    // ensureInstallationReady is not called here: resolveWithAccount itself has to find "local" in
    // the store before it can send it.
    store->values.insert("device_id", QStringLiteral("local"));
    QStringList sent;
    UnifiedDeviceService::Resolve resolve = [&sent](QString platform, QString existing,
                                                    QString name) -> QCoro::Task<DeviceResolveResponse> {
        sent = {platform, existing, name};
        co_return DeviceResolveResponse{QStringLiteral("server-id")};
    };
    auto service = make();
    EXPECT_EQ(await(service->resolveWithAccount(resolve)), QStringLiteral("server-id"));
    EXPECT_EQ(sent, (QStringList{"windows", "local", "Quorvelin Device"}));
    EXPECT_EQ(cache->deviceId, QStringLiteral("server-id"));

    UnifiedDeviceService::Resolve failing = [](QString, QString, QString) -> QCoro::Task<DeviceResolveResponse> {
        // There is no co_await or co_return in this lambda, so it is a plain function: it throws
        // when called, before there is a task to await.
        throw std::runtime_error("resolve failed");
    };
    EXPECT_THROW(await(service->resolveWithAccount(failing)), std::runtime_error);
    // The id adopted from the earlier, successful answer outlives the failed one.
    EXPECT_EQ(cache->deviceId, QStringLiteral("server-id"));
}

} // namespace
} // namespace qn
