#pragma once

// Adapts a database watch query to a domain stream: the watch opens when the stream gets its first
// listener and closes when the last one leaves; every result is turned into the stream's value by
// a (possibly asynchronous) resolver, one result at a time and in order. When results arrive
// faster than they resolve, only the newest waiting one is resolved next: each result is the
// whole current state, so an older one would be stale on arrival. A failed run or resolution
// reaches the listeners as an error; the stream goes on with the next result.

#include "core/utils/task_scope.h"
#include "database/watch_query.h"
#include "core/domain/repositories/stream.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

template <typename Row, typename Out>
class WatchStream {
public:
    using Open = std::function<WatchPtr<Row>()>;
    using Resolve = std::function<QCoro::Task<Out>(std::shared_ptr<const Row>)>;
    using Map = std::function<Out(const Row&)>;

    // The resolutions run in the task scope.
    static Stream<Out> create(std::shared_ptr<TaskScope> tasks, Open open, Resolve resolve) {
        auto state = std::make_shared<State>();
        state->tasks = std::move(tasks);
        state->resolve = std::move(resolve);
        return make(std::move(state), std::move(open));
    }

    // A mapping that needs no database or network work of its own runs at once, as each result
    // arrives.
    static Stream<Out> mapped(Open open, Map map) {
        auto state = std::make_shared<State>();
        state->map = std::move(map);
        return make(std::move(state), std::move(open));
    }

private:
    using Controller = StreamController<Out>;
    struct State;

    static Stream<Out> make(std::shared_ptr<State> state, Open open) {
        auto controller = std::make_shared<Controller>();
        state->open = std::move(open);
        // Weak: the controller owns these hooks, and the stream handle owns the controller. While
        // the watch is open its connection keeps the controller alive instead.
        std::weak_ptr<Controller> weakController = controller;
        controller->setOnListen([weakController, state] {
            if (auto strong = weakController.lock()) {
                start(state, strong);
            }
        });
        controller->setOnCancel([state] { stop(*state); });
        return controller->stream();
    }

    struct ContextDeleter {
        // Later: the context may be cancelled from inside one of its own slots.
        void operator()(QObject* context) const { context->deleteLater(); }
    };

    struct State {
        Open open;
        std::shared_ptr<TaskScope> tasks;
        Resolve resolve;
        Map map;
        WatchPtr<Row> watch;
        std::unique_ptr<QObject, ContextDeleter> context;
        // Counts openings, so a resolution that ends after the listeners left (or came back)
        // hands its value to nobody.
        quint64 generation = 0;
        bool resolving = false;
        std::shared_ptr<const Row> waiting;
    };

    static void start(const std::shared_ptr<State>& state, const std::shared_ptr<Controller>& controller) {
        ++state->generation;
        state->resolving = false;
        state->waiting.reset();
        try {
            state->watch = state->open();
        } catch (...) {
            controller->addError(std::current_exception());
            return;
        }
        state->context.reset(new QObject());
        Watch<Row>* watch = state->watch.get();
        std::weak_ptr<State> weakState = state;
        QObject::connect(watch, &WatchBase::updated, state->context.get(), [weakState, controller, watch] {
            if (auto strong = weakState.lock()) {
                onRows(strong, controller, watch->latest());
            }
        });
        QObject::connect(watch, &WatchBase::failed, state->context.get(), [controller, watch] {
            controller->addError(watch->error());
        });
    }

    static void stop(State& state) {
        ++state.generation;
        state.resolving = false;
        state.waiting.reset();
        state.context.reset();
        state.watch.reset();
    }

    static void onRows(const std::shared_ptr<State>& state, const std::shared_ptr<Controller>& controller,
                       std::shared_ptr<const Row> rows) {
        if (state->map) {
            std::optional<Out> value;
            try {
                value.emplace(state->map(*rows));
            } catch (...) {
                controller->addError(std::current_exception());
                return;
            }
            controller->add(*value);
            return;
        }
        if (state->resolving) {
            state->waiting = std::move(rows);
            return;
        }
        state->resolving = true;
        state->tasks->spawn(resolveLoop(state, controller, state->generation, std::move(rows)),
                            QStringLiteral("WatchStream"), QStringLiteral("list resolution"));
    }

    static QCoro::Task<> resolveLoop(std::shared_ptr<State> state, std::shared_ptr<Controller> controller,
                                     quint64 generation, std::shared_ptr<const Row> rows) {
        while (rows) {
            std::optional<Out> value;
            std::exception_ptr error;
            try {
                value.emplace(co_await state->resolve(rows));
            } catch (...) {
                error = std::current_exception();
            }
            if (state->generation != generation) {
                co_return;
            }
            if (error) {
                controller->addError(error);
            } else {
                controller->add(*value);
            }
            // A listener may have left (and so closed this opening) during the delivery.
            if (state->generation != generation) {
                co_return;
            }
            rows = std::exchange(state->waiting, nullptr);
        }
        state->resolving = false;
    }
};

} // namespace qn
