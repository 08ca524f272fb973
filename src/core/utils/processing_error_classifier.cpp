#include "core/utils/processing_error_classifier.h"

#include "core/errors/exception_type.h"
#include "core/errors/app_exception.h"
#include "core/errors/transport_error.h"
#include "core/models/processing_response.h"

#include <initializer_list>
#include <optional>

namespace qn {

namespace {

QString classifyTransport(const TransportError& error) {
    const std::optional<QString>& message = error.message();
    switch (error.kind()) {
    case TransportErrorKind::ConnectionTimeout:
    case TransportErrorKind::SendTimeout:
    case TransportErrorKind::ReceiveTimeout:
        return ProcessingErrorClassifier::_trim(QStringLiteral("retry:timeout:") +
                                                message.value_or(transportErrorKindName(error.kind())));
    case TransportErrorKind::BadResponse: {
        // A status of 0 means the layer below never saw one.
        std::optional<int> status;
        if (error.response() && error.response()->statusCode != 0) {
            status = error.response()->statusCode;
        }
        if (status == 429) {
            return QStringLiteral("retry:rate_limited:429");
        }
        if (status && *status >= 500) {
            return QStringLiteral("retry:server:") + QString::number(*status);
        }
        if (status && *status >= 400) {
            return ProcessingErrorClassifier::_trim(QStringLiteral("noretry:http:") +
                                                    QString::number(*status) + QStringLiteral(":") +
                                                    message.value_or(QString()));
        }
        return QStringLiteral("retry:bad_response:") +
               (status ? QString::number(*status) : QStringLiteral("?"));
    }
    case TransportErrorKind::Cancel:
        return QStringLiteral("noretry:cancelled");
    case TransportErrorKind::ConnectionError:
        return ProcessingErrorClassifier::_trim(QStringLiteral("retry:network:") +
                                                message.value_or(QStringLiteral("connectionError")));
    case TransportErrorKind::Unknown:
        break;
    }
    return ProcessingErrorClassifier::_trim(QStringLiteral("retry:request:") +
                                            transportErrorKindName(error.kind()) + QStringLiteral(":") +
                                            message.value_or(QString()));
}

QString classifyUnknown(const QString& textForm) {
    return ProcessingErrorClassifier::_trim(QStringLiteral("retry:unknown:") + textForm);
}

QString transportCauseOrUnknown(const NetworkException& network) {
    // Another kind of cause is classified by the exception's own text.
    if (const std::optional<TransportError> transport = exceptionAs<TransportError>(network.cause())) {
        return classifyTransport(*transport);
    }
    return classifyUnknown(network.toString());
}

bool containsAny(const QString& text, std::initializer_list<const char16_t*> words) {
    for (const char16_t* word : words) {
        if (text.contains(QStringView(word))) {
            return true;
        }
    }
    return false;
}

} // namespace

QString ProcessingErrorClassifier::classifyException(const std::exception& error) noexcept {
    try {
        if (const auto* transport = dynamic_cast<const TransportError*>(&error)) {
            return classifyTransport(*transport);
        }
        if (const auto* network = dynamic_cast<const NetworkException*>(&error)) {
            return transportCauseOrUnknown(*network);
        }
        return classifyUnknown(describeError(error));
    } catch (...) {
        // Classifying must not throw (it runs in catch blocks): the bare kind stands in.
        return QStringLiteral("retry:unknown:");
    }
}

QString ProcessingErrorClassifier::classifyException(const std::exception_ptr& error) noexcept {
    try {
        if (!error) {
            return classifyUnknown(QStringLiteral("null"));
        }
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return classifyException(e);
        } catch (...) {
            return classifyUnknown(describeError(error)); // not a std::exception: by its text form
        }
    } catch (...) {
        // Classifying must not throw (it runs in catch blocks): the bare kind stands in.
        return QStringLiteral("retry:unknown:");
    }
}

QString ProcessingErrorClassifier::classifyBackendResponse(const ProcessingResponse& response) noexcept {
    try {
        const QString state = response.state.toLower();
        const QString message = response.stateMessage.value_or(QString()).trimmed();
        const QString probe = (state + QStringLiteral(" ") + message).toLower();

        if (containsAny(probe, {u"invalid", u"validation", u"bad request", u"malformed"})) {
            return _trim(QStringLiteral("noretry:backend:") + message);
        }
        if (message.isEmpty() && state == u"failed") {
            return QStringLiteral("retry:backend:failed");
        }
        if (containsAny(probe, {u"timeout", u"timed out"})) {
            return QStringLiteral("retry:timeout:backend");
        }
        if (containsAny(probe, {u"rate limit", u"429", u"too many"})) {
            return QStringLiteral("retry:rate_limited:backend");
        }
        if (containsAny(probe, {u"unavailable", u"503", u"502", u"504", u"overloaded"})) {
            return QStringLiteral("retry:server:backend");
        }
        if (containsAny(probe, {u"model", u"openrouter", u"ai ", u"llm"})) {
            return _trim(QStringLiteral("retry:ai:") + message);
        }
        return _trim(QStringLiteral("retry:backend:") + message);
    } catch (...) {
        // Classifying must not throw (it runs in catch blocks): the bare kind stands in.
        return QStringLiteral("retry:backend:");
    }
}

QString ProcessingErrorClassifier::_trim(const QString& text) {
    return text.size() <= maxLength ? text : text.left(maxLength);
}

QString ProcessingErrorClassifier::userFacingDetail(const QString& stored) {
    if (stored.isEmpty()) {
        return QString();
    }
    QString rest = stored;
    if (stored.startsWith(QStringLiteral("noretry:"), Qt::CaseInsensitive)) {
        rest = stored.mid(8);
    } else if (stored.startsWith(QStringLiteral("retry:"), Qt::CaseInsensitive)) {
        rest = stored.mid(6);
    }
    const qsizetype colon = rest.indexOf(u':');
    if (colon < 0 || colon == rest.size() - 1) {
        return rest;
    }
    return rest.mid(colon + 1);
}

} // namespace qn
