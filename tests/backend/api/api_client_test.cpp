#include "backend/api/api_client.h"

#include "core/errors/app_exception.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace qn {
namespace {

ProcessingRequest sampleRequest() {
    ProcessingRequest request;
    request.linkId = QStringLiteral("link-1");
    request.transactionId = QStringLiteral("tx-1");
    request.userId = QStringLiteral("user-1");
    request.url = QStringLiteral("https://example.com/a");
    request.title = QStringLiteral("A title");
    request.callType = QStringLiteral("website");
    request.appLanguage = QStringLiteral("en");
    return request;
}

class ApiClientTest : public test::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(server.listen());
    }

    std::unique_ptr<ApiClient> make(std::optional<QString> key = QStringLiteral("secret-key")) {
        return std::make_unique<ApiClient>(ApiConfig{server.baseUrl().toString() + "/api/v1", std::move(key)}, network, clock);
    }

    template <typename E>
    E expectFailure(QCoro::Task<TransportResponse> task) {
        try {
            test::awaitTask(std::move(task));
        } catch (const E& e) {
            return e;
        }
        ADD_FAILURE() << "expected a failure";
        throw std::runtime_error("no failure");
    }

    static TransportErrorKind causeKind(const AppException& e) {
        try {
            std::rethrow_exception(e.cause());
        } catch (const TransportError& error) {
            return error.kind();
        }
    }

    test::FakeHttpServer server;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
};

struct KeyCase {
    const char* name;
    std::optional<QString> key;
    QByteArray authorization;
};

class ApiClientKeyTest : public ApiClientTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ApiClientKeyTest, PostsJsonToProcessUnderTheBase) {
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(200, Json{{"success", true}}));
    auto client = make(GetParam().key);
    const auto answer = test::awaitTask(client->post(Json{{"link_id", "l"}}));
    EXPECT_EQ(answer.statusCode, 200);
    EXPECT_EQ(answer.body, (Json{{"success", true}}));
    ASSERT_EQ(server.requestCount(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.path, QStringLiteral("/api/v1/process"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("accept"), QByteArray("application/json"));
    EXPECT_EQ(request.header("authorization"), GetParam().authorization);
    EXPECT_EQ(request.hasHeader("authorization"), !GetParam().authorization.isEmpty());
    EXPECT_EQ(request.json(), (Json{{"link_id", "l"}}));
}

INSTANTIATE_TEST_SUITE_P(Keys, ApiClientKeyTest,
                         ::testing::Values(KeyCase{"WithKey", QStringLiteral("k"), "Bearer k"},
                                           KeyCase{"Absent", std::nullopt, ""},
                                           KeyCase{"Empty", QString(), ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiClientTest, RequestWithFileSendsTheSameJsonAsDataFieldAndTheFileUnderItsName) {
    const QString path = tempFile(QStringLiteral("photo.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("JPEGBYTES");
    file.close();
    ProcessingRequest request = sampleRequest();
    request.localMediaPath = path;
    request.callType = QStringLiteral("image");

    server.setDefault("POST", "/api/v1/process", test::FakeResponse::json(200, Json{{"success", true}}));
    auto client = make();
    test::awaitTask(client->process(request));
    const auto& recorded = server.requests().first();
    const QByteArray contentType = recorded.header("content-type");
    EXPECT_TRUE(contentType.startsWith("multipart/form-data; boundary=")) << contentType.toStdString();
    const QByteArray boundary = contentType.mid(contentType.indexOf("boundary=") + 9).replace("\"", "");
    const QByteArray body = recorded.body;
    // The form: "data" first with the request's JSON text, then "file" with the file's bytes.
    const qsizetype dataAt = body.indexOf("name=\"data\"");
    const qsizetype fileAt = body.indexOf("name=\"file\"; filename=\"photo.jpg\"");
    ASSERT_GE(dataAt, 0);
    ASSERT_GT(fileAt, dataAt);
    const qsizetype dataStart = body.indexOf("\r\n\r\n", dataAt) + 4;
    const qsizetype dataEnd = body.indexOf("\r\n--" + boundary, dataStart);
    EXPECT_EQ(body.mid(dataStart, dataEnd - dataStart), request.toJsonString());
    EXPECT_TRUE(body.contains("JPEGBYTES"));

    // Without the file the same request goes as that JSON text.
    request.localMediaPath.reset();
    test::awaitTask(client->process(request));
    EXPECT_EQ(server.requests().at(1).body, request.toJsonString());
}

TEST_F(ApiClientTest, MissingMediaFileFailsBeforeAnyRequest) {
    ProcessingRequest request = sampleRequest();
    request.localMediaPath = tempFile(QStringLiteral("gone.jpg"));
    auto client = make();
    EXPECT_THROW(test::awaitTask(client->process(request)), StorageException);
    EXPECT_EQ(server.requestCount(), 0);
}

struct UnreadableMediaCase {
    const char* name;
    QString fileName;
    bool makeDirectory;
};

class UnreadableMediaTest : public ApiClientTest, public ::testing::WithParamInterface<UnreadableMediaCase> {};

TEST_P(UnreadableMediaTest, FailsWithTheFileNameBeforeAnyRequest) {
    const QString path = tempFile(GetParam().fileName);
    if (GetParam().makeDirectory) {
        ASSERT_TRUE(QDir().mkpath(path));
    }
    ProcessingRequest request = sampleRequest();
    request.localMediaPath = path;
    auto client = make();
    try {
        test::awaitTask(client->process(request));
        FAIL() << "expected a failure";
    } catch (const StorageException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Media file not readable: ") + GetParam().fileName);
    }
    EXPECT_EQ(server.requestCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableMediaTest,
                         ::testing::Values(UnreadableMediaCase{"Missing", QStringLiteral("gone.jpg"), false},
                                           UnreadableMediaCase{"Directory", QStringLiteral("folder.jpg"), true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UploadNameCase {
    const char* name;
    QString fileName;
    QByteArray sentName;
};

class UploadNameTest : public ApiClientTest, public ::testing::WithParamInterface<UploadNameCase> {};

TEST_P(UploadNameTest, FileNameCannotBreakThePartHeader) {
    const QString path = tempFile(GetParam().fileName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BYTES");
    file.close();
    ProcessingRequest request = sampleRequest();
    request.localMediaPath = path;
    server.setDefault("POST", "/api/v1/process", test::FakeResponse::json(200, Json{{"success", true}}));
    auto client = make();
    test::awaitTask(client->process(request));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(server.requests().first().body.contains("name=\"file\"; filename=\"" + GetParam().sentName + "\"\r\n"))
        << server.requests().first().body.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Names, UploadNameTest,
    ::testing::Values(UploadNameCase{"Plain", QStringLiteral("clip.mp4"), "clip.mp4"},
                      UploadNameCase{"Quote", QStringLiteral("say \"hi\".jpg"), "say _hi_.jpg"},
                      UploadNameCase{"LineBreaks", QStringLiteral("a\r\nb\nc.jpg"), "abc.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiClientTest, ProcessingCallCarriesItsExtrasToTheInterceptors) {
    class ExtrasRecorder final : public ApiInterceptor {
    public:
        explicit ExtrasRecorder(QVariantMap* seen) : m_seen(seen) {}
        QCoro::Task<TransportRequest> onRequest(TransportRequest request) override {
            *m_seen = request.extras;
            co_return request;
        }

    private:
        QVariantMap* m_seen;
    };
    server.setDefault("POST", "/api/v1/process", test::FakeResponse::json(200, Json{{"success", true}}));
    QVariantMap seen;
    auto client = make();
    client->addInterceptor(std::make_shared<ExtrasRecorder>(&seen));
    test::awaitTask(client->process(sampleRequest()));
    EXPECT_EQ(seen.value(QStringLiteral("noReceiveTimeoutRetry")), QVariant(true));
    EXPECT_EQ(seen.value(QStringLiteral("linkId")).toString(), QStringLiteral("link-1"));
    EXPECT_EQ(seen.value(QStringLiteral("transactionId")).toString(), QStringLiteral("tx-1"));
    EXPECT_EQ(seen.value(QStringLiteral("callType")).toString(), QStringLiteral("website"));
}

struct ReceiveLimitCase {
    const char* name;
    bool processing;                     // the processing call, else a plain post
    std::chrono::seconds stillWaitingAt; // no answer yet, still waiting
    std::chrono::seconds timedOutBy;     // the limit has passed
};

class ReceiveLimitTest : public ApiClientTest, public ::testing::WithParamInterface<ReceiveLimitCase> {};

// A plain post waits 30 s for its answer; the processing call waits two minutes.
TEST_P(ReceiveLimitTest, WaitsForTheAnswerThenTimesOut) {
    const ReceiveLimitCase& c = GetParam();
    server.setDefault("POST", "/api/v1/process", test::FakeResponse::held());
    auto client = make();
    bool done = false;
    std::exception_ptr error;
    // Named, so the closure (and the references it holds) outlives the suspended coroutine.
    auto body = [&]() -> QCoro::Task<> {
        try {
            if (c.processing) {
                co_await client->process(sampleRequest());
            } else {
                co_await client->post(Json::object());
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(server.waitForRequests(1));
    // The receive limit is armed once the request is out.
    ASSERT_TRUE(clock->armed(c.processing ? ApiClient::kProcessingReceiveTimeout : std::chrono::milliseconds(30000)));
    clock->advance(c.stillWaitingAt);
    test::pumpUntil([] { return false; }, 30);
    EXPECT_FALSE(done);
    clock->advance(c.timedOutBy - c.stillWaitingAt);
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Request timed out"));
        EXPECT_EQ(causeKind(e), TransportErrorKind::ReceiveTimeout);
    }
    server.releaseHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ReceiveLimitTest,
    ::testing::Values(
        ReceiveLimitCase{"PlainPostThirtySeconds", false, std::chrono::seconds(29), std::chrono::seconds(31)},
        ReceiveLimitCase{"ProcessingTwoMinutes", true, std::chrono::seconds(60), std::chrono::seconds(120)}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorAnswerCase {
    const char* name;
    int status;
    QByteArray reason; // empty: the server's standard phrase
    QString message;
};

class ErrorAnswerTest : public ApiClientTest, public ::testing::WithParamInterface<ErrorAnswerCase> {};

TEST_P(ErrorAnswerTest, BecomesHttpExceptionWithTheReasonPhraseOrServerError) {
    test::FakeResponse response = test::FakeResponse::json(GetParam().status, Json{{"error", "x"}});
    response.reason = GetParam().reason;
    server.enqueue("POST", "/api/v1/process", response);
    auto client = make();
    const auto e = expectFailure<HttpException>(client->post(Json::object()));
    EXPECT_EQ(e.message(), GetParam().message);
    EXPECT_EQ(causeKind(e), TransportErrorKind::BadResponse);
}

INSTANTIATE_TEST_SUITE_P(Answers, ErrorAnswerTest,
                         ::testing::Values(ErrorAnswerCase{"NotFound", 404, "", "Not Found"},
                                           ErrorAnswerCase{"OwnPhrase", 502, "Upstream Gone", "Upstream Gone"},
                                           ErrorAnswerCase{"NoPhrase", 500, " ", "Server error"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiClientTest, ErrorAnswerBecomesHttpExceptionWithTheReasonPhrase) {
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(404, Json{{"error", "x"}}));
    auto client = make();
    const auto e = expectFailure<HttpException>(client->post(Json::object()));
    EXPECT_EQ(e.message(), QStringLiteral("Not Found"));
    EXPECT_EQ(causeKind(e), TransportErrorKind::BadResponse);
}

struct MapCase {
    const char* name;
    TransportErrorKind kind;
    QString statusMessage; // with an answer when not null
    QString message;
    bool http;
};

class MapTransportErrorTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapTransportErrorTest, MapsEveryKind) {
    const auto& c = GetParam();
    std::optional<TransportResponse> response;
    if (!c.statusMessage.isNull()) {
        response = TransportResponse{};
        response->statusCode = 500;
        response->statusMessage = c.statusMessage;
    }
    const TransportError error(c.kind, TransportRequest{}, response, QStringLiteral("low-level text"));
    try {
        std::rethrow_exception(ApiClient::_mapTransportError(error));
    } catch (const NetworkException& e) {
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(dynamic_cast<const HttpException*>(&e) != nullptr, c.http);
        ASSERT_TRUE(e.cause());
        EXPECT_THROW(std::rethrow_exception(e.cause()), TransportError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MapTransportErrorTest,
    ::testing::Values(MapCase{"Connect", TransportErrorKind::ConnectionTimeout, QString(), "Request timed out", false},
                      MapCase{"Send", TransportErrorKind::SendTimeout, QString(), "Request timed out", false},
                      MapCase{"Receive", TransportErrorKind::ReceiveTimeout, QString(), "Request timed out", false},
                      MapCase{"BadNoPhrase", TransportErrorKind::BadResponse, "", "Server error", true},
                      MapCase{"BadPhrase", TransportErrorKind::BadResponse, "Bad Gateway", "Bad Gateway", true},
                      MapCase{"Cancel", TransportErrorKind::Cancel, QString(), "Request cancelled", false},
                      MapCase{"Connection", TransportErrorKind::ConnectionError, QString(), "Connection failed", false},
                      MapCase{"Unknown", TransportErrorKind::Unknown, QString(), "Unknown network error", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ApiClientTest, CancelledRequestFailsAsCancelled) {
    server.setDefault("POST", "/api/v1/process", test::FakeResponse::held());
    auto client = make();
    CancelToken token;
    ApiRequestOptions options;
    options.cancelToken = &token;
    bool done = false;
    std::exception_ptr error;
    // Named, so the closure (and the references it holds) outlives the suspended coroutine.
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await client->post(Json::object(), options);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto runner = body();
    ASSERT_TRUE(server.waitForRequests(1));
    token.cancel();
    ASSERT_TRUE(test::pumpUntil([&] { return done; }));
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Request cancelled"));
        EXPECT_EQ(causeKind(e), TransportErrorKind::Cancel);
    }
    server.releaseHeld();
}

// Records the stages it sees; its error stage can replay the request once.
class RecordingInterceptor final : public ApiInterceptor {
public:
    RecordingInterceptor(QString name, QStringList* log, bool replay = false)
        : m_name(std::move(name)), m_log(log), m_replay(replay) {}
    QCoro::Task<TransportRequest> onRequest(TransportRequest request) override {
        *m_log << m_name + QStringLiteral(":request");
        request.headers.emplace_back("X-Seen-By-" + m_name.toUtf8(), "1");
        co_return request;
    }
    QCoro::Task<TransportResponse> onResponse(TransportRequest, TransportResponse response) override {
        *m_log << m_name + QStringLiteral(":response");
        co_return response;
    }
    QCoro::Task<TransportResponse> onError(ApiFailure failure) override {
        *m_log << m_name + QStringLiteral(":error");
        if (!m_replay) {
            throw failure.error;
        }
        co_return co_await failure.resend(failure.error.request());
    }

private:
    QString m_name;
    QStringList* m_log;
    bool m_replay;
};

TEST_F(ApiClientTest, InterceptorsRunInOrderAndAnErrorStageMayAnswer) {
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(503, Json::object()));
    server.enqueue("POST", "/api/v1/process", test::FakeResponse::json(200, Json{{"ok", 1}}));
    QStringList log;
    auto client = make();
    client->addInterceptor(std::make_shared<RecordingInterceptor>("a", &log));
    client->addInterceptor(std::make_shared<RecordingInterceptor>("b", &log, true));
    const auto answer = test::awaitTask(client->post(Json{{"x", 1}}));
    EXPECT_EQ(answer.body, (Json{{"ok", 1}}));
    EXPECT_EQ(log, (QStringList{"a:request", "b:request", "a:error", "b:error"}));
    ASSERT_EQ(server.requestCount(), 2);
    const auto& replayed = server.requests().at(1);
    EXPECT_EQ(replayed.json(), (Json{{"x", 1}}));
    EXPECT_EQ(replayed.header("x-seen-by-b"), QByteArray("1"));
    EXPECT_EQ(replayed.header("authorization"), QByteArray("Bearer secret-key"));
}

class ThrowingInterceptor final : public ApiInterceptor {
public:
    QCoro::Task<TransportRequest> onRequest(TransportRequest) override {
        throw std::runtime_error("not a transport error");
        co_return TransportRequest{};
    }
};

TEST_F(ApiClientTest, OtherErrorsPassUnchanged) {
    auto client = make();
    client->addInterceptor(std::make_shared<ThrowingInterceptor>());
    EXPECT_THROW(test::awaitTask(client->post(Json::object())), std::runtime_error);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ApiClientTest, DisposedClientSendsNothing) {
    auto client = make();
    client->dispose();
    const auto e = expectFailure<NetworkException>(client->post(Json::object()));
    EXPECT_EQ(e.message(), QStringLiteral("Request cancelled"));
    EXPECT_EQ(server.requestCount(), 0);
}

} // namespace
} // namespace qn
