#pragma once

#include "core/utils/clock.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace qn {

struct WebPageTitleFetchOptions {
    // Drives the connect and receive time-outs; the system clock when null.
    std::shared_ptr<Clock> clock;
    // The HTTP client to send through; the call makes its own when null. Either way the process-wide
    // proxy choice applies, since it is installed as the application proxy factory.
    QNetworkAccessManager* network = nullptr;
};

inline constexpr std::chrono::milliseconds kWebPageTitleConnectTimeout{5000};
inline constexpr std::chrono::milliseconds kWebPageTitleReceiveTimeout{5000};
inline constexpr int kWebPageTitleMaxRedirects = 5;
inline constexpr int kWebPageTitleMaxChars = 81920;

// Fetches the page at a web address and reads its title. Never raises: anything that goes wrong
// is logged (tag "WebPageTitle") and gives absent. A text that is not an http(s) address gives
// absent without any request.
QCoro::Task<std::optional<QString>> fetchWebPageTitle(QString url, WebPageTitleFetchOptions options = {});

// The page title in an HTML text: an Open Graph title, else the title element; decoded and on one
// line. Absent when none is usable.
std::optional<QString> extractWebPageTitle(const QString& html);

} // namespace qn
