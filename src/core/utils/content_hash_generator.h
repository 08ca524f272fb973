#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace qn {

// A URL's query holds percent escapes that do not decode to valid UTF-8, so no canonical form
// exists. Every caller that hashes outside input catches it.
class UrlFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The duplicate key of an entry: two saves of one web page, in whatever form its address was
// shared, give the same hash, and so do two saves of one file. The hash is also compared by the
// backend and the other clients, so the canonical form must not drift.
class ContentHashGenerator {
public:
    ContentHashGenerator() = delete;

    // The canonical form of an absolute URL with a host: scheme and host lower-cased, alias hosts
    // folded, default port, user info, fragment and tracking parameters dropped, video share forms
    // rewritten to the watch page, remaining query pairs sorted and strictly encoded. nullopt when
    // the text is not an absolute URL with a host.
    // Throws UrlFormatException when query escapes are not valid UTF-8.
    static std::optional<QString> normalizeUrlForHash(const QString& url);

    // Lower-case hex SHA-256 of the canonical form's UTF-8 bytes; nullopt when there is none.
    // Throws UrlFormatException like normalizeUrlForHash.
    static std::optional<QString> hashUrl(const QString& url);

    // Lower-case hex SHA-256 of the file's bytes, computed off the calling thread; nullopt when the
    // file is missing or cannot be read. Never throws.
    static QCoro::Task<std::optional<QString>> hashFile(QString path);
};

} // namespace qn
