#pragma once

// How a screen starts an asynchronous action and hears how it ended. Each state class keeps its
// action as a coroutine (`QCoro::Task<T> resolveConflict(…)`, what C++ callers and tests await) and
// gives QML a twin of the same name with the suffix `Async` that returns `qmlAction(…)` of it:
//
//     Q_INVOKABLE QCoro::QmlTask resolveConflictAsync(const QString& id, const QString& resolution) {
//         return qmlAction(resolveConflict(id, resolution));
//     }
//
// QML awaits it with `.then(result => …)`. The task never fails, so the callback always runs: the
// result is {ok: true, value} or {ok: false, errorText} (the message a state holder shows for the
// failure). A task that fails inside QCoro's QML type would call nobody.

#include "state/state_errors.h"

#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace qn {

namespace qml_action_detail {

template <typename T>
QVariant toVariant(T value) {
    return QVariant::fromValue(std::move(value));
}
template <typename T>
QVariant toVariant(std::optional<T> value) {
    return value ? toVariant(std::move(*value)) : QVariant();
}

QVariantMap succeeded(QVariant value);
QVariantMap failed(const std::exception_ptr& error);

// Counts the QML engines destroyed so far. An action that ends after the engine whose script awaits
// it is gone hands its result to nobody: the callback would run in a dead engine.
std::uint64_t engineEpoch();
// The suspension an action takes instead of resuming a dead engine's callback.
QCoro::Task<QVariant> deliverIfEngineLives(std::uint64_t epoch, QVariant result);

template <typename T>
QCoro::Task<QVariant> settleForQml(QCoro::Task<T> task) {
    const std::uint64_t epoch = engineEpoch();
    Outcome<T> outcome = co_await settle(std::move(task));
    if (outcome.error) {
        co_return co_await deliverIfEngineLives(epoch, failed(outcome.error));
    }
    co_return co_await deliverIfEngineLives(epoch, succeeded(toVariant(std::move(*outcome.value))));
}

QCoro::Task<QVariant> settleForQml(QCoro::Task<> task);

} // namespace qml_action_detail

// Tells pending actions that a QML engine is being destroyed (called once per engine).
void noteQmlEngineDestroyed();

template <typename T>
QCoro::QmlTask qmlAction(QCoro::Task<T> task) {
    return QCoro::QmlTask(qml_action_detail::settleForQml(std::move(task)));
}

} // namespace qn
