#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qn {

// What the HTTP layer reports for a failed exchange. The API clients' interceptors, the backend
// error parser and the processing error classification all read it.
enum class TransportErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadResponse,      // an answer came with an error status
    Cancel,
    ConnectionError,  // refused, reset, DNS, TLS …
    Unknown,
};

QString transportErrorKindName(TransportErrorKind kind);

struct TransportRequest {
    QByteArray method;
    QUrl url;                 // full URL, query included
    QString path;             // the path as the caller gave it (relative to the base URL)
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QVariantMap extras;       // "_retryCount", "noReceiveTimeoutRetry", "_mobileSyncStartMs" …
};

struct TransportResponse {
    int statusCode = 0;
    QString statusMessage;    // the HTTP reason phrase, may be empty
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray rawBody;
    // The body decoded as JSON when it parsed as JSON; a plain text body is kept as a JSON string;
    // no body at all is null.
    nlohmann::ordered_json body;
};

class TransportError : public std::exception {
public:
    TransportError(TransportErrorKind kind, TransportRequest request,
                   std::optional<TransportResponse> response = std::nullopt,
                   std::optional<QString> message = std::nullopt);

    TransportErrorKind kind() const noexcept { return m_kind; }
    const TransportRequest& request() const noexcept { return m_request; }
    TransportRequest& request() noexcept { return m_request; }
    const std::optional<TransportResponse>& response() const noexcept { return m_response; }
    const std::optional<QString>& message() const noexcept { return m_message; }

    // True when the request certainly never left this machine (connection refused, host not found,
    // the connect limit ran out before anything was sent), so the server cannot have acted on it.
    // Set by the HTTP layer from Qt's error codes, never from their texts.
    bool notSent() const noexcept { return m_notSent; }
    TransportError& setNotSent(bool notSent = true) noexcept {
        m_notSent = notSent;
        return *this;
    }

    QString toString() const;
    const char* what() const noexcept override;

private:
    TransportErrorKind m_kind;
    TransportRequest m_request;
    std::optional<TransportResponse> m_response;
    std::optional<QString> m_message;
    bool m_notSent = false;
    mutable std::string m_what;
};

} // namespace qn
