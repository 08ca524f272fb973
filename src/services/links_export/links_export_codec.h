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

// What keeps a document from being written or read as an export, for the screens to word: too
// large; not an object at the top; a field it must have missing or unreadable (named in `field`);
// an export of a schema this reader does not know (the version in `field`).
enum class LinksExportFault { tooLarge, notAnObject, missingField, unsupportedVersion };

// An export or import document that is too large or not valid. The message says what is wrong in
// English, for the log; the fault and the field name it for the screens.
class LinksExportCodecException : public std::runtime_error {
public:
    LinksExportCodecException(LinksExportFault fault, QString message, QString field = {});
    const QString& message() const noexcept { return m_message; }
    LinksExportFault fault() const noexcept { return m_fault; }
    // The field the fault names (a JSON key, or the unsupported version); empty for the others.
    const QString& field() const noexcept { return m_field; }
    // "LinksExportCodecException: <message>"
    QString toString() const;

private:
    QString m_message;
    LinksExportFault m_fault;
    QString m_field;
};

// What is wrong with a text the reader could not take as an export, in terms a user can act on.
// A text nested deeper than the reader follows has no line to name (0).
enum class MalformedExportKind { empty, endsInsideEntry, endsEarly, notJson, numberTooLarge, nestsTooDeep };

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
// large) and on which line, or that it nests deeper than kMaxJsonDepth;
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
