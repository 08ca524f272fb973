#pragma once

#include "domain/repositories/link_repository.h"

#include <QMap>

#include <stdexcept>

namespace qn::test {

// In-memory LinkRepository for use-case tests: keeps saved entries by id and answers the content
// hash lookup the way the real one scopes it. Operations the use cases never call throw.
class FakeLinkRepository : public LinkRepository {
public:
    QMap<QString, LinkEntity> links;
    QStringList saveOrder;
    std::exception_ptr findError;
    std::exception_ptr saveError;
    int findCalls = 0;

    QCoro::Task<QString> saveLink(LinkEntity link) override {
        if (saveError) {
            std::rethrow_exception(saveError);
        }
        saveOrder.append(link.id);
        links.insert(link.id, link);
        co_return link.id;
    }

    QCoro::Task<std::optional<LinkEntity>> findByContentHash(QString contentHash, QString userId,
                                                             std::optional<QString> workspaceId) override {
        ++findCalls;
        if (findError) {
            std::rethrow_exception(findError);
        }
        for (const LinkEntity& link : links) {
            if (link.contentHash != contentHash) {
                continue;
            }
            const bool inScope = workspaceId ? link.workspaceId == workspaceId : link.userId == userId;
            if (inScope) {
                co_return link;
            }
        }
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<LinkEntity>> getLinkById(QString linkId, QString) override {
        if (links.contains(linkId)) {
            co_return links.value(linkId);
        }
        co_return std::nullopt;
    }

    QCoro::Task<bool> updateLink(LinkEntity) override { throw unused(); }
    QCoro::Task<int> deleteLink(QString, QString) override { throw unused(); }
    Stream<QList<LinkEntity>> watchAllLinks(QString, std::optional<QString>, LinkListFilter) override { throw unused(); }
    Stream<QList<LinkEntity>> watchFavorites(QString, std::optional<QString>, LinkListFilter) override {
        throw unused();
    }
    Stream<QList<LinkEntity>> watchLinksByCategory(QString, QString, std::optional<QString>, LinkListFilter) override {
        throw unused();
    }
    Stream<QList<LinkEntity>> watchSearchResults(QString, QString, std::optional<QString>, LinkListFilter) override {
        throw unused();
    }
    QCoro::Task<int> countLinksInWorkspace(QString, bool, std::optional<QString>) override { throw unused(); }
    QCoro::Task<int> getFileEntryCount(QString) override { throw unused(); }
    QCoro::Task<std::optional<QString>> getProcessingState(QString, QString) override { throw unused(); }
    QCoro::Task<QStringList> getPendingProcessingIds(QString) override { throw unused(); }
    QCoro::Task<int> resetStaleProcessingEntries(QString) override { throw unused(); }
    QCoro::Task<> markProcessingPermanentlyFailed(QString, QString) override { throw unused(); }
    QCoro::Task<QMap<QString, int>> getProcessingStats(QString) override { throw unused(); }
    QCoro::Task<std::optional<QString>> getOptimizedMediaPath(QString, QString) override { throw unused(); }
    QCoro::Task<QList<LinkEntity>> getLinksNeedingHealthCheck(QString, HealthCheckBatchLimits) override {
        throw unused();
    }
    QCoro::Task<> updateHealthCheck(QString, QString, QDateTime, std::optional<int>) override { throw unused(); }
    QCoro::Task<> setContentLanguage(QString, std::optional<QString>) override { throw unused(); }
    QCoro::Task<Json> requestTranslation(QString, QString) override { throw unused(); }
    QCoro::Task<std::optional<Json>> freshTranslation(QString, QString, std::optional<QString>) override {
        throw unused();
    }
    QCoro::Task<QString> copyLink(QString, QString, std::shared_ptr<RequestCancel>, bool) override { throw unused(); }
    QCoro::Task<QString> moveLink(QString, QString, std::shared_ptr<RequestCancel>, bool) override { throw unused(); }

private:
    static std::logic_error unused() { return std::logic_error("FakeLinkRepository: operation not faked"); }
};

} // namespace qn::test
