#pragma once

#include "core/utils/clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qn {

struct WebPageTitleFetchOptions {
    // Drives the connect and receive time-outs. Required.
    std::shared_ptr<Clock> clock;
    // The run's shared manager to send through (its kept-alive connections and proxy choice).
    // Required.
    QNetworkAccessManager* network = nullptr;
    // When set, an address whose host it refuses is not fetched: neither the first one nor the
    // target of any redirect (each hop is checked before it is requested).
    std::function<bool(const QString& host)> refuseHost;
};

inline constexpr std::chrono::milliseconds kWebPageTitleConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kWebPageTitleReceiveTimeout{5000};
inline constexpr int kWebPageTitleMaxRedirects = 5;
inline constexpr int kWebPageTitleMaxChars = 81920;

// Fetches the page at a web address and reads its title. Never raises: anything that goes wrong
// is logged (tag "WebPageTitle") and gives absent. A text that is not an http(s) address gives
// absent without any request.
// Without a clock or a manager it throws std::invalid_argument (a wiring fault, not a fetch failure).
QCoro::Task<std::optional<QString>> fetchWebPageTitle(QString url, WebPageTitleFetchOptions options);

// The page title in an HTML text: an Open Graph title, else the title element; decoded and on one
// line. Absent when none is usable.
std::optional<QString> extractWebPageTitle(const QString& html);

} // namespace qn
