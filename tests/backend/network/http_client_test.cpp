#include "backend/network/http_client.h"

#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

struct ClosedAnswerCase {
    const char* name;
    QByteArray declaredLength; // empty: the server states the real length
    bool expectAnswer;
};

class HttpClientClosedAnswer : public ::testing::TestWithParam<ClosedAnswerCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        client.setBaseUrl(server.baseUrl().toString());
    }
    test::FakeHttpServer server;
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    HttpClient client{std::make_shared<NetworkAccess>(), clock};
};

// A server that closes the connection after its answer is fine when the body is whole, but a body
// cut short by the close must fail rather than be handed on as a (corrupted) answer.
TEST_P(HttpClientClosedAnswer, AcceptsOnlyAWholeBody) {
    test::FakeResponse response = test::FakeResponse::json(200, Json{{"items", Json::array({1, 2, 3})}});
    if (!GetParam().declaredLength.isEmpty()) {
        response.withHeader("Content-Length", GetParam().declaredLength);
    }
    response.closeAfterWrite = true;
    server.enqueue("GET", QStringLiteral("/data"), response);

    TransportRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/data");
    if (GetParam().expectAnswer) {
        const TransportResponse answer = test::awaitTask(client.send(request));
        EXPECT_EQ(answer.statusCode, 200);
        EXPECT_EQ(answer.body["items"].size(), 3u);
    } else {
        try {
            test::awaitTask(client.send(request));
            FAIL() << "a truncated body was accepted";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportErrorKind::ConnectionError);
            EXPECT_FALSE(error.response().has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientClosedAnswer,
                         ::testing::Values(ClosedAnswerCase{"WholeBody", QByteArray(), true},
                                           ClosedAnswerCase{"CutShort", QByteArray("4096"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
