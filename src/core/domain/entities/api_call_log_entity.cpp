/*
 * Builds a one-line text from all four fields of a logged call, though equality uses only the id.
 */
#include "core/domain/entities/api_call_log_entity.h"

namespace qn {

QString ApiCallLogEntity::toString() const {
    return QStringLiteral("ApiCallLogEntity(id: ") + id + QStringLiteral(", linkId: ") + linkId +
           QStringLiteral(", callType: ") + callType + QStringLiteral(", state: ") + state + QStringLiteral(")");
}

} // namespace qn
