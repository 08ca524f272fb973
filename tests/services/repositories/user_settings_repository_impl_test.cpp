/*
 * Checks how the user settings repository reads, pushes and watches settings. Reads and pushes go
 * through the real remote source to a fake HTTP server whose answers a test queues first, while
 * realtime rows come from an in-memory stream that the test feeds by hand. The record parser is
 * also run alone over a table of cases. Reading and pushing work here without a session, but
 * watching needs signIn() first, because the stream ends at once when nobody is signed in.
 */
#include "services/repositories/user_settings_repository_impl.h"

#include "backend/network/mobile_api_json.h"
#include "backend/remote/mobile_settings_remote_source.h"
#include "backend/hosted/hosted_backend_client.h"

#include "services/repositories/repository_fixture.h"

namespace qn {
namespace {

using test::expectThrows;

class UserSettingsRepositoryTest : public test::RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        // The session storage is new and in memory, so a test starts signed out until it calls
        // signIn().
        hosted = std::make_shared<HostedBackendClient>(HostedBackendConfig{server.baseUrl().toString(), "anon-key"},
                                                       std::make_shared<InMemorySessionStorage>(), network, clock, tasks);
        // This user id is fixed and does not depend on the hosted session, which is why the read
        // and push tests do not sign in.
        remote = std::make_shared<MobileSettingsRemoteSourceImpl>(client, [] { return QStringLiteral("user-1"); }, clock,
                                                                  tasks);
        feed = std::make_shared<StreamController<Json>>();
        // The lambda takes the place of the realtime source. It notes the user it is asked for and
        // hands out the stream of feed, so an empty feedUsers shows that no realtime stream was
        // requested.
        repo = std::make_unique<UserSettingsRepositoryImpl>(
            hosted, remote,
            [this](QString userId) {
                feedUsers << userId;
                return feed->stream();
            },
            clock);
    }

    // Queues the token answer before the call that consumes it. The user id inside that answer is
    // the one watchSettings() later passes to the realtime lambda.
    void signIn() {
        server.enqueue("POST", "/auth/v1/token",
                       test::FakeResponse::json(200, Json{{"access_token", "a"}, {"refresh_token", "r"}, {"expires_in", 3600},
                                                          {"user", {{"id", "user-1"}}}}));
        await(hosted->signInWithIdToken(QStringLiteral("apple"), QStringLiteral("t")));
    }

    // Wraps the record in the data envelope and queues it as one answer, so call it before the
    // read it is meant for.
    void settingsAnswer(Json data) { server.enqueue("GET", api("/settings"), ok(Json{{"data", std::move(data)}})); }

    std::shared_ptr<HostedBackendClient> hosted;
    std::shared_ptr<MobileSettingsRemoteSource> remote;
    std::shared_ptr<StreamController<Json>> feed;
    QStringList feedUsers;
    std::unique_ptr<UserSettingsRepositoryImpl> repo;
};

TEST_F(UserSettingsRepositoryTest, MissingKeysTakeTheirDefaults) {
    // The explicit null for view_mode must count as missing and give normal, not fail as a value
    // of the wrong type.
    settingsAnswer(Json{{"user_id", "user-1"}, {"view_mode", nullptr}});
    const auto settings = await(repo->getRemoteSettings());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->userId, QStringLiteral("user-1"));
    EXPECT_EQ(settings->themeMode, QStringLiteral("system"));
    EXPECT_EQ(settings->viewMode, QStringLiteral("normal"));
    EXPECT_EQ(settings->language, QStringLiteral("system"));
    EXPECT_TRUE(settings->autoSyncEnabled);
    EXPECT_TRUE(settings->autoProcessEnabled);
    EXPECT_TRUE(settings->defaultFilesPrivate);
    EXPECT_FALSE(settings->defaultLinksPrivate);
    EXPECT_FALSE(settings->processPrivateEnabled);
    EXPECT_EQ(settings->listTextMode, QStringLiteral("original"));
    EXPECT_EQ(settings->updatedAt, now());
}

TEST_F(UserSettingsRepositoryTest, AnEmptyObjectMeansNoSettingsYet) {
    // An empty object gives no settings, while a record with other keys but no user_id fails, as
    // MissingUserId below shows.
    settingsAnswer(Json::object());
    EXPECT_FALSE(await(repo->getRemoteSettings()));
}

struct RecordCase {
    const char* name;
    Json record;
    std::optional<QDateTime> updatedAt;  // none: the read fails
};

class SettingsRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(SettingsRecordTest, ReadsTheRecordStrictly) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    if (!GetParam().updatedAt) {
        EXPECT_THROW(UserSettingsRepositoryImpl::fromRecord(GetParam().record, now), JsonTypeError);
        return;
    }
    EXPECT_EQ(UserSettingsRepositoryImpl::fromRecord(GetParam().record, now).updatedAt, *GetParam().updatedAt);
}

const QDateTime kUserSettingsRepositoryImplTestNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The time is read leniently, the other fields tested here are not. 10:00 at +02:00 becomes 08:00
// UTC, and .123456 seconds keeps 123 milliseconds, the finest step QTime holds. Text that is no
// date, or a number, gives the passed now, so the constant above must equal the one in the test
// body. Case names become test name suffixes and have to be unique, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Records, SettingsRecordTest,
    ::testing::Values(
        RecordCase{"OffsetBecomesUtc", Json{{"user_id", "u"}, {"updated_at", "2026-02-10T10:00:00+02:00"}},
                   QDateTime(QDate(2026, 2, 10), QTime(8, 0), Qt::UTC)},
        RecordCase{"Microseconds", Json{{"user_id", "u"}, {"updated_at", "2026-02-10T10:00:00.123456Z"}},
                   QDateTime(QDate(2026, 2, 10), QTime(10, 0, 0, 123), Qt::UTC)},
        RecordCase{"UnreadableTimeIsNow", Json{{"user_id", "u"}, {"updated_at", "soon"}}, kUserSettingsRepositoryImplTestNow},
        RecordCase{"NumberTimeIsNow", Json{{"user_id", "u"}, {"updated_at", 5}}, kUserSettingsRepositoryImplTestNow},
        RecordCase{"MissingUserId", Json{{"theme_mode", "dark"}}, std::nullopt},
        RecordCase{"UserIdNotAText", Json{{"user_id", 7}}, std::nullopt},
        RecordCase{"ThemeNotAText", Json{{"user_id", "u"}, {"theme_mode", 5}}, std::nullopt},
        RecordCase{"FlagNotABoolean", Json{{"user_id", "u"}, {"auto_sync_enabled", "yes"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserSettingsRepositoryTest, AServerErrorBecomesTheFetchMessageAndABadRecordPasses) {
    server.enqueue("GET", api("/settings"), apiError(403, "Forbidden"));
    const auto e = expectThrows<NetworkException>([&] { await(repo->getRemoteSettings()); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to fetch remote settings"));
    EXPECT_TRUE(e.cause());

    // The type error comes out unwrapped, so a malformed record stays distinguishable from a
    // failed request.
    settingsAnswer(Json{{"user_id", "user-1"}, {"theme_mode", 5}});
    EXPECT_THROW(await(repo->getRemoteSettings()), JsonTypeError);
}

TEST_F(UserSettingsRepositoryTest, PushSendsTheWholeRecord) {
    UserSettingsEntity settings;
    settings.userId = QStringLiteral("user-1");
    settings.themeMode = QStringLiteral("dark");
    settings.listTextMode = QStringLiteral("translated");
    settings.updatedAt = QDateTime(QDate(2026, 2, 1), QTime(10, 0), Qt::UTC);
    server.enqueue("PUT", api("/settings"), ok(Json{{"data", {{"user_id", "user-1"}}}}));
    await(repo->pushSettings(settings));
    const Json body = server.requestsTo(api("/settings")).front().json();
    // The expected key order is not alphabetical, so the comparison also needs a Json type that
    // keeps keys in order of insertion.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "theme_mode", "view_mode", "language", "auto_sync_enabled",
                                              "auto_process_enabled", "default_files_private", "default_links_private",
                                              "process_private_enabled", "list_text_mode", "updated_at"}));
    EXPECT_EQ(body["updated_at"], "2026-02-01T10:00:00.000Z");
    EXPECT_EQ(body["theme_mode"], "dark");

    server.enqueue("PUT", api("/settings"), apiError(400, "Bad"));
    const auto e = expectThrows<NetworkException>([&] { await(repo->pushSettings(settings)); });
    EXPECT_EQ(e.message(), QStringLiteral("Failed to push settings"));
}

TEST_F(UserSettingsRepositoryTest, SignedOutTheStreamEndsWithoutAValue) {
    test::StreamRecorder<UserSettingsEntity> rec;
    rec.listen(repo->watchSettings());
    EXPECT_TRUE(rec.done);
    EXPECT_TRUE(rec.values.empty());
    EXPECT_TRUE(feedUsers.isEmpty());
}

TEST_F(UserSettingsRepositoryTest, RealtimeRowsBecomeSettingsAndABadRowAnError) {
    signIn();
    test::StreamRecorder<UserSettingsEntity> rec;
    rec.listen(repo->watchSettings());
    EXPECT_EQ(feedUsers, QStringList{"user-1"});
    feed->add(Json{{"user_id", "user-1"}, {"theme_mode", "dark"}});
    // A bad row is reported as an error without ending the stream: three rows give two values and
    // one error, and the light row still arrives.
    feed->add(Json{{"user_id", "user-1"}, {"theme_mode", 3}});
    feed->add(Json{{"user_id", "user-1"}, {"theme_mode", "light"}});
    ASSERT_EQ(rec.values.size(), 2u);
    EXPECT_EQ(rec.values[0].themeMode, QStringLiteral("dark"));
    EXPECT_EQ(rec.values[1].themeMode, QStringLiteral("light"));
    EXPECT_EQ(rec.errors.size(), 1u);
    feed->close();
    EXPECT_TRUE(rec.done);
}

} // namespace
} // namespace qn
