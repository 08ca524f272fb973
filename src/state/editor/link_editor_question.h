#pragma once

// The one question a link editor may have open to its screen at a time (a duplicate, the AI
// consent): the save awaits the screen's answer, or -1 when the question was dropped (a newer one,
// or the editor went).

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

class LinkEditorQuestion {
public:
    ~LinkEditorQuestion() { drop(); }

    // Raises the question and awaits its answer. The caller keeps this object alive while it waits
    // (the answer arrives through the promise alone).
    QCoro::Task<int> ask(std::function<void()> raise) {
        drop();
        auto promise = std::make_shared<QPromise<int>>();
        promise->start();
        QFuture<int> future = promise->future();
        m_pending = promise;
        raise();
        co_await future;
        co_return future.resultCount() > 0 ? future.result() : -1;
    }
    void answer(int value) {
        if (auto pending = std::move(m_pending)) {
            pending->addResult(value);
            pending->finish();
        }
    }
    void drop() { answer(-1); }

private:
    std::shared_ptr<QPromise<int>> m_pending;
};

} // namespace qn
