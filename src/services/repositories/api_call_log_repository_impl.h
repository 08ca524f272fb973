#pragma once

#include "core/domain/repositories/api_call_log_repository.h"

namespace qn {

class ApiCallLogDao;

// The log of an entry's AI processing calls, over the API call log access object.
class ApiCallLogRepositoryImpl final : public ApiCallLogRepository {
public:
    explicit ApiCallLogRepositoryImpl(ApiCallLogDao& dao) : m_dao(dao) {}

    // Newest first.
    QCoro::Task<QList<ApiCallLogEntity>> getLogsByLinkId(QString linkId) override;

private:
    ApiCallLogDao& m_dao;
};

} // namespace qn
