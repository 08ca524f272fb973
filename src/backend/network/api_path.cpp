/*
 * Builds request paths in two parallel forms, one to send and one to log, and writes query
 * strings. Each append extends both forms, and values first pass through encodeSegment, which
 * throws before either string is touched. Fixed pieces are appended as they are, with neither
 * check nor encoding.
 */
#include "backend/network/api_path.h"

#include "core/errors/app_exception.h"

#include <QUrl>

namespace qn {

namespace {

QString encodeSegment(const QString& segment) {
    if (!ApiPath::isUsableSegment(segment)) {
        throw ValidationException(QStringLiteral("Invalid path segment in API request"));
    }
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

} // namespace

bool ApiPath::isUsableSegment(const QString& segment) {
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..");
}

ApiPath::ApiPath(QString fixedPiece) : m_encoded(fixedPiece), m_loggable(std::move(fixedPiece)) {}

ApiPath& ApiPath::fixed(const QString& piece) {
    m_encoded += piece;
    m_loggable += piece;
    return *this;
}

ApiPath& ApiPath::value(const QString& segment) {
    const QString encoded = encodeSegment(segment);
    m_encoded += QLatin1Char('/') + encoded;
    m_loggable += QLatin1Char('/') + encoded;
    return *this;
}

ApiPath& ApiPath::secret(const QString& segment) {
    const QString encoded = encodeSegment(segment);
    m_encoded += QLatin1Char('/') + encoded;
    m_loggable += QLatin1Char('/') + QLatin1String(kMask);
    return *this;
}

ApiPath& ApiPath::segments(const QString& slashSeparated) {
    // split keeps empty parts, so an empty input or a leading, trailing or doubled slash throws in
    // value.
    for (const QString& part : slashSeparated.split(QLatin1Char('/'))) {
        value(part);
    }
    return *this;
}

QString encodeQuery(const ApiQuery& query) {
    QString out;
    for (const auto& [key, value] : query) {
        // The pairs a=1 and b=2 give "?a=1&b=2".
        out += out.isEmpty() ? QLatin1Char('?') : QLatin1Char('&');
        out += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
               + QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    return out;
}

} // namespace qn
