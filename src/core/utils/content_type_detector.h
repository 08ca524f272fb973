#pragma once

#include <QString>

#include <optional>

namespace qn {

// The call type of an AI processing request, so the backend treats a video, a social post, a
// podcast and a plain page each its own way.
class ContentTypeDetector {
public:
    // Callers without a source type pass "website".
    static QString detect(const std::optional<QString>& localMediaPath, const QString& sourceType,
                          const std::optional<QString>& url);
};

} // namespace qn
