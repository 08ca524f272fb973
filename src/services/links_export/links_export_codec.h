#pragma once

#include "backend/network/mobile_api_json.h"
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

// What is wrong with a text the reader could not take as an export, in terms a user can act on.
enum class MalformedExportKind { empty, endsInsideEntry, endsEarly, notJson, numberTooLarge };

// What is wrong with such a text, and the line of the fault (counted from 1; 0 for an empty text).
struct MalformedExport {
    MalformedExportKind kind = MalformedExportKind::notJson;
    int line = 0;
    friend bool operator==(const MalformedExport&, const MalformedExport&) = default;
};

// A text that is no readable export. The screens word it from its kind and line in the user's
// language; the message says the same in English, for the log.
class MalformedExportError : public JsonFormatError {
public:
    MalformedExportError(MalformedExportKind kind, int line);
    MalformedExportKind kind() const noexcept { return m_fault.kind; }
    int line() const noexcept { return m_fault.line; }
    const MalformedExport& fault() const noexcept { return m_fault; }

private:
    MalformedExport m_fault;
};

// The JSON form of an export document. The writer keeps a fixed key order and no white space; the
// reader takes any order and ignores keys it does not know.
//
// Failures of the readers: LinksExportCodecException for the size limit and missing or
// unsupported fields; MalformedExportError (a JsonFormatError) for text that is not JSON (or not
// UTF-8), naming what is wrong (empty, cut off inside an entry or elsewhere, not JSON, a number too
// large) and on which line; JsonFormatError for a text that nests too deep;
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
