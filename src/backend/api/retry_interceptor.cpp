/*
 * Decides from a transport error and the count of retries made whether another attempt makes
 * sense.
 */
#include "backend/api/retry_interceptor.h"


namespace qn {

bool transportFailure(const TransportError& error) {
    switch (error.kind()) {
    case TransportErrorKind::Cancel:
        return false;
    case TransportErrorKind::ConnectionTimeout:
    case TransportErrorKind::SendTimeout:
    case TransportErrorKind::ReceiveTimeout:
    case TransportErrorKind::ConnectionError:
        return true;
    case TransportErrorKind::BadResponse:
        return false;
    case TransportErrorKind::Unknown:
        // An unknown error that still carries an answer got through to the server, so it does not
        // count.
        return !error.response().has_value();
    }
    return false;
}

bool stopOfflineTransportRetry(const TransportError& error, int retryCount, const BackendReachability& reachability) {
    if (!transportFailure(error) || retryCount < 1) {
        return false;
    }
    // With retryCount 0 the first failure returns above unreported; from 1 on it is reported here.
    reachability.report(false);
    return true;
}

bool retryAllowedFor(const TransportError& error) {
    if (error.kind() != TransportErrorKind::ReceiveTimeout) {
        return true;
    }
    // A request without the mark reads as false here and may be retried.
    return !error.request().extras.value(QStringLiteral("noReceiveTimeoutRetry")).toBool();
}

} // namespace qn
