#pragma once

#include <QNetworkReply>

namespace qn {

// What a Qt network error means for an exchange, the one reading of Qt's error codes: the HTTP
// client turns it into a transport error kind, the link health check into its outcome.
enum class NetworkFailure {
    none,
    cancelled,   // aborted before an answer
    timeout,     // the connection or the proxy gave up waiting
    connection,  // no usable connection: refused, reset, name not found, proxy trouble
    tls,         // the TLS handshake failed
    protocol,    // the exchange broke the rules: too many or unsafe redirects, bad framing
    other,       // an answer with an error status, or something Qt does not name
};

NetworkFailure classifyNetworkError(QNetworkReply::NetworkError error);

// The connection failures after which the request cannot have reached the server.
bool failedBeforeSending(QNetworkReply::NetworkError error);

} // namespace qn
