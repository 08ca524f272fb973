#pragma once

// Shared pieces of the link-service tests: a task spawner that records what it started and what
// failed, and a gate that holds a coroutine until the test opens it.

#include "core/errors/app_exception.h"
#include "core/services/service_support.h"
#include "domain/repositories/stream.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qn::test {

struct SpawnLog {
    int started = 0;
    int running = 0;
    QStringList failures;
};

inline QCoro::Task<> guardedTask(QCoro::Task<> task, std::shared_ptr<SpawnLog> log, QString what) {
    ++log->running;
    try {
        co_await std::move(task);
    } catch (...) {
        log->failures << what + QStringLiteral(": ") + describeError(std::current_exception());
    }
    --log->running;
}

// A spawner like the run's: starts the task and logs its failure (here: keeps it for the test).
inline SpawnTask recordingSpawner(std::shared_ptr<SpawnLog> log) {
    return [log](QCoro::Task<> task, QString, QString what) {
        ++log->started;
        guardedTask(std::move(task), log, std::move(what));
    };
}

// Holds every coroutine that waits on it until open() is called.
class Gate {
public:
    QCoro::Task<> wait() {
        ++m_waiting;
        if (!m_open) {
            const Stream<bool> stream = m_controller->stream();
            co_await stream.first();
        }
        --m_waiting;
    }
    void open() {
        m_open = true;
        m_controller->add(true);
    }
    int waiting() const { return m_waiting; }

private:
    std::shared_ptr<StreamController<bool>> m_controller = std::make_shared<StreamController<bool>>();
    bool m_open = false;
    int m_waiting = 0;
};

} // namespace qn::test
