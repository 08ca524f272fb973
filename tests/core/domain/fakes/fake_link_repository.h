/*
 * Keeps links in a map that tests can fill directly or through saveLink, and lets the lookups,
 * updates and read toggles work on that same map. Preset exceptions make the find, save or update
 * fail, while the journals record only writes that went through. The health check pair stands
 * apart: it answers from a preset list and records what it was given, without touching the map.
 */
#pragma once

#include "core/domain/repositories/link_repository.h"

#include <QMap>

#include <stdexcept>

namespace qn::test {

// In-memory LinkRepository for use-case and service tests: keeps saved entries by id, answers the
// content hash lookup the way the real one scopes it, and keeps the processing and health
// bookkeeping by the entries' fields. Operations the tests never call throw.
class FakeLinkRepository : public LinkRepository {
public:
    QMap<QString, LinkEntity> links;
    // Gets one id per successful saveLink, repeats included, and nothing for links a test inserts
    // into the map itself. An empty list therefore proves that no save went through.
    QStringList saveOrder;
    std::exception_ptr findError;
    std::exception_ptr saveError;
    std::exception_ptr updateError;
    int findCalls = 0;
    // Every entry written through updateLink, in order.
    QList<LinkEntity> updates;
    // Every toggle written through setReadState, in order.
    struct ReadToggle {
        QString linkId;
        bool isRead = false;
        QDateTime at;
    };
    QList<ReadToggle> readToggles;
    // What getLinksNeedingHealthCheck answers, and what it was asked.
    QList<LinkEntity> healthDue;
    std::optional<HealthCheckBatchLimits> healthLimits;
    struct HealthWrite {
        QString linkId;
        QDateTime checkedAt;
        std::optional<int> statusCode;
    };
    QList<HealthWrite> healthWrites;

    QCoro::Task<QString> saveLink(LinkEntity link) override {
        // The error is raised before anything is stored, so a failed save leaves both the map and
        // saveOrder as they were. Being thrown inside a coroutine, it reaches the caller when the
        // task is awaited.
        if (saveError) {
            std::rethrow_exception(saveError);
        }
        saveOrder.append(link.id);
        links.insert(link.id, link);
        co_return link.id;
    }

    QCoro::Task<std::optional<LinkEntity>> findByContentHash(QString contentHash, QString userId,
                                                             std::optional<QString> workspaceId) override {
        // Counts failing lookups as well, so a test can tell a lookup that failed from one that
        // was not made.
        ++findCalls;
        if (findError) {
            std::rethrow_exception(findError);
        }
        // The map iterates in id order, so when several links in scope share a hash, the one with
        // the smallest id is returned, not the one saved first.
        for (const LinkEntity& link : links) {
            if (link.contentHash != contentHash) {
                continue;
            }
            // A given workspace decides alone and the user is ignored; without one, the user's
            // links match whatever their workspace. A link of u1 in w2 is thus missed when asking
            // for u1 and w1, but found when asking for u1 with no workspace.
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

    QCoro::Task<bool> updateLink(LinkEntity link) override {
        if (updateError) {
            std::rethrow_exception(updateError);
        }
        // An unknown id answers false and is not recorded; an update does not create a link.
        if (!links.contains(link.id)) {
            co_return false;
        }
        updates.append(link);
        links.insert(link.id, link);
        co_return true;
    }
    QCoro::Task<bool> setReadState(QString linkId, bool isRead, QDateTime at) override {
        // The iterator points into the map, so the assignments below change the stored link in
        // place.
        auto it = links.find(linkId);
        if (it == links.end()) {
            co_return false;
        }
        it->isRead = isRead;
        // Marking as unread clears the read time, while updatedAt moves in both directions.
        // Toggling on at 10:00 and off at 11:00 leaves readAt empty and updatedAt at 11:00.
        it->readAt = isRead ? std::optional<QDateTime>(at) : std::nullopt;
        it->updatedAt = at;
        readToggles.append({linkId, isRead, at});
        co_return true;
    }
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
    QCoro::Task<std::optional<QString>> getProcessingState(QString linkId, QString) override {
        if (!links.contains(linkId)) {
            co_return std::nullopt;
        }
        co_return links.value(linkId).aiProcessingState;
    }
    QCoro::Task<QStringList> getPendingProcessingIds(QString) override { throw unused(); }
    QCoro::Task<int> resetStaleProcessingEntries(QString) override { throw unused(); }
    QCoro::Task<> markProcessingPermanentlyFailed(QString, QString) override { throw unused(); }
    QCoro::Task<QMap<QString, int>> getProcessingStats(QString) override { throw unused(); }
    QCoro::Task<std::optional<QString>> getOptimizedMediaPath(QString linkId, QString) override {
        // An unknown link and a link without a media path give the same empty answer.
        co_return links.contains(linkId) ? links.value(linkId).localMediaPath : std::nullopt;
    }
    QCoro::Task<QList<LinkEntity>> getLinksNeedingHealthCheck(QString, HealthCheckBatchLimits limits) override {
        // The limits are only recorded. They do not trim the answer, so a test that wants a short
        // batch must put a short list into healthDue.
        healthLimits = limits;
        // A const copy cannot be moved from by co_return, so healthDue gives the same answer on
        // the next call.
        const QList<LinkEntity> due = healthDue;
        co_return due;
    }
    QCoro::Task<> updateHealthCheck(QString linkId, QString, QDateTime checkedAt,
                                    std::optional<int> statusCode) override {
        // Recorded even for ids that are not in the map; the stored link keeps its own fields.
        healthWrites.append(HealthWrite{linkId, checkedAt, statusCode});
        co_return;
    }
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
