// The sign-in transitions end to end: the real authentication repository over the hosted client
// (its fake service on 127.0.0.1), the real device service resolving against FakeBackend, and a
// real database file. The sync repository records what it is asked.

#include "state/account/auth_migration_observer.h"

#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "core/utils/task_scope.h"
#include "database/app_database.h"
#include "services/repositories/auth_repository_impl.h"
#include "services/device/unified_device_service.h"
#include "backend/hosted/hosted_backend_client.h"
#include "services/secure_storage/secure_storage_service.h"
#include "state/account/auth_actions.h"
#include "state/account/auth_state_notifier.h"
#include "state/account/prior_account_cache.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_media_remote_source.h"
#include "backend/remote/mobile_sync_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "backend/remote/mobile_workspace_remote_source.h"
#include "services/repositories/workspace_repository_impl.h"
#include "sync/sync_layer.h"
#include "sync/sync_repository_impl.h"

#include "sync/sync_fakes.h"
#include "state/state_test_support.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/fake_secure_store.h"
#include "support/fake_url_launcher.h"
#include "support/log_lines.h"
#include "support/memory_preferences_store.h"
#include "support/qt_print.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::awaitTask;
using test::FakeResponse;
using test::pumpUntil;

// Drives sign-ins, sign-outs and account switches through AuthMigrationObserver and checks what
// they leave in the database, the preferences, the log and the journal of sync calls. A session
// change in the hosted client reaches the observer through AuthStateNotifier; the observer queues
// a transition, and settle() runs the event loop until the queue is empty, so checks on the
// outcome come after it. When an account leaves, its pushed rows are deleted and its unpushed ones
// are parked under a "held:" workspace id until it returns. A session opened before
// startObserver() is a starting state, not a transition. Derived fixtures add the sign-out and
// deletion actions, then the real sync layer.
const QString A = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a");
const QString B = QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b");
const QString C = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");
const QString G = kGuestUserId;
// The preference naming the account whose data the local cache holds. A sign-in writes it and a
// sign-out removes it; a leftover value that differs from the incoming user triggers a purge.
const QString kLastSynced = QString::fromLatin1(AuthMigrationObserver::kLastSyncedUserIdKey);
// In seconds, and earlier than kSynced: a link updated at kOld and synced at kSynced counts as
// pushed, while one updated at kSynced + 60 has a change the server has not seen.
constexpr qint64 kOld = 1767225600;   // 2026-01-01
constexpr qint64 kSynced = 1772366400; // 2026-03-01, when the accounts last synced

// Owns the whole stack for one test. SetUp leaves the observer unstarted, so that a test can seed
// rows and choose the session first.
class SignInTransitionsTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The database file lies in the same temporary folder that mediaFile() uses as the
        // documents folder, so stored media paths resolve against it.
        database = std::make_shared<AppDatabase>(tempPath(), clock);
        ASSERT_TRUE(hostedServer.listen());
        hosted = std::make_shared<HostedBackendClient>(HostedBackendConfig{hostedServer.baseUrl().toString(), "anon-key"},
                                                       std::make_shared<InMemorySessionStorage>(), network, clock, tasks);
        AuthRepositoryDeps authDeps;
        authDeps.hosted = hosted;
        authDeps.storage = storage;
        authDeps.launcher = std::make_shared<test::FakeUrlLauncher>();
        authDeps.authCallbackUrl = QStringLiteral("quorvelin-dev://login-callback");
        authDeps.clock = clock;
        auth = std::make_shared<AuthRepositoryImpl>(std::move(authDeps));

        ASSERT_TRUE(backend.listen());
        // Ties a bearer token to a user and a personal workspace. Tests must sign in with the
        // matching pair, for instance A with "token-a"; C has no entry because it never signs in.
        backend.addUser(A, QStringLiteral("token-a"), QStringLiteral("ws-a"));
        backend.addUser(B, QStringLiteral("token-b"), QStringLiteral("ws-b"));
        // Shares the secure storage with the repository, which lets a test compare the device id
        // sent to the server with the one stored in secureStore.
        device = std::make_shared<UnifiedDeviceService>(storage, std::make_shared<InstallationDeviceIdCache>(), tasks,
                                                        preferences, database.get());
        MobileApiClientDeps apiDeps;
        std::weak_ptr<HostedBackendClient> weakHosted = hosted;
        // The token is looked up anew at each call, so a request made after a sign-out or a switch
        // carries what the session holds at that moment. The weak pointer keeps this callback from
        // extending the hosted client's life.
        apiDeps.accessToken = [weakHosted]() -> QCoro::Task<std::optional<QString>> {
            auto client = weakHosted.lock();
            std::optional<QString> token;
            if (client && client->currentSession()) {
                token = client->currentSession()->accessToken;
            }
            co_return token;
        };
        std::weak_ptr<UnifiedDeviceService> weakDevice = device;
        apiDeps.deviceId = [weakDevice]() -> QCoro::Task<QString> { co_return co_await weakDevice.lock()->deviceIdForHeaders(); };
        apiDeps.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
        apiDeps.developerLog = [](const QString&, int) {};
        apiDeps.diagnosticLog = [](const ApiDiagnosticEntry&) {};
        api = std::make_shared<MobileApiClient>(backend.baseUrl().toString(), network, clock, std::move(apiDeps));

        // The recording repository gets its row changes from this hook, so a test can see whose
        // rows the guest's became. C's links are counted before the update, which shows what a
        // preceding purge had left.
        sync->onMigrate = [this](QString userId) -> QCoro::Task<> {
            // As the guest migration does: the guest's rows become the user's.
            migrateSawCRows = count("SELECT COUNT(*) FROM links WHERE user_id = ?", {C});
            auto job = [userId](db::DbConnection& c) {
                c.executeUpdate(QStringLiteral("UPDATE links SET user_id = ? WHERE user_id = ?"), {userId, kGuestUserId},
                                {QStringLiteral("links")});
            };
            co_await database->run(std::move(job));
        };
        authState = std::make_unique<AuthStateNotifier>(auth);
    }

    // The observer goes first because it starts work on the task scope. The scope then drains, and
    // only after that does the database close, so that no running task meets a closed database.
    void TearDown() override {
        observer.reset();
        tasks->shutdown(std::chrono::seconds(5));
        database->close();
    }

    // Call it after the starting session is in place: the user signed in at this point is the one
    // later changes are compared with.
    void startObserver() {
        AuthMigrationObserverDeps deps;
        deps.authState = authState.get();
        deps.preferences = preferences;
        deps.database = database;
        deps.device = device;
        deps.api = api;
        // Read once, here, so a fixture that brings the real repository has to set it before the
        // observer is built.
        deps.sync = syncRepository ? syncRepository : sync;
        // Writes to the same journal as the migration and the full sync, so a single list shows
        // the order of all three steps.
        deps.completePendingAccountLink = [this]() -> QCoro::Task<> {
            sync->journal->append(QStringLiteral("completeLink"));
            co_return;
        };
        deps.tasks = tasks;
        deps.accountLeft = [this]() { ++accountsLeft; };
        observer = std::make_unique<AuthMigrationObserver>(std::move(deps));
    }

    // Queues the service's answer first, since the sign-in request takes it from there. The user
    // id comes from this answer, not from the id token. It has no last_sign_in_at, so a deletion
    // after this sign-in is refused for want of a recent one.
    void signIn(const QString& userId, const QString& token) {
        hostedServer.enqueue("POST", "/auth/v1/token",
                             FakeResponse::json(200, Json{{"access_token", token.toStdString()},
                                                          {"refresh_token", "refresh"},
                                                          {"expires_in", 3600},
                                                          {"user", {{"id", userId.toStdString()}}}}));
        awaitTask(hosted->signInWithIdToken(QStringLiteral("google"), QStringLiteral("id-token")));
    }
    // The service has no session to end (404): the client drops its own.
    void signOut() { awaitTask(hosted->signOut()); }
    // Pumps the event loop until the queue, including the running transition, is empty. On a
    // time-out the fatal assertion leaves only this helper; the calling test carries on.
    void settle() { ASSERT_TRUE(pumpUntil([this] { return observer->pendingTransitions() == 0; }, 20000)); }

    // Runs the statement as a database job and blocks until it is done, so a test can go on to its
    // next line with the change in place. The job captures copies of the text and arguments.
    void exec(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) { c.execute(sql, args); };
        awaitTask(database->run(std::move(job)));
    }
    // Gives the first value of the result as a number; a NULL would read as 0.
    int count(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) { return c.selectValue(sql, args).toInt(); };
        return awaitTask(database->run(std::move(job)));
    }
    QString text(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) { return c.selectValue(sql, args).toString(); };
        return awaitTask(database->run(std::move(job)));
    }
    // Sorted after reading, so the expected lists do not depend on row order. Duplicates stay: two
    // rows in one workspace give its id twice.
    QStringList ids(const QString& sql, db::SqlArgs args = {}) {
        auto job = [sql, args](db::DbConnection& c) {
            QStringList out;
            for (const SqlRow& row : c.select(sql, args)) {
                out << row.at(0).toString();
            }
            out.sort();
            return out;
        };
        return awaitTask(database->run(std::move(job)));
    }

    // ---- seeding ----
    // A file under the documents folder attached to the link; answers its stored path.
    QString mediaFile(const QString& linkId) {
        // The database gets this relative path, while the file is written below the temporary
        // folder. The link must exist already, or the UPDATE would match no row and the file would
        // belong to nothing.
        const QString stored = QStringLiteral("media/") + linkId + QStringLiteral(".jpg");
        QDir().mkpath(tempFile(QStringLiteral("media")));
        QFile file(tempFile(stored));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        exec("UPDATE links SET local_media_path = ? WHERE id = ?", {stored, linkId});
        return stored;
    }
    // The id doubles as the name. An empty owner is possible and stands for a team whose owner is
    // not known.
    void workspace(const QString& id, const QString& kind, const QString& owner) {
        exec("INSERT INTO workspaces (id, kind, name, owner_id, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0)",
             {id, kind, id, owner});
    }
    void member(const QString& workspaceId, const QString& userId) {
        exec("INSERT INTO team_members (workspace_id, user_id, role, joined_at) VALUES (?, ?, 'member', 0)",
             {workspaceId, userId});
    }
    // syncedAt < 0: never pushed.
    void link(const QString& id, const QString& userId, const QVariant& workspaceId, qint64 updatedAt, qint64 syncedAt,
              const QVariant& categoryId = QVariant()) {
        // The id doubles as the title. A negative syncedAt is stored as NULL, the mark of a link
        // that was never pushed.
        exec("INSERT INTO links (id, user_id, workspace_id, title, category_id, created_at, updated_at, synced_at) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
             {id, userId, workspaceId, id, categoryId, kOld, updatedAt, syncedAt < 0 ? QVariant() : QVariant(syncedAt)});
        // A URL row and a locale text hang off the link, so a test can see whether a purge takes
        // the dependent rows along with it.
        exec("INSERT INTO extracted_urls (id, link_id, url, created_at) VALUES (?, ?, 'https://x.example', 0)",
             {id + QStringLiteral("-url"), id});
        exec("INSERT INTO link_locale_texts (link_id, locale, body_hash) VALUES (?, 'de', 'h')", {id});
    }
    // Unlike link(), it takes no sync time. The given links are attached through link_tags, and
    // the callers insert those links beforehand.
    void tag(const QString& id, const QString& userId, const QVariant& workspaceId, qint64 updatedAt,
             const QStringList& links) {
        exec("INSERT INTO tags (id, user_id, workspace_id, name, created_at, updated_at) VALUES (?, ?, ?, ?, 0, ?)",
             {id, userId, workspaceId, id, updatedAt});
        for (const QString& l : links) {
            exec("INSERT INTO link_tags (link_id, tag_id) VALUES (?, ?)", {l, id});
        }
    }
    void category(const QString& id, const QString& userId) {
        exec("INSERT INTO categories (id, user_id, name, created_at) VALUES (?, ?, ?, 0)", {id, userId, id});
    }
    // The part of an account that is fully pushed: one link older than its sync time, with its
    // tag, an unused category, a device and the sync position. None of it needs keeping when the
    // account leaves.
    void accountRows(const QString& userId, const QString& prefix) {
        const QString ws = QStringLiteral("ws-") + prefix;
        workspace(ws, "personal", userId);
        link(prefix + "-synced", userId, ws, kOld, kSynced);
        tag(prefix + "-tag-synced", userId, ws, kOld, {prefix + "-synced"});
        category(prefix + "-cat", userId);
        exec("INSERT INTO devices (id, user_id, created_at, updated_at) VALUES (?, ?, 0, 0)", {prefix + "-dev", userId});
        exec("INSERT INTO sync_meta (device_id, user_id, workspace_id, last_sync_at) VALUES ('d', ?, ?, ?)",
             {userId, ws, kSynced});
    }
    // A's cache: synced rows, rows with unpushed changes, its teams and memberships; beside it the
    // guest's rows and another account's.
    void seedAccountA() {
        accountRows(A, "a");
        // Three ties between a team and A: owned by A, known without an owner or members, and
        // owned by someone else with A as a member. All three must go with the account.
        workspace("t-owned", "team", A);
        member("t-owned", A);
        member("t-owned", QStringLiteral("someone"));
        workspace("t-unknown-owner", "team", "");
        workspace("t-joined", "team", QStringLiteral("someone"));
        member("t-joined", A);
        // Used only by the unpushed link a-new, so it must outlive the purge with that link; the
        // unused "a-cat" must not.
        category("a-cat-used", A);
        // Four reasons to hold a link back: never pushed, edited 60 seconds after its last sync,
        // never pushed in a team, and never pushed without any workspace. With a-synced, A has
        // five links.
        link("a-new", A, "ws-a", kOld, -1, "a-cat-used");
        link("a-edited", A, "ws-a", kSynced + 60, kSynced);
        link("a-team-new", A, "t-joined", kOld, -1);
        link("a-legacy-new", A, QVariant(), kOld, -1);
        // Old by its own date, but it hangs on an unpushed link and has to stay with it.
        tag("a-tag-on-new", A, "ws-a", kOld, {"a-new"});
        // The opposite case: no link uses it, and only its date, later than the account's last
        // sync, keeps it.
        tag("a-tag-changed", A, "ws-a", kSynced + 60, {});
        tag("a-tag-team", A, "t-joined", kOld, {"a-team-new"});

        // The guest's workspace id equals the guest's user id, and the guest's tag has no
        // workspace at all. A purge of A must tell these apart from A's own rows by their user.
        link("g-1", G, G, kOld, -1);
        tag("g-tag", G, QVariant(), kOld, {"g-1"});
        category("g-cat", G);
        link("b-1", B, "ws-b", kOld, kSynced);
    }

    // Stands at 09:00 UTC on the day after kSynced. It is declared ahead of the backend because
    // default member initialisers run in declaration order and the backend takes the clock.
    std::shared_ptr<test::FakeClock> clock =
        std::make_shared<test::FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<AppDatabase> database;
    test::FakeHttpServer hostedServer;
    std::shared_ptr<HostedBackendClient> hosted;
    std::shared_ptr<test::FakeSecureStore> secureStore = std::make_shared<test::FakeSecureStore>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(secureStore);
    std::shared_ptr<test::MemoryPreferencesStore> preferences = std::make_shared<test::MemoryPreferencesStore>();
    std::shared_ptr<AuthRepositoryImpl> auth;
    test::FakeBackend backend{clock};
    std::shared_ptr<UnifiedDeviceService> device;
    std::shared_ptr<MobileApiClient> api;
    std::shared_ptr<test::RecordingSyncRepository> sync = std::make_shared<test::RecordingSyncRepository>();
    // The real sync repository where a test builds one; else the recording one.
    std::shared_ptr<SyncRepository> syncRepository;
    std::unique_ptr<AuthStateNotifier> authState;
    std::unique_ptr<AuthMigrationObserver> observer;
    // How often the observer said an account left (its re-run requests are let go then).
    int accountsLeft = 0;
    test::LogLines log;
    // -1 means the migration never ran, which differs from a migration that found no rows.
    int migrateSawCRows = -1;
};

TEST_F(SignInTransitionsTest, SignOutDeletesTheAccountsPushedRowsAndParksTheUnpushedOnes) {
    seedAccountA();
    const QString goneFile = mediaFile("a-synced");
    const QString keptFile = mediaFile("a-new");
    signIn(A, "token-a");
    // Written by hand because the session precedes the observer. Without it, the later check that
    // the key is gone could pass for a key that was never there.
    preferences->values[kLastSynced] = A;
    startObserver();
    settle();
    // Empties the log once the observer has settled on its starting state, so the lines checked
    // below stem from the sign-out.
    log.clear();

    signOut();
    settle();

    EXPECT_EQ(accountsLeft, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Auth transition detected: ") + A +
                             QStringLiteral(" -> signed out. Clearing last-account local cache.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cleared local cache for prior user aaaaaaaa\u2026")));
    EXPECT_FALSE(preferences->values.contains(kLastSynced));

    // Pushed rows and everything hanging off them are gone; unpushed ones stay, with what they use.
    EXPECT_EQ(ids("SELECT id FROM links WHERE user_id = ?", {A}),
              (QStringList{"a-edited", "a-legacy-new", "a-new", "a-team-new"}));
    EXPECT_EQ(ids("SELECT link_id FROM extracted_urls WHERE link_id LIKE 'a-%'"),
              (QStringList{"a-edited", "a-legacy-new", "a-new", "a-team-new"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM link_locale_texts WHERE link_id = 'a-synced'"), 0);
    EXPECT_EQ(ids("SELECT id FROM tags WHERE user_id = ?", {A}),
              (QStringList{"a-tag-changed", "a-tag-on-new", "a-tag-team"}));
    // Only two pairs survive: a-tag-on-new on a-new and a-tag-team on a-team-new. The pair of
    // a-synced went with its link, and a-tag-changed was attached to none.
    EXPECT_EQ(ids("SELECT link_id FROM link_tags WHERE tag_id LIKE 'a-%'"), (QStringList{"a-new", "a-team-new"}));
    EXPECT_EQ(ids("SELECT id FROM categories WHERE user_id = ?", {A}), QStringList{"a-cat-used"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE user_id = ?", {A}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_meta WHERE user_id = ?", {A}), 0);
    // A's workspaces (owned, joined, or of an owner only A's team list could have left) and their members.
    EXPECT_EQ(ids("SELECT id FROM workspaces"), QStringList{G});
    EXPECT_EQ(count("SELECT COUNT(*) FROM team_members"), 0);

    // What stays is out of every workspace: no list, count or sync pass of another user meets it.
    EXPECT_EQ(ids("SELECT workspace_id FROM links WHERE user_id = ?", {A}),
              (QStringList{"held:" + A + ":", "held:" + A + ":t-joined", "held:" + A + ":ws-a",
                           "held:" + A + ":ws-a"}));
    // A parked id is "held:", the user id, a colon and the former workspace. For a-team-new it
    // ends in "t-joined"; for a link that had none it ends at the colon, which still lets NULL be
    // restored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE workspace_id IN ('ws-a', 't-joined') OR workspace_id IS NULL"), 0);
    // The guest's own tag has a NULL workspace and is left that way, hence the exception for that
    // user.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE workspace_id IS NULL AND user_id <> ?", {G}), 0);
    // The four links are a-new, a-edited, a-team-new and a-legacy-new; the three tags are
    // a-tag-on-new, a-tag-changed and a-tag-team.
    EXPECT_TRUE(log.contains(QStringLiteral("Kept 4 entries and 3 tags of prior user aaaaaaaa\u2026")));

    // The guest's rows and another account's are untouched.
    EXPECT_EQ(ids("SELECT id FROM links WHERE user_id <> ?", {A}), (QStringList{"b-1", "g-1"}));
    // The removed entries' files go; a kept entry keeps its own.
    EXPECT_FALSE(QFileInfo::exists(tempFile(goneFile)));
    EXPECT_TRUE(QFileInfo::exists(tempFile(keptFile)));
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE user_id = ?", {G}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM link_tags WHERE link_id = 'g-1'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE user_id = ?", {G}), 1);
    // A sign-out seen by the observer alone asks for no migration and no sync.
    EXPECT_TRUE(sync->journal->isEmpty());
}

TEST_F(SignInTransitionsTest, ParkedRowsReturnToTheirWorkspacesBeforeTheAccountsFirstSync) {
    seedAccountA();
    signIn(A, "token-a");
    startObserver();
    signOut();
    settle();
    ASSERT_EQ(count("SELECT COUNT(*) FROM links WHERE workspace_id LIKE 'held:%'"), 4);

    int parkedAtMigration = -1;
    // Replaces the hook from SetUp, so no rows change owner here. It samples the parked links at
    // the moment the migration is called; 0 at that point shows they were returned beforehand.
    sync->onMigrate = [&](QString) -> QCoro::Task<> {
        parkedAtMigration = count("SELECT COUNT(*) FROM links WHERE workspace_id LIKE 'held:%'");
        co_return;
    };
    signIn(A, "token-a");
    settle();

    EXPECT_EQ(parkedAtMigration, 0);
    EXPECT_EQ(text("SELECT workspace_id FROM links WHERE id = 'a-new'"), QStringLiteral("ws-a"));
    EXPECT_EQ(text("SELECT workspace_id FROM links WHERE id = 'a-team-new'"), QStringLiteral("t-joined"));
    // The parked id with nothing after the last colon turns back into NULL and not into an empty
    // string.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE id = 'a-legacy-new' AND workspace_id IS NULL"), 1);
    EXPECT_EQ(text("SELECT workspace_id FROM tags WHERE id = 'a-tag-team'"), QStringLiteral("t-joined"));
    // Still unpushed, so the full sync pushes them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE id = 'a-new' AND synced_at IS NULL"), 1);
    // After a sign-out the same user comes in as from a guest, so the migration step runs again
    // ahead of the sync.
    EXPECT_EQ(*sync->journal, (QStringList{"migrate " + A, "fullSync", "completeLink"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Returned 4 held entries of user aaaaaaaa\u2026 to their workspaces.")));
}

TEST_F(SignInTransitionsTest, GuestSignInResolvesTheDeviceMovesTheGuestsRowsThenSyncs) {
    link("g-1", G, G, kOld, -1);
    startObserver();
    ASSERT_FALSE(authState->isAuthenticated());

    signIn(B, "token-b");
    settle();

    EXPECT_TRUE(log.contains(QStringLiteral("Auth transition detected: Guest/null -> ") + B +
                             QStringLiteral(". Resolving device, migrating data, and triggering full sync.")));
    // No last-synced user was stored, so there is no former account to purge and the guest's links
    // go straight to the migration.
    EXPECT_FALSE(log.contains(QStringLiteral("purging stale device cache")));
    EXPECT_EQ(preferences->values.value(kLastSynced), B);
    EXPECT_EQ(backend.http().requestsTo(QStringLiteral("/api/v1/devices/resolve")).size(), 1);
    const Json resolve = backend.http().requestsTo(QStringLiteral("/api/v1/devices/resolve")).front().json();
    EXPECT_EQ(resolve["platform"], "windows");
    // The server is told the id already held in secure storage, which lets it recognise this
    // installation.
    EXPECT_EQ(resolve["existing_device_id"], secureStore->values.value("device_id").toStdString());
    EXPECT_EQ(*sync->journal, (QStringList{"migrate " + B, "fullSync", "completeLink"}));
    EXPECT_EQ(text("SELECT user_id FROM links WHERE id = 'g-1'"), B);
}

TEST_F(SignInTransitionsTest, AnAccountLeftBehindByACrashIsPurgedBeforeTheGuestMigration) {
    accountRows(C, "c");
    link("c-new", C, "ws-c", kOld, -1);
    // The only trace of C: no session of C existed, so the purge can be decided from this stored
    // id alone. C has one pushed link and one unpushed, and the migration must find only the
    // latter.
    preferences->values[kLastSynced] = C;
    startObserver();

    signIn(B, "token-b");
    settle();

    EXPECT_TRUE(log.contains(QStringLiteral("Persisted last-synced user (cccccccc\u2026) differs from incoming sign-in "
                                            "(bbbbbbbb\u2026) \u2014 purging stale device cache before sync.")));
    // Only C's unpushed entry was left when the migration ran.
    EXPECT_EQ(migrateSawCRows, 1);
    EXPECT_EQ(ids("SELECT id FROM links WHERE user_id = ?", {C}), QStringList{"c-new"});
    EXPECT_EQ(preferences->values.value(kLastSynced), B);
}

TEST_F(SignInTransitionsTest, AFailedDeviceResolveStillMigratesButRunsNoSyncAndLeavesTheLinkPending) {
    backend.failAlways(QStringLiteral("POST /api/v1/devices/resolve"),
                       test::FakeFault::withStatus(403, "forbidden", "Device not allowed"));
    startObserver();

    signIn(B, "token-b");
    settle();

    // The migration works on local rows and does not need the device. The full sync and the
    // account link do, so neither appears in the journal.
    EXPECT_EQ(*sync->journal, QStringList{"migrate " + B});
    EXPECT_TRUE(log.contains(QStringLiteral("Device resolve failed during post-auth sequence: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Skipping post-auth full sync \u2014 device resolve failed (avoids "
                                            "sync_meta / header device split).")));
}

TEST_F(SignInTransitionsTest, StepFailuresAreLoggedAndTheSequenceGoesOn) {
    // Two separate steps fail in one run, which shows that neither error cuts the sequence short.
    sync->migrateError = std::make_exception_ptr(DatabaseException(QStringLiteral("Failed to migrate guest data")));
    sync->fullSyncError = std::make_exception_ptr(NetworkException(QStringLiteral("offline")));
    startObserver();

    signIn(B, "token-b");
    settle();

    // The journal records a call even when it then fails, so all three steps are listed in their
    // usual order.
    EXPECT_EQ(*sync->journal, (QStringList{"migrate " + B, "fullSync", "completeLink"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Guest data migration failed: DatabaseException: Failed to migrate guest data")));
    EXPECT_TRUE(log.contains(QStringLiteral("Full sync failed during post-auth sequence: NetworkException: offline")));
}

TEST_F(SignInTransitionsTest, ARestoredSessionAndATokenRefreshRunNothing) {
    seedAccountA();
    signIn(A, "token-a");
    log.clear();
    // Started with A already signed in, as after a restart with a stored session; that alone must
    // not count as a sign-in.
    startObserver();
    settle();

    // The refresh answers with the same user id. The session changes but the user does not, and
    // only a change of user is a transition.
    hostedServer.enqueue("POST", "/auth/v1/token",
                         FakeResponse::json(200, Json{{"access_token", "token-a"},
                                                      {"refresh_token", "refresh-2"},
                                                      {"expires_in", 3600},
                                                      {"user", {{"id", A.toStdString()}}}}));
    awaitTask(hosted->refreshSession());
    settle();

    EXPECT_FALSE(log.contains(QStringLiteral("Auth transition detected")));
    EXPECT_EQ(accountsLeft, 0);
    EXPECT_TRUE(sync->journal->isEmpty());
    // All five of A's links are still there, the pushed one included.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE user_id = ?", {A}), 5);
    EXPECT_TRUE(backend.http().requestsTo(QStringLiteral("/api/v1/devices/resolve")).isEmpty());
}

TEST_F(SignInTransitionsTest, SwitchingAccountsClearsTheFormerOneWithoutTouchingTheGuest) {
    seedAccountA();
    signIn(A, "token-a");
    preferences->values[kLastSynced] = A;
    startObserver();

    // B signs in with no sign-out between, so the observer sees one direct change from A to B.
    signIn(B, "token-b");
    settle();

    EXPECT_TRUE(log.contains(QStringLiteral("Auth transition detected: user changed (") + A + QStringLiteral(" -> ") + B +
                             QStringLiteral("). Clearing prior-account cache, then resolving device and full sync.")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE id = 'a-synced'"), 0);
    EXPECT_EQ(preferences->values.value(kLastSynced), B);
    EXPECT_EQ(accountsLeft, 1);
    // No "migrate" entry: the guest was not the one in use before B, so its rows stay the guest's,
    // as the last check confirms.
    EXPECT_EQ(*sync->journal, (QStringList{"fullSync", "completeLink"}));
    EXPECT_EQ(text("SELECT user_id FROM links WHERE id = 'g-1'"), G);
}

TEST_F(SignInTransitionsTest, TransitionsRunOneAtATimeAndStopActingForAnAccountThatLeft) {
    link("g-1", G, G, kOld, -1);
    // Leaves the resolve request hanging at the backend until releaseHeld(), which stops the
    // sign-in sequence at a known point.
    backend.failNext(QStringLiteral("POST /api/v1/devices/resolve"), test::FakeFault::timeout());
    startObserver();

    signIn(B, "token-b");
    // Waits for the request to arrive; signing out any sooner could come before the sequence has
    // reached the device step.
    ASSERT_TRUE(pumpUntil([this] { return backend.heldCount() == 1; }));
    signOut();
    // The sign-out waits behind the running sign-in sequence.
    EXPECT_EQ(observer->pendingTransitions(), 2);
    // B is noted before the device resolve ends, so a crash in the middle of the sequence would
    // still leave a record of whose data is stored.
    EXPECT_EQ(preferences->values.value(kLastSynced), B);

    backend.releaseHeld();
    settle();

    // Once released, the sequence finds that B has left and takes no further step: the guest's
    // link is not moved and nothing is synced. The queued sign-out then removes the key.
    EXPECT_TRUE(sync->journal->isEmpty());
    EXPECT_EQ(text("SELECT user_id FROM links WHERE id = 'g-1'"), G);
    EXPECT_FALSE(preferences->values.contains(kLastSynced));
}

TEST_F(SignInTransitionsTest, AFailedPurgeKeepsEveryRow) {
    seedAccountA();
    signIn(A, "token-a");
    startObserver();
    // Makes the purge fail at the devices table. RAISE(ABORT) refuses the delete with an error,
    // and the checks below then show that the purge's other changes were undone too.
    exec("CREATE TEMP TRIGGER no_device_delete BEFORE DELETE ON devices BEGIN SELECT RAISE(ABORT, 'locked'); END");
    const int linksBefore = count("SELECT COUNT(*) FROM links");

    signOut();
    settle();

    EXPECT_TRUE(log.contains(QStringLiteral("Prior-account cache clear failed: ")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM links"), linksBefore);
    // Parking belongs to the same unit as the deletes: after the failure no link is left parked
    // while its workspace lives on.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE workspace_id LIKE 'held:%'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM workspaces WHERE id = 'ws-a'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM extracted_urls WHERE link_id = 'a-synced'"), 1);
}

// ---- through the account actions ----------------------------------------------------------------

class SignOutActionsTest : public SignInTransitionsTest {
protected:
    // Call it after startObserver(), because the observer is handed over as a plain pointer and
    // would be null before that. An empty push function is allowed, as the deletion tests show.
    void makeActions(std::function<QCoro::Task<>()> push) {
        AuthActionsDeps deps;
        deps.auth = auth;
        deps.authState = authState.get();
        deps.pushPendingChanges = std::move(push);
        deps.observer = observer.get();
        actions = std::make_unique<AuthActions>(std::move(deps));
    }
    std::unique_ptr<AuthActions> actions;
};

TEST_F(SignOutActionsTest, SigningOutPushesOnceFirstSoOnlyWhatStillFailedIsKept) {
    seedAccountA();
    signIn(A, "token-a");
    startObserver();
    QStringList order;
    makeActions([&]() -> QCoro::Task<> {
        // Notes the state at the time of the push. The server needs the account's token to accept
        // changes, so the push has to come while the session still stands.
        order << QStringLiteral("push while ") + (authState->isAuthenticated() ? "signed in" : "signed out");
        // The push reaches the server for all but the team entry.
        exec("UPDATE links SET synced_at = updated_at WHERE user_id = ? AND id <> 'a-team-new'", {A});
        co_return;
    });

    awaitTask(actions->signOut());
    settle();

    EXPECT_EQ(order, QStringList{"push while signed in"});
    // The push set synced_at equal to updated_at, and equal times count as pushed. Of the four
    // unpushed links only a-team-new is therefore kept.
    EXPECT_EQ(ids("SELECT id FROM links WHERE user_id = ?", {A}), QStringList{"a-team-new"});
}

TEST_F(SignOutActionsTest, AFailedPushDoesNotStopTheSignOut) {
    seedAccountA();
    signIn(A, "token-a");
    startObserver();
    // Fails as being offline would. The error is logged and the sign-out goes on.
    makeActions([]() -> QCoro::Task<> { throw NetworkException(QStringLiteral("offline")); });

    awaitTask(actions->signOut());
    settle();

    EXPECT_FALSE(authState->isAuthenticated());
    EXPECT_TRUE(log.contains(QStringLiteral("Pushing local changes before sign-out failed: NetworkException: offline")));
    // The failed push costs no data: the four unpushed links are held locally instead.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE user_id = ?", {A}), 4);
}

TEST_F(SignOutActionsTest, ADeletedAccountKeepsNothing) {
    seedAccountA();
    // Queued here and not through signIn(), because the deletion wants a recent sign-in: 08:59 is
    // one minute before the test clock's time.
    hostedServer.enqueue("POST", "/auth/v1/token",
                         FakeResponse::json(200, Json{{"access_token", "token-a"},
                                                      {"refresh_token", "refresh"},
                                                      {"expires_in", 3600},
                                                      {"user",
                                                       {{"id", A.toStdString()},
                                                        {"last_sign_in_at", "2026-03-02T08:59:00Z"}}}}));
    awaitTask(hosted->signInWithIdToken(QStringLiteral("google"), QStringLiteral("id-token")));
    startObserver();
    makeActions({});
    hostedServer.enqueue("POST", "/functions/v1/delete-account", FakeResponse::json(200, Json{{"ok", true}}));

    awaitTask(actions->deleteAccount());
    settle();

    // Unlike a sign-out, a deletion drops the unpushed links too, since no later sign-in of this
    // account could claim them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE user_id = ?", {A}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE user_id = ?", {A}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM categories WHERE user_id = ?", {A}), 0);
    // Only A's rows go; the guest's link and the other account's stay.
    EXPECT_EQ(ids("SELECT id FROM links"), (QStringList{"b-1", "g-1"}));
}

TEST_F(SignOutActionsTest, AFailedDeletionLeavesTheNextSignOutKeepingUnpushedRows) {
    seedAccountA();
    signIn(A, "token-a");
    startObserver();
    makeActions({});

    // No recent sign-in: the deletion is refused before anything changes.
    EXPECT_THROW(awaitTask(actions->deleteAccount()), ValidationException);
    awaitTask(actions->signOut());
    settle();

    // The refused deletion must leave no "keep nothing" mark behind. If it did, this ordinary
    // sign-out would delete the four unpushed links instead of parking them.
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE user_id = ?", {A}), 4);
}

// ---- over the real sync layer -------------------------------------------------------------------

class SignInWithSyncTest : public SignOutActionsTest {
protected:
    // The base comes first because the remote sources and the sync layer are built from its API
    // client, authentication, device service and database.
    void SetUp() override {
        SignOutActionsTest::SetUp();
        workspaces = std::make_shared<WorkspaceRepositoryImpl>(
            database->workspacesDao(), database->teamMembersDao(),
            std::make_shared<MobileWorkspaceRemoteSourceImpl>(api, clock, tasks), auth, clock, tasks);
        SyncLayerDeps d;
        d.database = database.get();
        d.clock = clock;
        d.tasks = tasks;
        d.apiClient = api;
        d.linkRemote = std::make_shared<MobileLinkRemoteSourceImpl>(api);
        d.tagRemote = std::make_shared<MobileTagRemoteSource>(api);
        d.categoryRemote = std::make_shared<MobileCategoryRemoteSourceImpl>(api);
        d.linkUserStateRemote = std::make_shared<MobileLinkUserStateRemoteSourceImpl>(api);
        d.deviceRemote = std::make_shared<MobileDeviceRemoteSourceImpl>(api);
        d.mediaRemote = std::make_shared<MobileMediaRemoteSource>(api, network, clock);
        d.syncRemote = std::make_shared<MobileSyncRemoteSourceImpl>(api);
        d.auth = auth;
        d.workspaces = workspaces;
        d.secureStorage = storage;
        d.device = device;
        d.isOnline = [] { return true; };
        // The same folder that mediaFile() writes to, copied into the callback so that it does not
        // depend on the fixture.
        const QString folder = tempPath();
        d.documentsFolder = [folder]() -> QCoro::Task<QString> { co_return folder; };
        d.catalogueLocale = [] { return QStringLiteral("en"); };
        d.titleLock = std::make_shared<test::SetTitleLock>();
        d.mergeGuard = std::make_shared<test::MapMergeGuard>();
        d.diagnostics = [](const QString&, const QString&, const QString&, const QString&) {};
        layer = std::make_unique<SyncLayer>(std::move(d));
        // From here on startObserver() picks the real repository, and the recording one is left
        // idle.
        syncRepository = layer->repository();
    }
    // The layer holds a plain pointer to the database, so it is released after the tasks have
    // drained and before the base closes the database. The base then repeats the first two steps.
    void TearDown() override {
        observer.reset();
        tasks->shutdown(std::chrono::seconds(10));
        layer.reset();
        SignOutActionsTest::TearDown();
    }
    std::shared_ptr<WorkspaceRepositoryImpl> workspaces;
    std::unique_ptr<SyncLayer> layer;
};

TEST_F(SignInWithSyncTest, TheSignOutPushReachesTheServerSoNothingNeedsHoldingBack) {
    workspace("ws-a", "personal", A);
    link("a-1", A, "ws-a", kOld, -1);
    signIn(A, "token-a");
    startObserver();
    SyncRepository* repository = syncRepository.get();
    // Sends the changes for real, where the tests above only mark rows as pushed.
    makeActions([repository]() { return repository->triggerDifferentialSync(); });

    awaitTask(actions->signOut());
    settle();

    // The entry must be on the server before its local absence means anything; the zero below
    // would also fit a lost link.
    ASSERT_TRUE(backend.link(QStringLiteral("a-1")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE user_id = ?", {A}), 0);
}

TEST_F(SignInWithSyncTest, TheGuestsEntriesReachTheNewAccountOnTheServer) {
    // What another device of the account left on the server tells this one its personal workspace.
    backend.putLink(Json{{"id", "b-elsewhere"}, {"user_id", B.toStdString()}, {"workspace_id", "ws-b"},
                         {"url", "https://example.com/b"}, {"title", "From the phone"}, {"source_type", "manual"},
                         {"is_deleted", false}, {"version", 1}, {"created_at", "2026-01-01T09:00:00.000Z"},
                         {"updated_at", "2026-01-01T10:00:00.000Z"}});
    // Stored under the guest's own workspace, an id that must not reach the server as it is.
    link("g-1", G, G, kOld, -1);
    startObserver();

    signIn(B, "token-b");
    settle();

    EXPECT_EQ(text("SELECT user_id FROM links WHERE id = 'g-1'"), B);
    const std::optional<Json> onServer = backend.link(QStringLiteral("g-1"));
    ASSERT_TRUE(onServer);
    // The entry was pushed under B's personal workspace, so the id was exchanged before the push.
    // Changing the owner alone would have sent the guest's workspace.
    EXPECT_EQ((*onServer)["workspace_id"], "ws-b");
    // The observer and the real sync share one device service, and the whole sequence resolves the
    // device a single time.
    EXPECT_EQ(backend.http().requestsTo(QStringLiteral("/api/v1/devices/resolve")).size(), 1);
}

} // namespace
} // namespace qn
