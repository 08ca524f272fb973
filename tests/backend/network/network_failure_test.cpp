#include "backend/network/network_failure.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

struct FailureCase {
    QNetworkReply::NetworkError error;
    NetworkFailure failure;
    bool notSent;
};

class NetworkFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(NetworkFailureTest, OneReadingOfQtsErrorCodes) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(classifyNetworkError(c.error), c.failure) << c.error;
    EXPECT_EQ(failedBeforeSending(c.error), c.notSent) << c.error;
}

INSTANTIATE_TEST_SUITE_P(
    Errors, NetworkFailureTest,
    testing::Values(FailureCase{QNetworkReply::NoError, NetworkFailure::none, false},
                    FailureCase{QNetworkReply::OperationCanceledError, NetworkFailure::cancelled, false},
                    FailureCase{QNetworkReply::TimeoutError, NetworkFailure::timeout, false},
                    FailureCase{QNetworkReply::ProxyTimeoutError, NetworkFailure::timeout, false},
                    FailureCase{QNetworkReply::ConnectionRefusedError, NetworkFailure::connection, true},
                    FailureCase{QNetworkReply::HostNotFoundError, NetworkFailure::connection, true},
                    FailureCase{QNetworkReply::ProxyConnectionRefusedError, NetworkFailure::connection, true},
                    FailureCase{QNetworkReply::ProxyNotFoundError, NetworkFailure::connection, true},
                    FailureCase{QNetworkReply::RemoteHostClosedError, NetworkFailure::connection, false},
                    FailureCase{QNetworkReply::TemporaryNetworkFailureError, NetworkFailure::connection, false},
                    FailureCase{QNetworkReply::ProxyAuthenticationRequiredError, NetworkFailure::connection, false},
                    FailureCase{QNetworkReply::SslHandshakeFailedError, NetworkFailure::tls, false},
                    FailureCase{QNetworkReply::TooManyRedirectsError, NetworkFailure::protocol, false},
                    FailureCase{QNetworkReply::InsecureRedirectError, NetworkFailure::protocol, false},
                    FailureCase{QNetworkReply::ProtocolFailure, NetworkFailure::protocol, false},
                    FailureCase{QNetworkReply::ContentNotFoundError, NetworkFailure::other, false},
                    FailureCase{QNetworkReply::InternalServerError, NetworkFailure::other, false}));

} // namespace
} // namespace qn
