#include "core/utils/processing_error_classifier.h"

#include "core/errors/app_exception.h"
#include "core/errors/transport_error.h"
#include "core/models/processing_response.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

TransportError transportError(TransportErrorKind kind, std::optional<int> status = std::nullopt,
                              std::optional<QString> message = std::nullopt) {
    std::optional<TransportResponse> response;
    if (status) {
        response = TransportResponse{};
        response->statusCode = *status;
    }
    return TransportError(kind, TransportRequest{}, std::move(response), std::move(message));
}

struct TransportCase {
    const char* name;
    TransportErrorKind kind;
    std::optional<int> status;
    std::optional<QString> message;
    const char* expected;
};

class ClassifyTransportTest : public ::testing::TestWithParam<TransportCase> {};

TEST_P(ClassifyTransportTest, BareAndAsNetworkCause) {
    const auto& c = GetParam();
    const TransportError error = transportError(c.kind, c.status, c.message);
    EXPECT_EQ(ProcessingErrorClassifier::classifyException(std::make_exception_ptr(error)), c.expected);
    // The processing client raises every transport failure as a NetworkException caused by it.
    const NetworkException wrapped(QStringLiteral("Processing failed"), std::make_exception_ptr(error));
    EXPECT_EQ(ProcessingErrorClassifier::classifyException(std::make_exception_ptr(wrapped)), c.expected);
}

using K = TransportErrorKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyTransportTest,
    ::testing::Values(
        TransportCase{"ReceiveTimeoutNoMessage", K::ReceiveTimeout, {}, {}, "retry:timeout:receiveTimeout"},
        TransportCase{
            "ConnectionTimeoutNoMessage", K::ConnectionTimeout, {}, {}, "retry:timeout:connectionTimeout"},
        TransportCase{
            "SendTimeoutWithMessage", K::SendTimeout, {}, QStringLiteral("slow"), "retry:timeout:slow"},
        TransportCase{"NotFound", K::BadResponse, 404, QStringLiteral("Not found"),
                      "noretry:http:404:Not found"},
        TransportCase{"ClientErrorNoMessage", K::BadResponse, 400, {}, "noretry:http:400:"},
        TransportCase{"RateLimited", K::BadResponse, 429, QStringLiteral("slow down"),
                      "retry:rate_limited:429"},
        TransportCase{"ServerError", K::BadResponse, 503, {}, "retry:server:503"},
        TransportCase{"Redirect", K::BadResponse, 302, {}, "retry:bad_response:302"},
        TransportCase{"NoStatus", K::BadResponse, {}, {}, "retry:bad_response:?"},
        TransportCase{"Cancelled", K::Cancel, {}, QStringLiteral("x"), "noretry:cancelled"},
        TransportCase{"Refused",
                      K::ConnectionError,
                      {},
                      QStringLiteral("Connection refused"),
                      "retry:network:Connection refused"},
        TransportCase{
            "ConnectionErrorNoMessage", K::ConnectionError, {}, {}, "retry:network:connectionError"},
        TransportCase{"Unknown", K::Unknown, {}, QStringLiteral("boom"), "retry:request:unknown:boom"},
        TransportCase{"UnknownNoMessage", K::Unknown, {}, {}, "retry:request:unknown:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClassifyExceptionTest, HttpExceptionIsClassifiedByItsTransportCause) {
    const HttpException error(QStringLiteral("HTTP 404"), std::make_exception_ptr(transportError(
                                                              K::BadResponse, 404, QStringLiteral("Gone"))));
    EXPECT_EQ(ProcessingErrorClassifier::classifyException(std::make_exception_ptr(error)),
              QStringLiteral("noretry:http:404:Gone"));
}

TEST(ClassifyExceptionTest, OtherErrorsAreUnknownWithTheirTextForm) {
    const auto classify = [](std::exception_ptr e) {
        return ProcessingErrorClassifier::classifyException(e);
    };
    EXPECT_EQ(classify(std::make_exception_ptr(DatabaseException(QStringLiteral("disk full")))),
              QStringLiteral("retry:unknown:DatabaseException: disk full"));
    EXPECT_EQ(classify(std::make_exception_ptr(NetworkException(QStringLiteral("offline")))),
              QStringLiteral("retry:unknown:NetworkException: offline"));
    EXPECT_EQ(classify(std::make_exception_ptr(std::runtime_error("bad"))),
              QStringLiteral("retry:unknown:bad"));
    EXPECT_EQ(classify(std::make_exception_ptr(42)), QStringLiteral("retry:unknown:Unknown error"));
}

TEST(ClassifyExceptionTest, LongDetailsAreCut) {
    const QString longText(5000, u'x');
    EXPECT_EQ(ProcessingErrorClassifier::classifyException(
                  std::make_exception_ptr(transportError(K::ConnectionError, {}, longText)))
                  .size(),
              2000);
    EXPECT_EQ(ProcessingErrorClassifier::_trim(QString(2000, u'y')), QString(2000, u'y'));
}

struct BackendCase {
    const char* name;
    const char* state;
    std::optional<QString> message;
    QString expected;
};

class ClassifyBackendResponseTest : public ::testing::TestWithParam<BackendCase> {};

TEST_P(ClassifyBackendResponseTest, GivesStoredText) {
    const auto& c = GetParam();
    ProcessingResponse response;
    response.state = QString::fromUtf8(c.state);
    response.stateMessage = c.message;
    EXPECT_EQ(ProcessingErrorClassifier::classifyBackendResponse(response), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassifyBackendResponseTest,
    ::testing::Values(
        BackendCase{"FailedNoMessage", "failed", {}, QStringLiteral("retry:backend:failed")},
        BackendCase{"FailedBlankMessage", "failed", QStringLiteral("   "),
                    QStringLiteral("retry:backend:failed")},
        BackendCase{"Invalid", "failed", QStringLiteral(" Invalid URL "),
                    QStringLiteral("noretry:backend:Invalid URL")},
        BackendCase{"ValidationInState", "validation_error", {}, QStringLiteral("noretry:backend:")},
        BackendCase{"ServerBeforeAi", "failed", QStringLiteral("Model overloaded"),
                    QStringLiteral("retry:server:backend")},
        BackendCase{"Llm", "failed", QStringLiteral("LLM error"), QStringLiteral("retry:ai:LLM error")},
        BackendCase{"AiWithBlank", "failed", QStringLiteral("AI failure"),
                    QStringLiteral("retry:ai:AI failure")},
        BackendCase{"Other", "failed", QStringLiteral("Something broke"),
                    QStringLiteral("retry:backend:Something broke")},
        BackendCase{"TimeoutState", "timeout", {}, QStringLiteral("retry:timeout:backend")},
        BackendCase{"TimedOut", "failed", QStringLiteral("Upstream timed out"),
                    QStringLiteral("retry:timeout:backend")},
        BackendCase{"TooMany", "failed", QStringLiteral("Too many requests"),
                    QStringLiteral("retry:rate_limited:backend")},
        BackendCase{"ErrorStateNoMessage", "error", {}, QStringLiteral("retry:backend:")},
        BackendCase{"UpperCaseFailedState", "FAILED", {}, QStringLiteral("retry:backend:failed")},
        BackendCase{"BadRequestKeepsCase", "failed", QStringLiteral("Bad Request: no URL"),
                    QStringLiteral("noretry:backend:Bad Request: no URL")},
        BackendCase{"Malformed", "error", QStringLiteral("MALFORMED body"),
                    QStringLiteral("noretry:backend:MALFORMED body")},
        BackendCase{"ValidationBeatsTimeout", "timeout", QStringLiteral("validation timed out"),
                    QStringLiteral("noretry:backend:validation timed out")},
        BackendCase{"RateLimitWords", "failed", QStringLiteral("Rate limit hit"),
                    QStringLiteral("retry:rate_limited:backend")},
        BackendCase{"Status429", "failed", QStringLiteral("upstream 429"),
                    QStringLiteral("retry:rate_limited:backend")},
        BackendCase{"Unavailable", "failed", QStringLiteral("Service Unavailable"),
                    QStringLiteral("retry:server:backend")},
        BackendCase{"Gateway504", "failed", QStringLiteral("got 504"), QStringLiteral("retry:server:backend")},
        BackendCase{"OpenRouter", "failed", QStringLiteral("OpenRouter refused"),
                    QStringLiteral("retry:ai:OpenRouter refused")},
        BackendCase{"AiWordNeedsTrailingBlank", "failed", QStringLiteral("said ai"),
                    QStringLiteral("retry:backend:said ai")},
        BackendCase{"LongMessageCut", "failed", QString(5000, u'z'),
                    QStringLiteral("retry:backend:") + QString(2000 - 14, u'z')}),
    [](const auto& info) { return std::string(info.param.name); });

struct DetailCase {
    const char* name;
    QString stored;
    QString expected;
};

class UserFacingDetailTest : public ::testing::TestWithParam<DetailCase> {};

TEST_P(UserFacingDetailTest, StripsRetryWordAndCategory) {
    EXPECT_EQ(ProcessingErrorClassifier::userFacingDetail(GetParam().stored), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserFacingDetailTest,
    ::testing::Values(
        DetailCase{"Http", QStringLiteral("noretry:http:404:Not found"), QStringLiteral("404:Not found")},
        DetailCase{"Network", QStringLiteral("retry:network:Connection refused"),
                   QStringLiteral("Connection refused")},
        DetailCase{"Cancelled", QStringLiteral("noretry:cancelled"), QStringLiteral("cancelled")},
        DetailCase{"BackendFailed", QStringLiteral("retry:backend:failed"), QStringLiteral("failed")},
        DetailCase{"Empty", QString(), QString()},
        DetailCase{"ColonLast", QStringLiteral("retry:backend:"), QStringLiteral("backend:")},
        DetailCase{"UpperCaseWord", QStringLiteral("RETRY:server:503"), QStringLiteral("503")},
        DetailCase{"NoRetryWord", QStringLiteral("plain text"), QStringLiteral("plain text")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
