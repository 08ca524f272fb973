/*
 * Gives stores a default bulk save, made of the single-entry look-up and save awaited in turn.
 */
#include "core/domain/repositories/link_repository.h"

namespace qn {

QCoro::Task<QList<bool>> LinkRepository::saveLinksSkippingDuplicates(QList<LinkEntity> links, QString userId,
                                                                     std::optional<QString> workspaceId) {
    QList<bool> saved;
    saved.reserve(links.size());
    for (LinkEntity& link : links) {
        // An absent or empty hash skips the look-up, so such entries are saved even when they
        // repeat one another.
        if (link.contentHash && !link.contentHash->isEmpty()) {
            const auto existing = co_await findByContentHash(*link.contentHash, userId, workspaceId);
            if (existing) {
                saved.append(false);
                continue;
            }
        }
        co_await saveLink(std::move(link));
        saved.append(true);
    }
    co_return saved;
}

} // namespace qn
