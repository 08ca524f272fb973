#include "core/utils/capture_content_hash.h"

#include "core/utils/content_hash_generator.h"

namespace qn {

namespace {

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// A query with undecodable escapes has no canonical form; such a URL simply gets no hash.
std::optional<QString> hashUrlOrNone(const QString& url) {
    try {
        return ContentHashGenerator::hashUrl(url);
    } catch (const UrlFormatException&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> contentHashToStore(const std::optional<QString>& newHash,
                                          const std::optional<QString>& storedHash) {
    if (auto fresh = trimmedNonEmpty(newHash)) {
        return fresh;
    }
    return trimmedNonEmpty(storedHash);
}

QCoro::Task<std::optional<QString>> resolveCaptureContentHash(std::optional<QString> localFilePath,
                                                              std::optional<QString> url) {
    if (const auto trimmedUrl = trimmedNonEmpty(url)) {
        co_return hashUrlOrNone(*trimmedUrl);
    }
    if (const auto trimmedPath = trimmedNonEmpty(localFilePath)) {
        co_return co_await ContentHashGenerator::hashFile(*trimmedPath);
    }
    co_return std::nullopt;
}

std::optional<QString> contentHashForMoveCheck(const std::optional<QString>& storedHash,
                                               const std::optional<QString>& url) {
    if (auto stored = trimmedNonEmpty(storedHash)) {
        return stored;
    }
    if (const auto trimmedUrl = trimmedNonEmpty(url)) {
        return hashUrlOrNone(*trimmedUrl);
    }
    return std::nullopt;
}

} // namespace qn
