/*
 * Reads the log rows of one link through the access object, maps them to entities in the order
 * received and passes failures to rethrowAsDatabase().
 */
#include "services/repositories/api_call_log_repository_impl.h"

#include "database/daos/api_call_log_dao.h"
#include "services/models/entity_mappers.h"
#include "services/repositories/repository_errors.h"

namespace qn {

namespace {

// As a free coroutine it does not touch the repository object, but the access object is held by
// reference and must live until the task ends.
QCoro::Task<QList<ApiCallLogEntity>> logsImpl(ApiCallLogDao& dao, QString linkId) {
    try {
        const std::vector<ApiCallLogEntry> rows = co_await dao.getLogsByLinkId(linkId);
        QList<ApiCallLogEntity> logs;
        logs.reserve(static_cast<qsizetype>(rows.size()));
        for (const ApiCallLogEntry& row : rows) {
            logs.append(ApiCallLogMapper::toEntity(row));
        }
        co_return logs;
    } catch (...) {
        rethrowAsDatabase(std::current_exception(), QStringLiteral("Failed to get logs by link id"));
    }
}

} // namespace

QCoro::Task<QList<ApiCallLogEntity>> ApiCallLogRepositoryImpl::getLogsByLinkId(QString linkId) {
    return logsImpl(m_dao, std::move(linkId));
}

} // namespace qn
