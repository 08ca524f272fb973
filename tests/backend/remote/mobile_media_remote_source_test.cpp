#include "core/errors/app_exception.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/remote/mobile_media_remote_source.h"
#include "backend/remote/remote_source_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::FakeResponse;

FakeResponse apiErrorAnswer(int status) {
    return FakeResponse::json(status, Json{{"error", {{"code", "storage"}, {"message", "Bucket unavailable"}}}});
}

class MediaRemoteSourceTest : public test::RemoteSourceTest {
protected:
    void SetUp() override {
        RemoteSourceTest::SetUp();
        source = std::make_shared<MobileMediaRemoteSource>(client, network, clock);
    }

    void answerUploadWithPath(const QString& path) {
        server.enqueue("POST", api("/media/upload"), FakeResponse::json(200, Json{{"data", {{"path", toStdString(path)},
            {"size_bytes", 3}, {"mime_type", "image/png"}}}}));
    }

    QCoro::Task<QString> upload(QString userId, QString workspaceId) {
        return source->uploadFile(userId, QStringLiteral("link-1"), QStringLiteral("a.png"), QByteArray("abc"),
                                  workspaceId);
    }

    std::shared_ptr<MobileMediaRemoteSource> source;
    QTemporaryDir tempDir;
};

struct OwnershipCase {
    const char* name;
    const char* path;
    const char* workspaceId;
    bool accepted;
};

class MediaOwnershipTest : public MediaRemoteSourceTest, public ::testing::WithParamInterface<OwnershipCase> {};

TEST_P(MediaOwnershipTest, ChecksThePathTheServerChose) {
    answerUploadWithPath(QString::fromUtf8(GetParam().path));
    auto task = upload(QStringLiteral("user-1"), QString::fromUtf8(GetParam().workspaceId));
    if (GetParam().accepted) {
        EXPECT_EQ(test::awaitTask(std::move(task)), QString::fromUtf8(GetParam().path));
    } else {
        EXPECT_THROW(test::awaitTask(std::move(task)), ValidationException);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, MediaOwnershipTest,
    ::testing::Values(OwnershipCase{"UserFolder", "user-1/link-1/a.png", "", true},
                      OwnershipCase{"WorkspaceFolderGiven", "ws-9/link-1/a.png", "ws-9", true},
                      OwnershipCase{"WorkspaceFolderNotGiven", "ws-9/link-1/a.png", "", false},
                      OwnershipCase{"MerePrefixOfUserId", "user-1x/a.png", "", false},
                      OwnershipCase{"ClimbsOutOfUserFolder", "user-1/../user-2/a.png", "", false},
                      OwnershipCase{"DotSegment", "user-1/./a.png", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaRemoteSourceTest, UploadSendsTheFormAndRefusesOtherUsersPathWithTheMessage) {
    answerUploadWithPath(QStringLiteral("ws-9/a.png"));
    try {
        (void)await(upload(QStringLiteral("user-1"), QString()));
        FAIL();
    } catch (const ValidationException& error) {
        EXPECT_EQ(error.message(), "File path does not belong to the authenticated user.");
    }
    const QByteArray body = server.requests()[0].body;
    EXPECT_TRUE(body.contains("name=\"link_id\""));
    EXPECT_TRUE(body.contains("filename=\"a.png\""));
    EXPECT_FALSE(body.contains("name=\"workspace_id\""));
}

TEST_F(MediaRemoteSourceTest, EmptyUserIdFailsBeforeAnyRequest) {
    try {
        (void)await(upload(QString(), QString()));
        FAIL();
    } catch (const ValidationException& error) {
        EXPECT_EQ(error.message(), "User ID cannot be empty.");
    }
    EXPECT_EQ(server.requestCount(), 0);
}

struct ApiErrorCase {
    const char* name;
    bool upload;
    int status;
    const char* type;
    const char* message;
    bool keepsCause;
};

class MediaApiErrorTest : public MediaRemoteSourceTest, public ::testing::WithParamInterface<ApiErrorCase> {};

TEST_P(MediaApiErrorTest, MapsTheBackendError) {
    const ApiErrorCase& c = GetParam();
    server.setDefault("*", api(c.upload ? "/media/upload" : "/media/user-1/a.png"),
                      apiError(c.status, nullptr, "Bucket unavailable"));
    try {
        if (c.upload) {
            (void)await(upload(QStringLiteral("user-1"), QString()));
        } else {
            (void)await(source->downloadFile(QStringLiteral("user-1/a.png")));
        }
        FAIL();
    } catch (const AppException& error) {
        EXPECT_EQ(error.typeName(), c.type);
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(test::causeAs<QuorvelinApiException>(error.cause()).has_value(), c.keepsCause);
    }
}

// The server's details may echo what was sent: the error line keeps status, code and message only.
TEST_F(MediaRemoteSourceTest, UploadFailureLogsNoServerDetails) {
    test::LogCapture log;
    Json error = {{"error", {{"code", "storage_full"}, {"message", "Bucket unavailable"},
                             {"details", "token=rt_9f8e7d6c5b4a39281706f5e4d3c2b1a0"}}}};
    server.setDefault("POST", api("/media/upload"), FakeResponse::json(500, error));
    EXPECT_THROW((void)await(upload(QStringLiteral("user-1"), QString())), StorageException);
    const auto records = log.withTag(QStringLiteral("MobileMediaRemoteSource"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].error, QStringLiteral("HTTP 500 [storage_full]: Bucket unavailable"));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, MediaApiErrorTest,
    ::testing::Values(
        ApiErrorCase{"Upload403", true, 403, "ValidationException", "Upload file failed: authentication required", false},
        ApiErrorCase{"Upload401", true, 401, "ValidationException", "Upload file failed: authentication required", false},
        ApiErrorCase{"Upload500", true, 500, "StorageException", "Upload file failed: Bucket unavailable", true},
        ApiErrorCase{"Download404", false, 404, "NetworkException", "Download file failed: file not found", true},
        ApiErrorCase{"Download409", false, 409, "StorageException", "Download file failed: Bucket unavailable", true},
        ApiErrorCase{"Download401", false, 401, "ValidationException", "Download file failed: authentication required", false},
        ApiErrorCase{"Download403", false, 403, "ValidationException", "Download file failed: authentication required", false},
        ApiErrorCase{"Upload404", true, 404, "NetworkException", "Upload file failed: file not found", true},
        ApiErrorCase{"Upload413", true, 413, "StorageException", "Upload file failed: Bucket unavailable", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaRemoteSourceTest, DownloadFetchesTheSignedUrlWithoutTheBackendHeaders) {
    server.enqueue("GET", api("/media/user-1/my file.png"),
                   FakeResponse::json(200, Json{{"data", {{"signed_url", toStdString(server.url("/storage/obj?sig=x"))},
                                                          {"expires_at", "2026-01-01T00:00:00Z"}}}}));
    server.enqueue("GET", "/storage/obj", FakeResponse::text(200, QByteArray("\x89PNG", 4), "image/png"));
    EXPECT_EQ(await(source->downloadFile(QStringLiteral("user-1/my file.png"))), QByteArray("\x89PNG", 4));
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].rawPath, "/api/v1/mobile/media/user-1/my%20file.png");
    EXPECT_FALSE(server.requests()[1].hasHeader("authorization"));
    EXPECT_FALSE(server.requests()[1].hasHeader("x-quorvelin-device-id"));
}

// A signed address names the host the file is fetched from. One pointing at this machine (another
// port than the API's) or at a local network would make the device fetch from a local service and
// keep its answer as the entry's file: it is refused before any connection.
struct LocalSignedAddressCase {
    const char* name;
    const char* address; // "%1" stands for the local service's port
};

class MediaLocalSignedAddressTest : public MediaRemoteSourceTest,
                                    public ::testing::WithParamInterface<LocalSignedAddressCase> {};

TEST_P(MediaLocalSignedAddressTest, IsNotFetched) {
    test::FakeHttpServer localService;
    ASSERT_TRUE(localService.listen());
    localService.setHandler([](const test::RecordedRequest&) { return FakeResponse::text(200, "local secret"); });
    const QString address =
        QString::fromUtf8(GetParam().address).replace(QStringLiteral("%1"), QString::number(localService.port()));
    server.enqueue("GET", api("/media/user-1/a.png"),
                   FakeResponse::json(200, Json{{"data", {{"signed_url", toStdString(address)}}}}));
    EXPECT_THROW((void)await(source->downloadFile(QStringLiteral("user-1/a.png"))), NetworkException);
    const QString target = tempDir.filePath(QStringLiteral("a.png"));
    server.enqueue("GET", api("/media/user-1/a.png"),
                   FakeResponse::json(200, Json{{"data", {{"signed_url", toStdString(address)}}}}));
    EXPECT_THROW((void)await(source->downloadFileTo(QStringLiteral("user-1/a.png"), target)), NetworkException);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(localService.requestCount(), 0);
    EXPECT_EQ(localService.connectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MediaLocalSignedAddressTest,
    ::testing::Values(LocalSignedAddressCase{"LoopbackOtherPort", "http://127.0.0.1:%1/storage/a"},
                      LocalSignedAddressCase{"LoopbackRange", "http://127.0.0.2:%1/storage/a"},
                      LocalSignedAddressCase{"LocalhostName", "http://localhost:%1/storage/a"},
                      LocalSignedAddressCase{"NotAWebAddress", "file:///etc/passwd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaRemoteSourceTest, EmptyBodyFromTheStorageHostIsADownloadFailure) {
    server.enqueue("GET", api("/media/user-1/a.png"),
                   FakeResponse::json(200, Json{{"data", {{"signed_url", toStdString(server.url("/storage/a"))}}}}));
    server.enqueue("GET", "/storage/a", FakeResponse::empty(200));
    try {
        (void)await(source->downloadFile(QStringLiteral("user-1/a.png")));
        FAIL();
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "Download file failed");
        const auto fetch = test::causeAs<NetworkException>(error.cause());
        ASSERT_TRUE(fetch.has_value());
        EXPECT_EQ(fetch->message(), "Download from signed URL failed");
        const auto empty = test::causeAs<NetworkException>(fetch->cause());
        ASSERT_TRUE(empty.has_value());
        EXPECT_EQ(empty->message(), "Download returned null or empty data");
    }
}

TEST_F(MediaRemoteSourceTest, StorageHostErrorStatusIsADownloadFailure) {
    server.enqueue("GET", api("/media/user-1/a.png"),
                   FakeResponse::json(200, Json{{"data", {{"signed_url", toStdString(server.url("/storage/a"))}}}}));
    server.enqueue("GET", "/storage/a", FakeResponse::text(403, "expired"));
    EXPECT_THROW(await(source->downloadFile(QStringLiteral("user-1/a.png"))), NetworkException);
}

TEST_F(MediaRemoteSourceTest, UploadFailureWithoutStatusCountsAsServerError) {
    // The connection drops before any answer: the API error carries no status.
    server.setDefault("POST", api("/media/upload"), FakeResponse::dropped());
    try {
        (void)await(upload(QStringLiteral("user-1"), QString()));
        FAIL();
    } catch (const StorageException& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Upload file failed: "))) << error.message().toStdString();
        const auto cause = test::causeAs<QuorvelinApiException>(error.cause());
        ASSERT_TRUE(cause.has_value());
        EXPECT_FALSE(cause->statusCode().has_value());
        EXPECT_EQ(error.message(), QStringLiteral("Upload file failed: ") + cause->message());
    }
}

struct StorageFailureCase {
    const char* name;
    FakeResponse answer;
};

class MediaStorageFailureTest : public MediaRemoteSourceTest, public ::testing::WithParamInterface<StorageFailureCase> {};

TEST_P(MediaStorageFailureTest, ReachesTheCallerAsDownloadFailureCausedByTheFetch) {
    server.enqueue("GET", api("/media/user-1/a.png"),
                   FakeResponse::json(200, Json{{"data", {{"signed_url", toStdString(server.url("/storage/a"))}}}}));
    server.enqueue("GET", "/storage/a", GetParam().answer);
    test::LogCapture logs;
    try {
        (void)await(source->downloadFile(QStringLiteral("user-1/a.png")));
        FAIL();
    } catch (const NetworkException& error) {
        EXPECT_EQ(error.message(), "Download file failed");
        const auto fetch = test::causeAs<NetworkException>(error.cause());
        ASSERT_TRUE(fetch.has_value());
        EXPECT_EQ(fetch->message(), "Download from signed URL failed");
        EXPECT_TRUE(fetch->cause() != nullptr);
    }
    const auto lines = logs.withTag(QStringLiteral("MobileMediaRemoteSource"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].isError);
    EXPECT_EQ(lines[0].message, "Download file failed (unexpected error)");
}

INSTANTIATE_TEST_SUITE_P(Answers, MediaStorageFailureTest,
                         ::testing::Values(StorageFailureCase{"EmptyBody", FakeResponse::empty(200)},
                                           StorageFailureCase{"ErrorStatus", FakeResponse::text(403, "expired")},
                                           StorageFailureCase{"ServerError", FakeResponse::text(500, "oops")},
                                           StorageFailureCase{"ConnectionDropped", FakeResponse::dropped()}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MediaLogCase {
    const char* name;
    bool upload;
    FakeResponse answer;
    const char* logged; // nullptr: nothing is logged
};

class MediaLogTest : public MediaRemoteSourceTest, public ::testing::WithParamInterface<MediaLogCase> {};

TEST_P(MediaLogTest, LogsBackendFailuresUnderItsTag) {
    const MediaLogCase& c = GetParam();
    server.enqueue(c.upload ? "POST" : "GET", api(c.upload ? "/media/upload" : "/media/user-1/a.png"), c.answer);
    test::LogCapture logs;
    try {
        if (c.upload) {
            (void)await(upload(QStringLiteral("user-1"), QString()));
        } else {
            (void)await(source->downloadFile(QStringLiteral("user-1/a.png")));
        }
        FAIL();
    } catch (const AppException&) {
    }
    const auto lines = logs.withTag(QStringLiteral("MobileMediaRemoteSource"));
    if (c.logged == nullptr) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].isError);
    EXPECT_EQ(lines[0].message, c.logged);
    ASSERT_TRUE(lines[0].error.has_value());
    EXPECT_TRUE(lines[0].error->contains(QStringLiteral("Bucket unavailable")));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MediaLogTest,
    ::testing::Values(
        MediaLogCase{"UploadApiError", true, apiErrorAnswer(409), "Upload file failed"},
        MediaLogCase{"DownloadApiError", false, apiErrorAnswer(409), "Download file failed"},
        MediaLogCase{"UploadPathOfAnotherUser", true,
                     FakeResponse::json(200, Json{{"data", {{"path", "user-2/a.png"}, {"size_bytes", 3},
                                                            {"mime_type", "image/png"}}}}),
                     nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadPathCase {
    const char* name;
    const char* path;
    const char* message;
};

class MediaBadPathTest : public MediaRemoteSourceTest, public ::testing::WithParamInterface<BadPathCase> {};

TEST_P(MediaBadPathTest, FailsAtOnceWithoutRequest) {
    try {
        (void)await(source->downloadFile(QString::fromUtf8(GetParam().path)));
        FAIL();
    } catch (const ValidationException& error) {
        if (GetParam().message != nullptr) {
            EXPECT_EQ(error.message(), GetParam().message);
        }
    }
    EXPECT_EQ(server.requestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, MediaBadPathTest,
                         ::testing::Values(BadPathCase{"Empty", "", "File path cannot be empty."},
                                           BadPathCase{"ParentSegment", "user-1/../../teams", nullptr},
                                           BadPathCase{"DotSegment", "./user-1/a.png", nullptr},
                                           BadPathCase{"EmptySegment", "user-1//a.png", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
