#include "core/errors/app_exception.h"

#include "core/errors/quorvelin_api_exception.h"

namespace qn {

AppException::AppException(QString message, std::exception_ptr cause)
    : m_message(std::move(message)), m_cause(std::move(cause)) {}

AppException::~AppException() = default;

QString AppException::toString() const {
    return typeName() + QStringLiteral(": ") + m_message;
}

const char* AppException::what() const noexcept {
    if (m_what.empty()) {
        try {
            m_what = toString().toStdString();
        } catch (...) {
            // what() must not throw: without memory for the text, the type's name stands in.
            return "AppException";
        }
    }
    return m_what.c_str();
}

QString describeError(const std::exception& error) {
    if (auto* app = dynamic_cast<const AppException*>(&error)) {
        return app->toString();
    }
    if (auto* api = dynamic_cast<const QuorvelinApiException*>(&error)) {
        return api->toString();
    }
    return QString::fromUtf8(error.what());
}

QString describeError(const std::exception_ptr& error) {
    if (!error) {
        return QStringLiteral("null");
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return describeError(e);
    } catch (const QString& s) {
        return s;
    } catch (...) {
        return QStringLiteral("Unknown error"); // a thrown value that carries no text
    }
}

} // namespace qn
