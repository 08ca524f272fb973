/*
 * Both functions queue a stored entry by filling a set of changes and returning the copy that
 * copyWith makes from it, so the entry passed in stays as it was and saving the result is left to
 * the caller.
 */
#include "state/editor/link_editor_processing.h"

namespace qn {

LinkEntity linkQueuedForReprocess(const LinkEntity& entry, const QDateTime& nowUtc) {
    LinkEntityChanges changes;
    changes.aiProcessingState = QStringLiteral("pending_reprocess");
    changes.updatedAt = nowUtc;
    // Each empty optional is itself a change that clears the field.
    changes.aiProcessingError = std::optional<QString>();
    changes.description = std::optional<QString>();
    changes.contentSummary = std::optional<QString>();
    changes.aiTags = std::optional<QString>();
    changes.aiProcessedAt = std::optional<QDateTime>();
    changes.aiModelUsed = std::optional<QString>();
    changes.contentHash = std::optional<QString>();
    changes.rawInformation = std::optional<QString>();
    return entry.copyWith(changes);
}

// Clears only the error, so a description already on the entry is not replaced.
LinkEntity linkQueuedForFirstProcess(const LinkEntity& entry, const QDateTime& nowUtc) {
    LinkEntityChanges changes;
    changes.aiProcessingState = QStringLiteral("pending");
    changes.aiProcessingError = std::optional<QString>();
    changes.updatedAt = nowUtc;
    return entry.copyWith(changes);
}

} // namespace qn
