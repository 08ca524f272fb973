#pragma once

// Shared pieces of the link-service tests: a gate that holds a coroutine until the test opens it.

#include "core/domain/repositories/stream.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace qn::test {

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
