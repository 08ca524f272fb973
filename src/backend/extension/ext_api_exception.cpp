/*
 * Gives the extension client's failures their texts and fixed status codes. The subclasses here
 * just choose constructor arguments; the base class keeps message, status and code and renders
 * them when asked. Both toString() and what() therefore work the same through a base reference.
 */
#include "backend/extension/ext_api_exception.h"

namespace qn {

ExtApiException::ExtApiException(QString message, std::optional<int> statusCode, std::optional<QString> code)
    : m_message(std::move(message)), m_statusCode(statusCode), m_code(std::move(code)) {}

ExtApiException::~ExtApiException() = default;

QString ExtApiException::toString() const {
    QString text = QStringLiteral("ExtApiException(")
                   + (m_statusCode ? QString::number(*m_statusCode) : QStringLiteral("null")) + QStringLiteral("): ")
                   + m_message;
    if (m_code) {
        text += QStringLiteral(" [") + *m_code + QLatin1Char(']');
    }
    return text;
}

const char* ExtApiException::what() const noexcept {
    // toString() is never empty, so an empty m_what means not built yet. The text is kept in the
    // object because the returned pointer must outlive the temporary string.
    if (m_what.empty()) {
        m_what = toString().toStdString();
    }
    return m_what.c_str();
}

ExtApiUnauthorizedException::ExtApiUnauthorizedException()
    : ExtApiException(QStringLiteral("Authentication required"), 401) {}

ExtApiWorkspaceAccessRevokedException::ExtApiWorkspaceAccessRevokedException(QString message)
    : ExtApiException(std::move(message), 403, QString::fromLatin1(kCode)) {}

ExtApiNotFoundException::ExtApiNotFoundException() : ExtApiException(QStringLiteral("Resource not found"), 404) {}

ExtApiDuplicateUrlException::ExtApiDuplicateUrlException()
    : ExtApiException(QStringLiteral("Duplicate link URL"), 409) {}

ExtApiRateLimitException::ExtApiRateLimitException() : ExtApiException(QStringLiteral("Rate limit exceeded"), 429) {}

// Absent and empty texts share the fallback. No status is passed, so toString() then gives
// "ExtApiException(null): Network error".
ExtApiNetworkException::ExtApiNetworkException(std::optional<QString> transportMessage)
    : ExtApiException(transportMessage && !transportMessage->isEmpty() ? *transportMessage
                                                                         : QStringLiteral("Network error")) {}

} // namespace qn
