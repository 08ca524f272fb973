// The whole data flow of a run, through the composition root alone: built on a temporary folder
// with a restored sign-in, the stateful fake backend, a fake processing server and the fake clock.
// A link saved and handed to entry creation is pushed, processed, merged and shows up in the watched
// list; a burst of edits ends in exactly one differential sync, 30 s after the last edit.

#include "shell/app_services.h"

#include "backend/network/network_access.h"
#include "services/connectivity/app_mode_service.h"
#include "services/processing/content_processing_bindings.h"
#include "services/processing/entry_creation_service.h"
#include "core/utils/task_scope.h"
#include "services/repositories/link_repository_impl.h"
#include "sync/sync_engine.h"
#include "state/sync_status/connectivity_state.h"
#include "state/sync_status/sync_status_state.h"
#include "state/sync_status/sync_trigger_notifier.h"

#include "services/share_intake/fake_share_host.h"
#include "support/services_test_config.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/fake_network_monitor.h"
#include "support/log_lines.h"
#include "support/memory_preferences_store.h"
#include "support/settled_time.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::FakeResponse;

const QString kUser = QStringLiteral("user-1");
const QString kToken = QStringLiteral("token-1");

class EndToEndTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(backend.listen());
        ASSERT_TRUE(processing.listen());
        backend.addUser(kUser, kToken, kUser);
        backend.http().setDefault("GET", "/api/v1/health", FakeResponse::json(200, Json{{"status", "ok"}}));
        prefs->values[QStringLiteral("ai_consent_status")] = QStringLiteral("granted");
    }

    // Builds and starts the run, then makes the root view's first read.
    void launch() {
        build();
        firstRead();
    }
    void build() {
        // The sign-in of an earlier run, restored at start.
        HostedSession session;
        session.accessToken = kToken;
        session.refreshToken = QStringLiteral("refresh-1");
        session.tokenType = QStringLiteral("bearer");
        session.expiresAt = clock->now().addSecs(24 * 3600);
        session.user.id = kUser;
        auto sessions = std::make_shared<InMemorySessionStorage>();
        test::awaitTask(sessions->write(QString::fromUtf8(dumpJson(session.toJson()))));

        AppServicesConfig c =
            test::servicesTestConfig(clock, tempPath(), backend.baseUrl().toString(), processing.baseUrl().toString(),
                                     processing.baseUrl().toString());
        c.processing.apiKey = QStringLiteral("processing-key");
        c.preferences = prefs;
        c.sessionStorage = sessions;
        c.shareChannel = host;
        c.networkMonitor = std::make_shared<test::FakeNetworkMonitor>();
        c.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
        c.deviceLocale = [] { return AppLocale(QStringLiteral("en")); };
        services = std::make_unique<AppServices>(std::move(c));
        test::awaitTask(services->start());
        ASSERT_EQ(services->currentUserId(), kUser);
    }
    // Share intake, and through it everything else; the first online result follows at once.
    void firstRead() {
        services->shareIntentService();
        countRuns();
        ASSERT_TRUE(test::pumpUntil([&] { return services->connectivityState()->isOnline(); }, 10000));
    }
    // A link of the user's personal workspace as the editor saves it.
    LinkEntity userLink(const QString& id, const QString& url) const {
        return test::pendingLink(id, kUser, url, clock->now());
    }

    void TearDown() override { services.reset(); }

    // The engine's runs, counted as they start.
    void countRuns() {
        runs = std::make_shared<int>(0);
        auto syncing = std::make_shared<bool>(false);
        runSubscription = services->syncEngine()->syncStatusStream().listen([counter = runs, syncing](const SyncStatusEntity& s) {
            if (s.isSyncing && !*syncing) {
                ++*counter;
            }
            *syncing = s.isSyncing;
        });
    }
    bool engineIdle() { return !services->syncEngine()->isRunning(); }
    // Lets time pass with every request that falls due answered on the way.
    void passTime(std::chrono::seconds total) {
        test::passSettledTime(*clock, services->network()->manager(), total);
    }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    test::FakeBackend backend{clock};
    test::FakeHttpServer processing;
    std::shared_ptr<test::FakeShareHost> host = std::make_shared<test::FakeShareHost>();
    std::shared_ptr<test::MemoryPreferencesStore> prefs = std::make_shared<test::MemoryPreferencesStore>();
    std::unique_ptr<AppServices> services;
    std::shared_ptr<int> runs;
    StreamSubscription runSubscription;
};

TEST_F(EndToEndTest, ASavedLinkIsPushedProcessedMergedAndListedAndABurstOfEditsSyncsOnce) {
    test::LogLines log;
    launch();
    // The first online result (the application mode's check) starts the first sync.
    ASSERT_TRUE(test::pumpUntil([&] { return *runs >= 1 && engineIdle(); }, 10000)) << log.lines().join('\n').toStdString();

    // What the list shows, as the screens watch it.
    QList<LinkEntity> listed;
    StreamSubscription watching =
        services->linkRepository()->watchAllLinks(kUser).listen([&listed](const QList<LinkEntity>& links) { listed = links; });

    // The processing server answers, and the backend's copy gets the AI result, as the real backend's
    // processing writes it.
    processing.setHandler([this](const test::RecordedRequest& request) -> std::optional<FakeResponse> {
        if (request.path != QStringLiteral("/api/v1/process")) {
            return std::nullopt;
        }
        const QString id = QString::fromStdString(request.json().value("link_id", std::string()));
        backend.patchLink(id, Json{{"ai_processing_state", "completed"},
                                   {"title", "A story"},
                                   {"content_summary", "What happened"},
                                   {"content_language", "en"}});
        return FakeResponse::json(200, Json{{"link_id", id.toStdString()},
                                            {"transaction_id", "t"},
                                            {"state", "completed"},
                                            {"suggested_title", "A story"},
                                            {"content_summary", "What happened"},
                                            {"suggested_tag_names", {"world"}},
                                            {"content_language", "en"}});
    });

    const LinkEntity link = userLink(QStringLiteral("l1"), QStringLiteral("https://example.com/story"));
    test::awaitTask(services->linkRepository()->saveLink(link));
    ASSERT_TRUE(test::awaitTask(services->entryCreationService()->onEntryCreated(link.id)));

    const auto enriched = [&] {
        for (const LinkEntity& l : listed) {
            if (l.id == link.id && l.title == QStringLiteral("A story") && l.aiProcessingState == u"completed" &&
                l.contentLanguage == QStringLiteral("en")) {
                return true;
            }
        }
        return false;
    };
    // Processed, then the server's copy merged by the status poll.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return enriched() && log.contains(QStringLiteral("[ProcessingPoll] Processing poll merged")); }, 10000))
        << log.lines().join('\n').toStdString();
    // Pushed before it was processed, with the processing key and the user's language.
    ASSERT_TRUE(backend.link(link.id));
    ASSERT_EQ(processing.requestsTo(QStringLiteral("/api/v1/process")).size(), 1);
    const test::RecordedRequest sent = processing.requestsTo(QStringLiteral("/api/v1/process")).first();
    EXPECT_EQ(sent.header("authorization"), QByteArray("Bearer processing-key"));
    EXPECT_EQ(sent.json()["user_id"], "user-1");
    EXPECT_EQ(sent.json()["app_language"], "en");
    // Already finished here but without the server's language: the server copy was fetched once.
    EXPECT_EQ(backend.count(QStringLiteral("GET /links/{id}")), 1);

    // Three favourite toggles 10 s apart: one differential sync, 30 s after the last.
    const int runsBefore = *runs;
    for (int i = 0; i < 3; ++i) {
        LinkEntity current = test::awaitTask(services->linkRepository()->getLinkById(link.id, kUser)).value();
        current.isFavorite = !current.isFavorite;
        current.updatedAt = clock->now();
        test::awaitTask(services->linkRepository()->updateLink(current));
        services->syncTrigger()->triggerSync();
        if (i < 2) {
            passTime(10s);
        }
    }
    ASSERT_TRUE(clock->armed(SyncTriggerNotifier::kDebounceWindow));
    passTime(29s);
    EXPECT_EQ(*runs, runsBefore);
    passTime(1s);
    ASSERT_TRUE(test::pumpUntil([&] { return *runs == runsBefore + 1 && engineIdle(); }, 10000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[SyncTrigger] Debounce window expired. Triggering differential sync.")), 1);
    passTime(60s);
    EXPECT_EQ(*runs, runsBefore + 1);

    // The pass right after the status poll's merge skips that server row once (it is the copy just
    // merged), and the row's own change with it; the next pass takes the burst's last state to the
    // backend.
    test::awaitTask(services->syncTrigger()->triggerBackgroundSync());
    ASSERT_TRUE(test::pumpUntil([&] { return *runs == runsBefore + 2 && engineIdle(); }, 10000));
    EXPECT_EQ(backend.link(link.id).value().value("is_favorite", false), true);
    const LinkEntity local = test::awaitTask(services->linkRepository()->getLinkById(link.id, kUser)).value();
    EXPECT_TRUE(local.isFavorite);
    EXPECT_EQ(local.title, QStringLiteral("A story"));
    EXPECT_FALSE(log.contains(QStringLiteral("ERROR"))) << log.lines().join('\n').toStdString();
}

// A link the backend will not take is not sent to processing: after three tries (0.2, 0.4 and 0.6 s
// apart) the failure goes to the remote sync-event log with the installation's device id, and the
// link waits, marked for a retry.
TEST_F(EndToEndTest, ALinkThatCannotBePushedIsNotProcessedAndTheFailureIsLogged) {
    test::LogLines log;
    launch();
    ASSERT_TRUE(test::pumpUntil([&] { return *runs >= 1 && engineIdle(); }, 10000));
    backend.failAlways(QStringLiteral("POST /links/batch"), test::FakeFault::withStatus(400));
    const LinkEntity link = userLink(QStringLiteral("l2"), QStringLiteral("https://example.com/refused"));
    test::awaitTask(services->linkRepository()->saveLink(link));
    ASSERT_TRUE(test::awaitTask(services->entryCreationService()->onEntryCreated(link.id)));
    const auto failed = [&] {
        const auto stored = test::awaitTask(services->linkRepository()->getLinkById(link.id, kUser));
        return stored && stored->aiProcessingState == u"failed";
    };
    // Each retry's wait is armed before the clock moves over it: the tries are reached however
    // slowly the pushes and the database answer.
    for (const std::chrono::milliseconds wait : kPushBeforeProcessingWaits) {
        ASSERT_TRUE(clock->armed(wait)) << "no retry after " << wait.count() << " ms\n"
                                        << log.lines().join('\n').toStdString();
        clock->advance(wait);
    }
    ASSERT_TRUE(test::pumpUntil(failed, 10000)) << log.lines().join('\n').toStdString();
    const LinkEntity stored = test::awaitTask(services->linkRepository()->getLinkById(link.id, kUser)).value();
    EXPECT_EQ(stored.aiProcessingError, QStringLiteral("retry:remote_push_failed"));
    EXPECT_EQ(backend.count(QStringLiteral("POST /links/batch")), 3);
    EXPECT_TRUE(processing.requestsTo(QStringLiteral("/api/v1/process")).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("[process_push_failed]")), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("link_id: l2")));
}

// Back online, a signed-in user's entries left waiting are checked against the server, which may
// have finished them meanwhile; without AI consent nothing is sent to processing.
TEST_F(EndToEndTest, TheFirstOnlineResultHealsEntriesTheServerFinished) {
    prefs->values[QStringLiteral("ai_consent_status")] = QStringLiteral("denied");
    backend.putLink(Json{{"id", "l3"},
                         {"workspace_id", "user-1"},
                         {"user_id", "user-1"},
                         {"url", "https://example.com/done"},
                         {"title", "Finished on the server"},
                         {"ai_processing_state", "completed"},
                         {"content_language", "en"},
                         {"version", 2},
                         {"updated_at", "2026-01-01T11:59:00Z"},
                         {"created_at", "2026-01-01T11:00:00Z"}});
    build();
    // Left by an earlier run that ended while the server worked on it.
    LinkEntity waiting = userLink(QStringLiteral("l3"), QStringLiteral("https://example.com/done"));
    waiting.aiProcessingState = QStringLiteral("processing");
    test::awaitTask(services->linkRepository()->saveLink(waiting));
    firstRead();
    const auto healed = [&] {
        const auto stored = test::awaitTask(services->linkRepository()->getLinkById(QStringLiteral("l3"), kUser));
        return stored && stored->aiProcessingState == u"completed" &&
               stored->title == QStringLiteral("Finished on the server");
    };
    ASSERT_TRUE(test::pumpUntil(healed, 10000));
    ASSERT_TRUE(test::pumpUntil([&] { return backend.count(QStringLiteral("GET /links/{id}/status")) >= 1; }, 10000));
    EXPECT_TRUE(processing.requests().isEmpty());
}

// A shared image saved at once starts private (the files default while the synchronised settings
// are not loaded): it is pushed to the backend right away and never sent to processing.
TEST_F(EndToEndTest, APrivateShareIsPushedAtOnceAndNotProcessed) {
    test::LogLines log;
    prefs->values[QStringLiteral("shareBehaviour")] = QStringLiteral("0");
    launch();
    ASSERT_TRUE(test::pumpUntil([&] { return *runs >= 1 && engineIdle(); }, 10000));
    QTemporaryDir shared;
    const QString path = shared.filePath(QStringLiteral("Screenshot_20260101.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, 'x'));
    file.close();

    host->emitBatch({test::sharedItem(SharedMediaType::image, path)});
    ASSERT_TRUE(test::pumpUntil([&] { return log.contains(QStringLiteral("Share result: ShareSaved")); }, 10000))
        << log.lines().join('\n').toStdString();
    const QList<LinkEntity> saved = test::awaitTask(services->linkRepository()->watchAllLinks(kUser).first());
    ASSERT_EQ(saved.size(), 1);
    const LinkEntity& link = saved.first();
    EXPECT_TRUE(link.isPrivate);
    EXPECT_EQ(link.sourceType, QStringLiteral("image"));
    EXPECT_EQ(link.workspaceId, kUser);
    ASSERT_TRUE(test::pumpUntil([&] { return backend.link(link.id).has_value(); }, 10000));
    EXPECT_EQ(backend.link(link.id)->value("is_private", false), true);
    EXPECT_TRUE(processing.requests().isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("onEntryCreated(")));
}

} // namespace
} // namespace qn
