#include "state/qml_action.h"

#include <atomic>
#include <coroutine>

namespace qn::qml_action_detail {

QVariantMap succeeded(QVariant value) {
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), std::move(value)}};
}

QVariantMap failed(const std::exception_ptr& error) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("errorText"), stateErrorMessage(error)}};
}

namespace {

std::atomic<std::uint64_t> g_engineEpoch{0};

// Never resumes: the frame of an action whose engine is gone stays suspended (a few hundred bytes,
// only ever when a screens' engine is torn down with work in flight, i.e. at the end of a run).
struct NeverResume {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

} // namespace

std::uint64_t engineEpoch() { return g_engineEpoch.load(); }

QCoro::Task<QVariant> deliverIfEngineLives(std::uint64_t epoch, QVariant result) {
    if (g_engineEpoch.load() != epoch) {
        co_await NeverResume{};
    }
    co_return result;
}

QCoro::Task<QVariant> settleForQml(QCoro::Task<> task) {
    const std::uint64_t epoch = engineEpoch();
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return co_await deliverIfEngineLives(epoch, error ? failed(error) : succeeded(QVariant()));
}

} // namespace qn::qml_action_detail

namespace qn {

void noteQmlEngineDestroyed() { ++qml_action_detail::g_engineEpoch; }

} // namespace qn
