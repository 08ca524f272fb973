#include "state/common/qml_action.h"

#include <coroutine>

namespace qn::qml_action_detail {

QVariantMap succeeded(QVariant value) {
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), std::move(value)}};
}

QVariantMap failed(const std::exception_ptr& error) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("errorText"), stateErrorMessage(error)}};
}

namespace {

// Set on an engine from the moment it starts to go.
constexpr const char* kQmlActionEngineGoing = "_qnQmlActionEngineGoing";

// Never resumes: the frame of an action whose engine is gone stays suspended (a few hundred bytes,
// only ever when a screens' engine is torn down with work in flight, i.e. at the end of a run).
struct NeverResume {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

} // namespace

ActionEngine actionEngineOf(const QObject* owner) {
    QJSEngine* engine = owner ? qjsEngine(owner) : nullptr;
    return ActionEngine{QPointer<QJSEngine>(engine), engine != nullptr};
}

QCoro::Task<QVariant> deliverIfEngineLives(ActionEngine engine, QVariant result) {
    if (engine.bound && (!engine.engine || engine.engine->property(kQmlActionEngineGoing).toBool())) {
        co_await NeverResume{};
    }
    co_return result;
}

QCoro::Task<QVariant> settleForQml(ActionEngine engine, QCoro::Task<> task) {
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return co_await deliverIfEngineLives(std::move(engine), error ? failed(error) : succeeded(QVariant()));
}

} // namespace qn::qml_action_detail

namespace qn {

void noteQmlEngineDestroyed(QJSEngine* engine) {
    if (engine) {
        engine->setProperty(qml_action_detail::kQmlActionEngineGoing, true);
    }
}

} // namespace qn
