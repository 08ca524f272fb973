/*
 * Builds the requests and clients used for public web pages and picks typed values out of their
 * JSON answers. The free functions share no changeable state. The JSON readers answer with null or
 * none for a missing key or a wrong type, so callers can walk an answer without throwing.
 */
#include "services/video/video_web.h"

#include "backend/network/http_client.h"
#include "core/utils/json_coercion.h"

#include <QUrlQuery>

namespace qn {

const HttpHeaders& browserHeaders() {
    static const HttpHeaders headers{
        {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/121.0.0.0 Safari/537.36"},
        {"Accept-Language", "en-US,en;q=0.9"},
    };
    return headers;
}

TransportRequest webRequest(QByteArray method, const QUrl& url, HttpHeaders headers) {
    TransportRequest request;
    request.method = std::move(method);
    request.url = url;
    // The address goes in twice: whole as url, and as text in path.
    request.path = url.toString();
    request.headers = std::move(headers);
    return request;
}

std::unique_ptr<HttpClient> publicWebClient(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                            std::chrono::milliseconds timeout) {
    auto client = std::make_unique<HttpClient>(std::move(network), std::move(clock));
    client->setRedirectPolicy(RedirectPolicy::NoLessSafe);
    client->setConnectTimeout(timeout);
    client->setReceiveTimeout(timeout);
    return client;
}

QUrl withQueryItem(QUrl url, const QString& key, const QString& value) {
    // Removing before adding leaves one value: "?fmt=a&lang=en" with fmt=json3 becomes
    // "?lang=en&fmt=json3".
    QUrlQuery query(url);
    query.removeAllQueryItems(key);
    query.addQueryItem(key, value);
    url.setQuery(query);
    return url;
}

const Json* jsonObjectAt(const Json& object, const char* key) {
    const Json* value = jsonField(object, key);
    // The pointer leads into the caller's object and is valid only while that object lives
    // unchanged.
    return value && value->is_object() ? value : nullptr;
}

std::optional<QString> jsonTextAt(const Json& object, const char* key) {
    const Json* value = jsonField(object, key);
    // A number is no text here: {"n": 5} gives none, not "5".
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return toQString(value->get_ref<const std::string&>());
}

} // namespace qn
