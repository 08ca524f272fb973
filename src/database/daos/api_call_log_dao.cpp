/*
 * Serves one link's AI call log with a single query, newest first; a link without rows gives an
 * empty vector.
 */
#include "database/daos/api_call_log_dao.h"

namespace qn {

ApiCallLogDao& AppDatabase::apiCallLogDao() { return dao<ApiCallLogDao>(); }

QCoro::Task<std::vector<ApiCallLogEntry>> ApiCallLogDao::getLogsByLinkId(QString linkId) {
    return m_db.selectRows<ApiCallLogEntry>(
        QStringLiteral("SELECT * FROM api_call_log WHERE link_id = ? ORDER BY created_at DESC"), {linkId});
}

} // namespace qn
