#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace qn {

// Settings of the processing client, fixed at construction. The key comes from the QN_API_KEY
// setting; it is never compiled in and never logged.
struct ApiConfig {
    QString baseUrl;
    std::optional<QString> apiKey;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{30000};
    std::chrono::milliseconds sendTimeout{60000};
    // The most one call may take, however steadily its answer trickles in (the processing call
    // itself may wait 120 s for its first byte).
    std::chrono::milliseconds totalTimeout{300000};
};

} // namespace qn
