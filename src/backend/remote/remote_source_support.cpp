#include "backend/remote/remote_source_support.h"

#include "core/errors/exception_type.h"
#include "core/errors/quorvelin_api_exception.h"
#include "backend/network/api_path.h"
#include "core/utils/app_logger.h"
#include "backend/network/mobile_api_json.h"

#include <stdexcept>

namespace qn::remote {

std::vector<QStringList> slices(const QStringList& ids, std::size_t size) {
    std::vector<QStringList> out;
    const auto step = static_cast<qsizetype>(size);
    for (qsizetype start = 0; start < ids.size(); start += step) {
        out.push_back(ids.mid(start, step));
    }
    return out;
}

QString sinceText(const QDateTime& since) {
    return mobile_json::timeText(since);
}

bool isProgrammingError(const std::exception_ptr& error) {
    return isExceptionOf<JsonTypeError, std::logic_error>(error);
}

QCoro::Task<> mapFailures(QCoro::Task<> call, FailureMapper rethrowMapped) {
    std::exception_ptr failure;
    try {
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        rethrowMapped(failure);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<QStringList> softDeleteWithFallback(QStringList ids, SoftDeleteCalls calls) {
    // A stored id that cannot name a resource ("", ".", "..") is left out with a line in the log;
    // it must not fail the delete of all the others.
    QStringList usable;
    usable.reserve(ids.size());
    for (const QString& id : ids) {
        if (ApiPath::isUsableSegment(id)) {
            usable.append(id);
        } else {
            AppLogger::log(QStringLiteral("Soft delete skips an unusable id \"") + id + QLatin1Char('"'),
                           QStringLiteral("SoftDelete"));
        }
    }
    QStringList confirmed;
    for (const QStringList& slice : slices(usable)) {
        bool allConfirmed = false;
        try {
            const MobileBatchSoftDeleteResponse answer = co_await calls.batch(slice);
            allConfirmed = answer.softDeleted == answer.requested;
        } catch (const QuorvelinApiException&) {
            // The batch endpoint refused; the single deletes below decide id by id.
        }
        if (allConfirmed) {
            confirmed.append(slice);
            continue;
        }
        for (const QString& id : slice) {
            std::exception_ptr failure;
            try {
                co_await calls.single(id);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                confirmed.append(id);
            } else if (!calls.skipSingle(failure)) {
                std::rethrow_exception(failure);
            }
            // A refused id stays out of the confirmed list.
        }
    }
    co_return confirmed;
}

} // namespace qn::remote
