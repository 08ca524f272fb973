#include "backend/network/network_failure.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

struct NetworkFailureTestFailureCase {
    QNetworkReply::NetworkError error;
    NetworkFailure failure;
    bool notSent;
};

class NetworkFailureTest : public testing::TestWithParam<NetworkFailureTestFailureCase> {};

TEST_P(NetworkFailureTest, OneReadingOfQtsErrorCodes) {
    const NetworkFailureTestFailureCase& c = GetParam();
    EXPECT_EQ(classifyNetworkError(c.error), c.failure) << c.error;
    EXPECT_EQ(failedBeforeSending(c.error), c.notSent) << c.error;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, NetworkFailureTest,
    testing::Values(NetworkFailureTestFailureCase{QNetworkReply::NoError, NetworkFailure::none, false},
                    NetworkFailureTestFailureCase{QNetworkReply::OperationCanceledError, NetworkFailure::cancelled, false},
                    NetworkFailureTestFailureCase{QNetworkReply::TimeoutError, NetworkFailure::timeout, false},
                    NetworkFailureTestFailureCase{QNetworkReply::ProxyTimeoutError, NetworkFailure::timeout, false},
                    NetworkFailureTestFailureCase{QNetworkReply::ConnectionRefusedError, NetworkFailure::connection, true},
                    NetworkFailureTestFailureCase{QNetworkReply::HostNotFoundError, NetworkFailure::connection, true},
                    NetworkFailureTestFailureCase{QNetworkReply::ProxyConnectionRefusedError, NetworkFailure::connection, true},
                    NetworkFailureTestFailureCase{QNetworkReply::ProxyNotFoundError, NetworkFailure::connection, true},
                    NetworkFailureTestFailureCase{QNetworkReply::RemoteHostClosedError, NetworkFailure::connection, false},
                    NetworkFailureTestFailureCase{QNetworkReply::TemporaryNetworkFailureError, NetworkFailure::connection, false},
                    NetworkFailureTestFailureCase{QNetworkReply::ProxyAuthenticationRequiredError, NetworkFailure::connection, false},
                    NetworkFailureTestFailureCase{QNetworkReply::SslHandshakeFailedError, NetworkFailure::tls, false},
                    NetworkFailureTestFailureCase{QNetworkReply::TooManyRedirectsError, NetworkFailure::protocol, false},
                    NetworkFailureTestFailureCase{QNetworkReply::InsecureRedirectError, NetworkFailure::protocol, false},
                    NetworkFailureTestFailureCase{QNetworkReply::ProtocolFailure, NetworkFailure::protocol, false},
                    NetworkFailureTestFailureCase{QNetworkReply::ContentNotFoundError, NetworkFailure::other, false},
                    NetworkFailureTestFailureCase{QNetworkReply::InternalServerError, NetworkFailure::other, false}));

} // namespace
} // namespace qn
