#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace qn {

// A request path relative to an API base, built from fixed pieces and values. Values (ids, tokens,
// stored media paths) come from outside: each is percent-encoded as one segment, and an empty,
// "." or ".." segment is refused with a ValidationException, so no value can point a request at
// another resource. Secret values (invite tokens, merge-ticket ids) are masked in the loggable form.
class ApiPath {
public:
    ApiPath() = default;
    // A fixed piece of the path, written by this code base ("/links", "/status").
    explicit ApiPath(QString fixed);

    ApiPath& fixed(const QString& piece);
    // One value as one segment ("/" + encoded value).
    ApiPath& value(const QString& segment);
    // One secret value as one segment; masked in loggable().
    ApiPath& secret(const QString& segment);
    // A value made of several segments separated by "/" (a stored media path); each is checked and
    // encoded on its own.
    ApiPath& segments(const QString& slashSeparated);

    // The path as sent (encoded).
    const QString& encoded() const { return m_encoded; }
    // The path as logs and error messages may show it.
    const QString& loggable() const { return m_loggable; }

    static constexpr const char* kMask = "***";
    // False for the values a segment refuses: empty, "." and "..".
    static bool isUsableSegment(const QString& segment);

private:
    QString m_encoded;
    QString m_loggable;
};

// Query pairs in order; keys and values are percent-encoded when written.
using ApiQuery = std::vector<std::pair<QString, QString>>;

// "?k=v&…" (empty for an empty query), every key and value percent-encoded.
QString encodeQuery(const ApiQuery& query);

} // namespace qn
