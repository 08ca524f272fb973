#pragma once

#include "core/utils/json.h"
#include "core/domain/entities/link_entity.h"
#include "core/domain/entities/request_cancel.h"
#include "core/domain/repositories/stream.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qn {

// The list filters every list watch takes.
struct LinkListFilter {
    // Also list entries saved before workspaces existed (no workspace) as personal ones.
    bool includeLegacyPersonal = false;
    bool onlyFiles = false;
    bool onlyPrivate = false;
};

// How the link-health scheduler batches its reachability checks.
struct HealthCheckBatchLimits {
    // A link whose last check failed (status 400 or above) is checked again after this long.
    std::chrono::hours failedRecheckAfter{24 * 3};
    // Any other checked link is checked again after this long.
    std::chrono::hours okRecheckAfter{24 * 7};
    int maxLinks = 10;
};

// Saved entries. Local failures raise DatabaseException "Failed to " + operation; remote ones
// NetworkException or QuorvelinApiException.
class LinkRepository {
public:
    virtual ~LinkRepository() = default;

    // Returns the id of the inserted entry.
    virtual QCoro::Task<QString> saveLink(LinkEntity link) = 0;
    // Whether the row was updated; the entry's extracted URLs are replaced.
    virtual QCoro::Task<bool> updateLink(LinkEntity link) = 0;
    // The user asks the entry's AI processing again: `copy` is the entry as it goes back to
    // processing ("pending_reprocess", the run's outputs cleared). Asked again while a request is
    // held, it is an ask all the same: a description the user set stays, whichever ask it is.
    // Whether the row was updated.
    virtual QCoro::Task<bool> askRerun(LinkEntity copy) { return updateLink(std::move(copy)); }
    // The user marked the entry read or unread at `at`: the entry shows it, and it is kept as the
    // user's own toggle until the server has it. updateLink leaves the read state as stored. Whether
    // the row was updated.
    virtual QCoro::Task<bool> setReadState(QString linkId, bool isRead, QDateTime at) = 0;
    virtual QCoro::Task<std::optional<LinkEntity>> getLinkById(QString linkId, QString userId) = 0;
    // The entry with that hash in the workspace; without workspace, of the user.
    virtual QCoro::Task<std::optional<LinkEntity>> findByContentHash(QString contentHash, QString userId,
                                                                     std::optional<QString> workspaceId) = 0;
    // Saves the entries in order, each unless an entry with its content hash is already saved in the
    // scope of findByContentHash (an earlier entry of the same call counts). Answers, per entry,
    // whether it was saved. A failure ends the call; entries saved before it may stay saved. This
    // form looks up and saves one entry at a time; a store that can do it in one transaction
    // should.
    virtual QCoro::Task<QList<bool>> saveLinksSkippingDuplicates(QList<LinkEntity> links, QString userId,
                                                                 std::optional<QString> workspaceId);
    // Number of rows soft-deleted; a document's local file is removed too.
    virtual QCoro::Task<int> deleteLink(QString linkId, QString userId) = 0;

    // Lists with tags, extracted URLs and translated display texts.
    virtual Stream<QList<LinkEntity>> watchAllLinks(QString userId, std::optional<QString> workspaceId = std::nullopt,
                                                    LinkListFilter filter = {}) = 0;
    virtual Stream<QList<LinkEntity>> watchFavorites(QString userId, std::optional<QString> workspaceId,
                                                     LinkListFilter filter = {}) = 0;
    virtual Stream<QList<LinkEntity>> watchLinksByCategory(QString categoryId, QString userId,
                                                           std::optional<QString> workspaceId,
                                                           LinkListFilter filter = {}) = 0;
    virtual Stream<QList<LinkEntity>> watchSearchResults(QString query, QString userId,
                                                         std::optional<QString> workspaceId,
                                                         LinkListFilter filter = {}) = 0;

    virtual QCoro::Task<int> countLinksInWorkspace(QString userId, bool includeLegacyPersonal,
                                                   std::optional<QString> workspaceId) = 0;
    // The user's entries that are captured files (documents and images).
    virtual QCoro::Task<int> getFileEntryCount(QString userId) = 0;

    virtual QCoro::Task<std::optional<QString>> getProcessingState(QString linkId, QString userId) = 0;
    virtual QCoro::Task<QStringList> getPendingProcessingIds(QString userId) = 0;
    // Number of entries taken out of a stuck "processing" state.
    virtual QCoro::Task<int> resetStaleProcessingEntries(QString userId) = 0;
    virtual QCoro::Task<> markProcessingPermanentlyFailed(QString linkId, QString userId) = 0;
    // Counts under "total", "private_not_processed", "processed", "pending", "failed".
    virtual QCoro::Task<QMap<QString, int>> getProcessingStats(QString userId) = 0;
    // Absolute path of the entry's local file (for an image, the optimised copy); absent when the
    // entry has no file or on failure.
    virtual QCoro::Task<std::optional<QString>> getOptimizedMediaPath(QString linkId, QString userId) = 0;

    virtual QCoro::Task<QList<LinkEntity>> getLinksNeedingHealthCheck(QString userId,
                                                                      HealthCheckBatchLimits limits = {}) = 0;
    virtual QCoro::Task<> updateHealthCheck(QString linkId, QString userId, QDateTime checkedAt,
                                            std::optional<int> httpStatusCode) = 0;

    // Sent to the backend only.
    virtual QCoro::Task<> setContentLanguage(QString linkId, std::optional<QString> languageCode) = 0;
    // The translated texts as a JSON object (title, summary, description, source language, body hash).
    virtual QCoro::Task<Json> requestTranslation(QString linkId, QString locale) = 0;
    // The stored translation for the locale while its body hash equals the given one.
    virtual QCoro::Task<std::optional<Json>> freshTranslation(QString linkId, QString locale,
                                                              std::optional<QString> bodyHash) = 0;

    // The cancel handle may be null; preservePrivate keeps the entry out of AI processing in the
    // target workspace. Returns the id of the new entry in the target workspace.
    virtual QCoro::Task<QString> copyLink(QString linkId, QString targetWorkspaceId,
                                          std::shared_ptr<RequestCancel> cancel, bool preservePrivate) = 0;
    // As copyLink; returns the entry's id.
    virtual QCoro::Task<QString> moveLink(QString linkId, QString targetWorkspaceId,
                                          std::shared_ptr<RequestCancel> cancel, bool preservePrivate) = 0;
};

} // namespace qn
