#pragma once

// How a screen starts an asynchronous action and hears how it ended. Each state class keeps its
// action as a coroutine (`QCoro::Task<T> resolveConflict(…)`, what C++ callers and tests await) and
// gives QML a twin of the same name with the suffix `Async` that returns `qmlAction(…)` of it:
//
//     Q_INVOKABLE QCoro::QmlTask resolveConflictAsync(const QString& id, const QString& resolution) {
//         return qmlAction(this, resolveConflict(id, resolution));
//     }
//
// QML awaits it with `.then(result => …)`. The task never fails, so the callback always runs: the
// result is {ok: true, value} or {ok: false, errorText} (the message a state holder shows for the
// failure). A task that fails inside QCoro's QML type would call nobody.

#include "state/common/state_errors.h"

#include <QJSEngine>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <optional>
#include <type_traits>
#include <utility>

namespace qn {

namespace qml_action_detail {

template <typename T>
QVariant toVariant(T value) {
    return QVariant::fromValue(std::move(value));
}
// A kind answers as its number: QML compares it with the enum's key (`LinkDetailView.Copied`).
template <typename T>
    requires std::is_enum_v<T>
QVariant toVariant(T value) {
    return static_cast<int>(value);
}
template <typename T>
QVariant toVariant(std::optional<T> value) {
    return value ? toVariant(std::move(*value)) : QVariant();
}

QVariantMap succeeded(QVariant value);
QVariantMap failed(const std::exception_ptr& error);

// The engine whose script awaits an action: the one that shows the object the action belongs to.
// An action that ends after that engine is gone (or going) hands its result to nobody: the
// callback would run in a dead engine. Another engine's end changes nothing for it.
struct ActionEngine {
    QPointer<QJSEngine> engine;
    // Whether the object was shown in an engine at all when the action began.
    bool bound = false;
};
ActionEngine actionEngineOf(const QObject* owner);
// The suspension an action takes instead of resuming a dead engine's callback.
QCoro::Task<QVariant> deliverIfEngineLives(ActionEngine engine, QVariant result);

template <typename T>
QCoro::Task<QVariant> settleForQml(ActionEngine engine, QCoro::Task<T> task) {
    Outcome<T> outcome = co_await settle(std::move(task));
    if (outcome.error) {
        co_return co_await deliverIfEngineLives(std::move(engine), failed(outcome.error));
    }
    co_return co_await deliverIfEngineLives(std::move(engine), succeeded(toVariant(std::move(*outcome.value))));
}

QCoro::Task<QVariant> settleForQml(ActionEngine engine, QCoro::Task<> task);

} // namespace qml_action_detail

// Tells the actions awaited in this engine that it is about to be destroyed (before its items go);
// once it is destroyed they know it anyway.
void noteQmlEngineDestroyed(QJSEngine* engine);

// `owner` is the object whose invokable starts the action (`this`): its engine is the one that
// awaits the result.
template <typename T>
QCoro::QmlTask qmlAction(const QObject* owner, QCoro::Task<T> task) {
    return QCoro::QmlTask(qml_action_detail::settleForQml(qml_action_detail::actionEngineOf(owner), std::move(task)));
}

} // namespace qn
