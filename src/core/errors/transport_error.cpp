#include "core/errors/transport_error.h"

namespace qn {

QString transportErrorKindName(TransportErrorKind kind) {
    switch (kind) {
    case TransportErrorKind::ConnectionTimeout: return QStringLiteral("connectionTimeout");
    case TransportErrorKind::SendTimeout: return QStringLiteral("sendTimeout");
    case TransportErrorKind::ReceiveTimeout: return QStringLiteral("receiveTimeout");
    case TransportErrorKind::BadResponse: return QStringLiteral("badResponse");
    case TransportErrorKind::Cancel: return QStringLiteral("cancel");
    case TransportErrorKind::ConnectionError: return QStringLiteral("connectionError");
    case TransportErrorKind::Unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

TransportError::TransportError(TransportErrorKind kind, TransportRequest request,
                               std::optional<TransportResponse> response, std::optional<QString> message)
    : m_kind(kind), m_request(std::move(request)), m_response(std::move(response)),
      m_message(std::move(message)) {}

QString TransportError::toString() const {
    // Never includes headers or bodies: those can carry tokens.
    QString text = QStringLiteral("TransportError [") + transportErrorKindName(m_kind) + QStringLiteral("]");
    if (m_response) {
        text += QStringLiteral(" status ") + QString::number(m_response->statusCode);
    }
    if (m_message && !m_message->isEmpty()) {
        text += QStringLiteral(": ") + *m_message;
    }
    return text;
}

const char* TransportError::what() const noexcept {
    if (m_what.empty()) {
        try {
            m_what = toString().toStdString();
        } catch (...) {
            // what() must not throw: without memory for the text, the type's name stands in.
            return "TransportError";
        }
    }
    return m_what.c_str();
}

} // namespace qn
