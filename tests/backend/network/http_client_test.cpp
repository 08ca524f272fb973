/*
 * Drives HttpClient against a local fake server and checks what becomes of two kinds of answer:
 * one whose connection closes right after the write, and one large enough to cross the decoding
 * threshold. Both fixtures start the server first and only then point the client at it, because
 * the base URL is read from the listening server. Each test queues its response before it sends
 * the request, awaits the call, then compares the answer or the error with its table row.
 */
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
        // Declaring 4096 promises far more than the short JSON holds, so the close arrives while
        // bytes are still owed.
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
            // FAIL records the failure and returns from the test; it throws no TransportError, so
            // the handler below cannot swallow it.
            FAIL() << "a truncated body was accepted";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportErrorKind::ConnectionError);
            // The error carries no response, so a caller cannot pick up the partial body from it.
            EXPECT_FALSE(error.response().has_value());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientClosedAnswer,
                         ::testing::Values(ClosedAnswerCase{"WholeBody", QByteArray(), true},
                                           ClosedAnswerCase{"CutShort", QByteArray("4096"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A large answer is decoded away from the UI thread, and reads exactly as a small one would: JSON
// when it parses, the text itself otherwise (also JSON nested too deep), for a success and for an
// error status alike.
struct LargeAnswerCase {
    const char* name;
    int status;
    enum { Object, Text, TooDeep } body;
};

QByteArray largeAnswerBody(const LargeAnswerCase& c) {
    QByteArray body;
    switch (c.body) {
    case LargeAnswerCase::Object:
        body = R"({"items":[)";
        // Rows are added until the size passes the threshold, whatever its value, and the closing
        // brackets come on top; only row 0 goes without a leading comma.
        for (int i = 0; body.size() <= kDecodeOffThreadBytes; ++i) {
            body += (i ? "," : "") + QByteArray(R"({"id":"row-)") + QByteArray::number(i) + R"(","name":"a row"})";
        }
        return body + "]}";
    // One byte past the threshold, and a run of x is not JSON.
    case LargeAnswerCase::Text: return QByteArray(kDecodeOffThreadBytes + 1, 'x');
    case LargeAnswerCase::TooDeep:
        // The brackets balance and blanks are legal between JSON tokens, so only the depth, one
        // above the limit, keeps this from being read as JSON. The blanks alone already reach the
        // threshold.
        return QByteArray(kMaxJsonDepth + 1, '[') + QByteArray(kDecodeOffThreadBytes, ' ') +
               QByteArray(kMaxJsonDepth + 1, ']');
    }
    return body;
}

class HttpClientLargeAnswer : public ::testing::TestWithParam<LargeAnswerCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        client.setBaseUrl(server.baseUrl().toString());
    }
    test::FakeHttpServer server;
    HttpClient client{std::make_shared<NetworkAccess>(), std::make_shared<test::FakeClock>()};
};

TEST_P(HttpClientLargeAnswer, ReadsAsASmallOneWould) {
    const QByteArray body = largeAnswerBody(GetParam());
    ASSERT_GE(body.size(), kDecodeOffThreadBytes);
    test::FakeResponse response = test::FakeResponse::text(GetParam().status, body, "application/json");
    server.enqueue("GET", QStringLiteral("/large"), response);
    TransportRequest request;
    request.method = "GET";
    request.path = QStringLiteral("/large");
    HttpCallOptions options;
    // Needed for the 500 row, which has to come back as an answer to inspect rather than as an
    // error.
    options.acceptAnyStatus = true;
    const TransportResponse answer = test::awaitTask(client.send(request, QByteArray(), options));
    EXPECT_EQ(answer.statusCode, GetParam().status);
    EXPECT_EQ(answer.rawBody, body);
    // Decoding the same bytes directly gives the reference result, so this holds for parsed JSON
    // and for plain text alike.
    EXPECT_EQ(answer.body, decodeResponseBody(body));
    EXPECT_EQ(answer.body.is_string(), GetParam().body != LargeAnswerCase::Object);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpClientLargeAnswer,
                         ::testing::Values(LargeAnswerCase{"Json", 200, LargeAnswerCase::Object},
                                           LargeAnswerCase{"Text", 200, LargeAnswerCase::Text},
                                           LargeAnswerCase{"NestedTooDeep", 200, LargeAnswerCase::TooDeep},
                                           LargeAnswerCase{"ErrorStatus", 500, LargeAnswerCase::Object}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
