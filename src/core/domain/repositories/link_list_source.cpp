/*
 * Reduces a whole entry to the item that lists sort and filter.
 */
#include "core/domain/repositories/link_list_source.h"

namespace qn {

LinkListItem linkListItemOf(const LinkEntity& link) {
    LinkListItem item;
    item.id = link.id;
    item.userId = link.userId;
    item.workspaceId = link.workspaceId;
    item.title = link.title;
    // Classifying needs the whole entry, so the type is settled here and carried in the item.
    item.contentType = classifyContentType(link);
    item.createdAt = link.createdAt;
    item.updatedAt = link.updatedAt;
    item.tagIds.reserve(link.tags.size());
    for (const TagEntity& tag : link.tags) {
        item.tagIds.append(tag.id);
    }
    return item;
}

} // namespace qn
