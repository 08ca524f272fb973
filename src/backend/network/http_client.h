#pragma once

#include "core/errors/transport_error.h"
#include "backend/network/cancel_token.h"
#include "backend/network/network_access.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;
class QIODevice;
class QNetworkReply;

namespace qn {

// The three limits of one exchange. Absent means no limit.
//  - connect: from the start until the request (or its body) begins to go out;
//  - send: while the request body goes out (restarted by every chunk written);
//  - receive: from the request having gone out (the whole body written) until the answer is
//    complete (restarted by every chunk that arrives).
//  - total: from the start until the answer is complete, whatever progress is made (a server that
//    drips its answer never runs out the receive limit).
struct HttpClientTimeouts {
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> send;
    std::optional<std::chrono::milliseconds> receive;
    std::optional<std::chrono::milliseconds> total;
};

// The most of an answer body an HTTP client keeps unless told otherwise: well above the largest
// answer of the API (a page of 500 links with their texts is a few MiB).
inline constexpr qint64 kDefaultMaxBodyBytes = 32LL * 1024 * 1024;

// Where a redirect may lead. Requests of the API clients carry credentials (bearer token, device
// id, processing key): their redirects stay within the origin the request was meant for, and an
// answer that points elsewhere is handed back as it is (a 3xx status), never followed.
enum class RedirectPolicy { SameOriginOnly, NoLessSafe };

struct HttpCallOptions {
    // Replaces the client's receive limit for this one request.
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Replaces the client's overall deadline for this one request.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // Replaces the client's body limit for this one request.
    std::optional<qint64> maxBodyBytes;
    // When set, the body is written here as it arrives instead of being kept in the answer (whose
    // rawBody then stays empty and body null).
    QPointer<QIODevice> bodySink;
    // Hands back every answer whatever its status; otherwise a status outside 200 to 299 fails as
    // a bad answer that keeps the answer.
    bool acceptAnyStatus = false;
    // Leaves the body of an answer of 200 to 299 undecoded (body null, rawBody the bytes) for a
    // caller that reads the text its own way; other answers are decoded as always.
    bool keepRawBody = false;
    QPointer<CancelToken> cancelToken;
};

// One part of a multipart form: a plain field, or a file part when fileName is given.
struct MultipartPart {
    QByteArray name;
    QByteArray data;
    std::optional<QString> fileName;
    std::optional<QByteArray> contentType;
    // A file part may stream its content from this file instead of data.
    std::optional<QString> filePath;
};

// A light HTTP client over the run's shared network access (its connections and proxy choice):
// a base address, default headers and the three limits. Every failure is a TransportError; time
// limits run on the given Clock. Clients are cheap to make; closing (or destroying) one cancels
// what it still has in flight.
class HttpClient : public QObject {
    Q_OBJECT
public:
    HttpClient(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~HttpClient() override;

    const std::shared_ptr<NetworkAccess>& network() const { return m_network; }

    void setBaseUrl(QString baseUrl) { m_baseUrl = std::move(baseUrl); }
    const QString& baseUrl() const { return m_baseUrl; }

    void setTimeouts(HttpClientTimeouts timeouts) { m_timeouts = timeouts; }
    const HttpClientTimeouts& timeouts() const { return m_timeouts; }
    void setConnectTimeout(std::optional<std::chrono::milliseconds> t) { m_timeouts.connect = t; }
    void setReceiveTimeout(std::optional<std::chrono::milliseconds> t) { m_timeouts.receive = t; }
    void setSendTimeout(std::optional<std::chrono::milliseconds> t) { m_timeouts.send = t; }
    void setTotalTimeout(std::optional<std::chrono::milliseconds> t) { m_timeouts.total = t; }

    // An answer body larger than this fails the exchange (a TransportError of kind Unknown).
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }
    void setRedirectPolicy(RedirectPolicy policy) { m_redirectPolicy = policy; }

    // Sent with every request unless the request carries the same header.
    void setDefaultHeader(const QByteArray& name, const QByteArray& value);
    void removeDefaultHeader(const QByteArray& name);
    const std::vector<std::pair<QByteArray, QByteArray>>& defaultHeaders() const { return m_defaultHeaders; }

    // The full address of a path: a path that is already an absolute http(s) address stays as it
    // is, any other is appended to the base address.
    QUrl resolve(const QString& path) const;
    // The request as it goes out: the address resolved and the default headers added.
    TransportRequest prepare(TransportRequest request) const;

    // Sends the request (method, path or url, headers, extras) with the given body. The answer is
    // decoded as JSON when it parses, kept as a JSON string otherwise, null when empty.
    QCoro::Task<TransportResponse> send(TransportRequest request, QByteArray body = {},
                                        HttpCallOptions options = {});
    // The same with a multipart form as body; the form's own content type replaces any other.
    QCoro::Task<TransportResponse> sendMultipart(TransportRequest request, std::vector<MultipartPart> parts,
                                                 HttpCallOptions options = {});

    // Refuses new requests from now on; with force it also cancels everything still in flight.
    void close(bool force = true);
    bool isClosed() const { return m_closed; }

private:
    QCoro::Task<TransportResponse> run(TransportRequest request, QNetworkReply* reply, HttpCallOptions options);
    QNetworkAccessManager* manager();
    QNetworkRequest networkRequest(const TransportRequest& request) const;

    std::shared_ptr<NetworkAccess> m_network;
    std::shared_ptr<Clock> m_clock;
    QString m_baseUrl;
    HttpClientTimeouts m_timeouts;
    std::vector<std::pair<QByteArray, QByteArray>> m_defaultHeaders;
    std::vector<QPointer<QNetworkReply>> m_inFlight;
    qint64 m_maxBodyBytes = kDefaultMaxBodyBytes;
    RedirectPolicy m_redirectPolicy = RedirectPolicy::SameOriginOnly;
    bool m_closed = false;
};

// The proxy of a directive: "PROXY host:port" gives that HTTP proxy, anything else no proxy.
QNetworkProxy proxyForDirective(const QString& directive);

// Decodes an answer body the way the clients read it: JSON when it parses, the text as a JSON
// string otherwise, null when there is no body.
Json decodeResponseBody(const QByteArray& raw);
// The same, on the thread pool for an answer of kDecodeOffThreadBytes and more: a delta page of
// thousands of changed rows took the UI thread for a long stretch to parse.
inline constexpr qsizetype kDecodeOffThreadBytes = 256 * 1024;
QCoro::Task<Json> decodeResponseBodyOffThreadWhenLarge(QByteArray raw);

} // namespace qn
