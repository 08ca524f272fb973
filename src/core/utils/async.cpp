#include "core/utils/async.h"

#include "core/utils/app_logger.h"

#include <exception>

namespace qn {

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString tag, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        AppLogger::error(what, tag, std::current_exception());
    }
}

} // namespace

void fireAndForget(QCoro::Task<> task, QString tag, QString what) {
    // A QCoro task starts eagerly and keeps running after its handle is dropped.
    guarded(std::move(task), std::move(tag), std::move(what));
}

} // namespace qn
