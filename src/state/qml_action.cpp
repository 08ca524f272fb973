#include "state/qml_action.h"

namespace qn::qml_action_detail {

QVariantMap succeeded(QVariant value) {
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), std::move(value)}};
}

QVariantMap failed(const std::exception_ptr& error) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("errorText"), stateErrorMessage(error)}};
}

QCoro::Task<QVariant> settleForQml(QCoro::Task<> task) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return error ? failed(error) : succeeded(QVariant());
}

} // namespace qn::qml_action_detail
