#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace qn {

// What the host program says one shared item is.
enum class SharedMediaType { image, video, text, file, url };

QString toWire(SharedMediaType type);

// One item of a batch shared into the application: a file path ("/" separators), a web address or
// plain text, with what the sharing side said about it.
struct SharedMediaFile {
    QString path;
    SharedMediaType type = SharedMediaType::text;
    std::optional<QString> mimeType;
    std::optional<QString> message;
    // Only ever written to logs.
    std::optional<QString> thumbnail;
    std::optional<qint64> duration;

    bool operator==(const SharedMediaFile&) const = default;
};

using SharedMediaBatch = QList<SharedMediaFile>;

// A batch text from the host that is not a JSON array of well-formed item objects.
class ShareBatchFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes the host's batch text: a JSON array of objects with "path" and "type" (one of the five
// item types) and optionally "mimeType", "message", "thumbnail" (strings) and "duration" (integer).
// An absent text (the channel's null) is an empty batch. Throws ShareBatchFormatException.
SharedMediaBatch decodeSharedMediaBatch(const std::optional<QString>& jsonText);
// The same format, as the host writes it.
QString encodeSharedMediaBatch(const SharedMediaBatch& batch);

} // namespace qn
