#pragma once

#include "core/utils/json.h"
#include "core/domain/entities/links_export_document.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace qn {

// The most an export document's JSON text may hold, in UTF-8 bytes, written or read.
inline constexpr qsizetype kLinksExportMaxBytes = 10 * 1024 * 1024;

// An export or import document that is too large or not valid.
class LinksExportCodecException : public std::runtime_error {
public:
    explicit LinksExportCodecException(QString message);
    const QString& message() const noexcept { return m_message; }
    // "LinksExportCodecException: <message>"
    QString toString() const;

private:
    QString m_message;
};

// The JSON form of an export document. The writer keeps a fixed key order and no white space; the
// reader takes any order and ignores keys it does not know.
//
// Failures of the readers: LinksExportCodecException for the size limit and missing or
// unsupported fields; JsonFormatError for text that is not JSON (or not UTF-8), saying in plain
// words what is wrong (empty, cut off inside an entry or elsewhere, not JSON) and on which line;
// JsonTypeError for a "username", "user_id", "content_hash" or "workspace_id" that is neither a
// string nor null; ArgumentError for an "app_type" other than "mobile", "web" and "extension".
class LinksExportCodec {
public:
    LinksExportCodec() = delete;

    static Json encode(const LinksExportDocument& document);
    static QByteArray encodeJsonBytes(const LinksExportDocument& document);
    static QString encodeJsonString(const LinksExportDocument& document);

    static LinksExportDocument decode(const Json& object);
    // The size limit is checked before the text is parsed.
    static LinksExportDocument decodeJsonBytes(const QByteArray& utf8);
    static LinksExportDocument decodeJsonString(const QString& text);

    // The message of the size-limit failure, on writing and on reading.
    static QString sizeLimitMessage(qsizetype maxBytes = kLinksExportMaxBytes);
};

} // namespace qn
