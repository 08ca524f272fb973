#pragma once

// The rows the link editor writes to hand a stored entry to AI processing.

#include "core/domain/entities/link_entity.h"

#include <QDateTime>

namespace qn {

// The entry queued for processing again: everything an earlier run produced is cleared.
LinkEntity linkQueuedForReprocess(const LinkEntity& entry, const QDateTime& nowUtc);

// The entry queued for its first processing (or again after a failure).
LinkEntity linkQueuedForFirstProcess(const LinkEntity& entry, const QDateTime& nowUtc);

} // namespace qn
