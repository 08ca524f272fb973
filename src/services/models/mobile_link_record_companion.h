#pragma once

#include "backend/network/mobile_link_models.h"
#include "database/tables.h"

#include <QDateTime>

namespace qn {

// A link the server answered whole (after a move or copy) as a links row to upsert. Every server
// field is present and synced_at is syncedAt; the local-only columns (local_media_path, is_read,
// read_at, sync_blocked_reason, ai_processing_error) are absent, so an existing row keeps them.
struct MobileLinkRecordToCompanion {
    static LinksCompanion toLinksCompanion(const MobileLinkRecord& record, const QDateTime& syncedAt);
};

} // namespace qn
