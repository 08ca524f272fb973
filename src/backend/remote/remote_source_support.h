#pragma once

// Small pieces shared by the remote sources.

#include <QDateTime>
#include <QStringList>

#include "backend/network/mobile_link_models.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace qn::remote {

// Upserts and soft deletes go to the server in slices of at most this many entries.
inline constexpr std::size_t kBatchSize = 500;

template <typename T>
std::vector<std::vector<T>> slices(const std::vector<T>& items, std::size_t size = kBatchSize) {
    std::vector<std::vector<T>> out;
    for (std::size_t start = 0; start < items.size(); start += size) {
        const std::size_t end = std::min(items.size(), start + size);
        out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start), items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
}

// The same slices, the items moved into them instead of copied.
template <typename T>
std::vector<std::vector<T>> slices(std::vector<T>&& items, std::size_t size = kBatchSize) {
    std::vector<std::vector<T>> out;
    for (std::size_t start = 0; start < items.size(); start += size) {
        const std::size_t end = std::min(items.size(), start + size);
        out.emplace_back(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(start)),
                         std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return out;
}

std::vector<QStringList> slices(const QStringList& ids, std::size_t size = kBatchSize);

// "Since" times go to the server as UTC ISO 8601 with milliseconds.
QString sinceText(const QDateTime& since);

// A programming or decode fault (a wrong JSON type, a value out of range), as opposed to a failure
// of the exchange. Wrappers that turn failures into NetworkException let these through unchanged,
// so a broken answer is not disguised as a network problem.
bool isProgrammingError(const std::exception_ptr& error);

// Awaits the call; a failure goes through rethrowMapped, which throws what the layer reports
// instead (or rethrows it unchanged). The one place for the try / rethrow dance that a coroutine
// needs, since it cannot wait inside a catch block.
using FailureMapper = std::function<void(const std::exception_ptr&)>;

template <typename T>
QCoro::Task<T> mapFailures(QCoro::Task<T> call, FailureMapper rethrowMapped) {
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result.emplace(co_await std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure);
        std::rethrow_exception(failure);
    }
    co_return std::move(*result);
}

QCoro::Task<> mapFailures(QCoro::Task<> call, FailureMapper rethrowMapped);

// The batched soft delete of links and tags: slices of kBatchSize go to the batch call; a slice
// the server does not confirm whole (or whose batch call is refused with an API error) falls back
// to one single call per id. A single call whose failure skipSingle accepts leaves that id
// unconfirmed; any other failure ends the operation. Returns the confirmed ids in order.
struct SoftDeleteCalls {
    std::function<QCoro::Task<MobileBatchSoftDeleteResponse>(QStringList ids)> batch;
    std::function<QCoro::Task<>(QString id)> single;
    std::function<bool(const std::exception_ptr&)> skipSingle;
};
QCoro::Task<QStringList> softDeleteWithFallback(QStringList ids, SoftDeleteCalls calls);

} // namespace qn::remote

#include "core/utils/task_scope.h"

#include <QFuture>
#include <QPromise>

#include <qcoro/qcorofuture.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn::remote {

// One request whose outcome several callers await. Make it, record its future where later callers
// can find it, then start the work with runShared: recording first means a request that ends
// without ever suspending cannot be left behind as "in flight".
template <typename T>
struct SharedRequest {
    std::shared_ptr<QPromise<T>> promise;
    QFuture<T> future;
};

template <typename T>
SharedRequest<T> makeSharedRequest() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    return SharedRequest<T>{std::move(promise), std::move(future)};
}

namespace detail {
template <typename T>
QCoro::Task<> settle(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> work, std::function<void()> onSettled) {
    std::optional<T> result;
    std::exception_ptr failure;
    try {
        result.emplace(co_await std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    // The bookkeeping runs before any waiter resumes, so a waiter that asks again starts afresh.
    if (onSettled) {
        onSettled();
    }
    if (failure) {
        promise->setException(failure);
    } else {
        promise->addResult(std::move(*result));
    }
    promise->finish();
}
} // namespace detail

// Runs the work in the task scope and settles the request with its result or failure; onSettled
// runs first.
template <typename T>
void runShared(TaskScope& tasks, const SharedRequest<T>& request, QCoro::Task<T> work, std::function<void()> onSettled) {
    tasks.spawn(detail::settle<T>(request.promise, std::move(work), std::move(onSettled)),
                QStringLiteral("RemoteSource"), QStringLiteral("Shared request"));
}

} // namespace qn::remote
