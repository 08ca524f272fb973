/*
 * Declares the interface for reading, as an asynchronous task, the API call logs of one link.
 */
#pragma once

#include "core/domain/entities/api_call_log_entity.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

class ApiCallLogRepository {
public:
    virtual ~ApiCallLogRepository() = default;

    virtual QCoro::Task<QList<ApiCallLogEntity>> getLogsByLinkId(QString linkId) = 0;
};

} // namespace qn
