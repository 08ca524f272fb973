#pragma once

#include "database/app_database.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace qn {

// Read access to the per-link log of AI processing calls.
class ApiCallLogDao {
public:
    explicit ApiCallLogDao(AppDatabase& database) : m_db(database) {}

    AppDatabase& database() const { return m_db; }

    // The link's log rows, newest created_at first.
    QCoro::Task<std::vector<ApiCallLogEntry>> getLogsByLinkId(QString linkId);

private:
    AppDatabase& m_db;
};

} // namespace qn
