#pragma once

// What the video clients share for the public sites' pages and answers: requests as a browser
// sends them, a client without credentials, and readers of their JSON.

#include "core/errors/transport_error.h"
#include "core/utils/json.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qn {

class Clock;
class HttpClient;
class NetworkAccess;

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// The headers of a desktop browser that reads the page in English.
const HttpHeaders& browserHeaders();

TransportRequest webRequest(QByteArray method, const QUrl& url, HttpHeaders headers = {});

// A client for a public site with the limit for connecting and for the answer: no credentials, so
// its redirects may lead to other hosts.
std::unique_ptr<HttpClient> publicWebClient(std::shared_ptr<NetworkAccess> network, std::shared_ptr<Clock> clock,
                                            std::chrono::milliseconds timeout);

// The address with the query value set (added, or replacing every earlier one).
QUrl withQueryItem(QUrl url, const QString& key, const QString& value);

// The value under key when it is an object; nullptr otherwise.
const Json* jsonObjectAt(const Json& object, const char* key);
// The value under key when it is a text.
std::optional<QString> jsonTextAt(const Json& object, const char* key);

} // namespace qn
