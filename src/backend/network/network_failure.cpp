/*
 * Sorts Qt's network error codes into the few kinds the rest of the program tells apart, and
 * separately answers whether a failure came before the request went out. Both are plain switches
 * without state.
 */
#include "backend/network/network_failure.h"

namespace qn {

NetworkFailure classifyNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::NoError:
        return NetworkFailure::none;
    case QNetworkReply::OperationCanceledError:
        return NetworkFailure::cancelled;
    case QNetworkReply::TimeoutError:
    // A proxy that does not answer in time counts as a timeout, unlike the other proxy errors,
    // which count as connection trouble.
    case QNetworkReply::ProxyTimeoutError:
        return NetworkFailure::timeout;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return NetworkFailure::connection;
    case QNetworkReply::SslHandshakeFailedError:
        return NetworkFailure::tls;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
        return NetworkFailure::protocol;
    // HTTP status errors land here, for example ContentNotFoundError for a 404.
    default:
        return NetworkFailure::other;
    }
}

// Narrower than NetworkFailure::connection: RemoteHostClosedError or a timeout can come after the
// server has received the request, so both give false.
bool failedBeforeSending(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

} // namespace qn
