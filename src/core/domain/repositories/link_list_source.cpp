#include "core/domain/repositories/link_list_source.h"

namespace qn {

namespace {

QCoro::Task<QList<LinkEntity>> linksOneByOne(std::shared_ptr<LinkRepository> links, QStringList ids, QString userId) {
    QList<LinkEntity> out;
    for (const QString& id : ids) {
        std::optional<LinkEntity> link = co_await links->getLinkById(id, userId);
        if (link) {
            out.append(std::move(*link));
        }
    }
    co_return out;
}

} // namespace

LinkListItem linkListItemOf(const LinkEntity& link) {
    LinkListItem item;
    item.id = link.id;
    item.userId = link.userId;
    item.workspaceId = link.workspaceId;
    item.title = link.title;
    item.contentType = classifyContentType(link);
    item.createdAt = link.createdAt;
    item.updatedAt = link.updatedAt;
    item.tagIds.reserve(link.tags.size());
    for (const TagEntity& tag : link.tags) {
        item.tagIds.append(tag.id);
    }
    return item;
}

Stream<LinkListUpdate> RepositoryLinkListSource::watchLinkList(LinkListQuery query) {
    Stream<QList<LinkEntity>> source =
        query.favoritesOnly ? m_links->watchFavorites(query.userId, query.workspaceId, query.filter)
        : query.categoryId  ? m_links->watchLinksByCategory(*query.categoryId, query.userId, query.workspaceId,
                                                            query.filter)
                            : m_links->watchAllLinks(query.userId, query.workspaceId, query.filter);
    auto controller = std::make_shared<StreamController<LinkListUpdate>>();
    auto subscription = std::make_shared<StreamSubscription>();
    std::weak_ptr<StreamController<LinkListUpdate>> weak = controller;
    controller->setOnListen([source, subscription, weak] {
        *subscription = source.listen(
            [weak](const QList<LinkEntity>& links) {
                if (auto strong = weak.lock()) {
                    LinkListUpdate update;
                    update.items.reserve(links.size());
                    for (const LinkEntity& link : links) {
                        update.items.append(linkListItemOf(link));
                    }
                    update.entities = links;
                    strong->add(update);
                }
            },
            [weak](std::exception_ptr error) {
                if (auto strong = weak.lock()) {
                    strong->addError(std::move(error));
                }
            });
    });
    controller->setOnCancel([subscription] { subscription->cancel(); });
    return controller->stream();
}

QCoro::Task<QList<LinkEntity>> RepositoryLinkListSource::getLinksByIds(QStringList ids, QString userId) {
    return linksOneByOne(m_links, std::move(ids), std::move(userId));
}

} // namespace qn
