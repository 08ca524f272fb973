#pragma once

#include "core/utils/clock.h"
#include "core/utils/content_locale.h"
#include "core/utils/image_optimizer.h"
#include "core/domain/repositories/link_repository.h"

#include <memory>

namespace qn {

class AuthRepository;
class LinkTagRebinder;
class LinksDao;
class SingleLinkPusher;
class LocalFileService;
class MobileLinkRemoteSource;
class PreferencesStore;
class ReprocessRequestLock;
class TitleEditLock;
class TaskScope;
class TagsDao;

// What the link repository is built from. The two access objects, the file store, the tag
// rebinder, the clock and the task scope are required; the rest may be left empty.
struct LinkRepositoryDeps {
    LinksDao* linksDao = nullptr;
    TagsDao* tagsDao = nullptr;
    // The entries' local files (a deleted document's copy goes with it).
    std::shared_ptr<LocalFileService> files;
    // Move, copy, translation requests and the content language; without it those fail (or, for
    // the language, do nothing).
    std::shared_ptr<MobileLinkRemoteSource> remote;
    // The signed-in user for move and copy.
    std::shared_ptr<AuthRepository> auth;
    std::shared_ptr<LinkTagRebinder> tagRebinder;
    // Sends an entry's unsent edits before the server moves its copy of the entry; without it a
    // move takes the server's copy as it stands.
    std::shared_ptr<SingleLinkPusher> pusher;
    // The list text mode and the language for translated list texts; without it lists show the
    // entries' own texts.
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<Clock> clock;
    // Where an entry sent back to processing ("pending_reprocess") is recorded as a re-run the user
    // asked; without it none is recorded.
    std::shared_ptr<ReprocessRequestLock> reprocessRequests;
    // The fields the user set on the entries: a re-run asked keeps a description the user set,
    // as it keeps a typed title. Without it a re-run clears a web link's description.
    std::shared_ptr<TitleEditLock> userSetFields;
    // Where the lists are resolved.
    std::shared_ptr<TaskScope> tasks;
    ImageOptimizer imageOptimizer;
    AppLocale deviceLocale = qn::deviceLocale();
};

// The saved entries as the layers above see them, over the links and tags access objects.
class LinkRepositoryImpl final : public LinkRepository {
public:
    // Preferences key of the list text mode; "translated" lays stored translations over the lists.
    static constexpr const char* kListTextModeKey = "list_text_mode";

    // Throws std::invalid_argument when a required collaborator is missing.
    explicit LinkRepositoryImpl(LinkRepositoryDeps deps);
    ~LinkRepositoryImpl() override;

    QCoro::Task<QString> saveLink(LinkEntity link) override;
    QCoro::Task<bool> updateLink(LinkEntity link) override;
    QCoro::Task<bool> askRerun(LinkEntity copy) override;
    QCoro::Task<bool> setReadState(QString linkId, bool isRead, QDateTime at) override;
    QCoro::Task<std::optional<LinkEntity>> getLinkById(QString linkId, QString userId) override;
    QCoro::Task<std::optional<LinkEntity>> findByContentHash(QString contentHash, QString userId,
                                                             std::optional<QString> workspaceId) override;
    // One worker transaction for the whole batch; a failure keeps the entries saved before it.
    QCoro::Task<QList<bool>> saveLinksSkippingDuplicates(QList<LinkEntity> links, QString userId,
                                                         std::optional<QString> workspaceId) override;
    QCoro::Task<int> deleteLink(QString linkId, QString userId) override;

    Stream<QList<LinkEntity>> watchAllLinks(QString userId, std::optional<QString> workspaceId = std::nullopt,
                                            LinkListFilter filter = {}) override;
    Stream<QList<LinkEntity>> watchFavorites(QString userId, std::optional<QString> workspaceId,
                                             LinkListFilter filter = {}) override;
    Stream<QList<LinkEntity>> watchLinksByCategory(QString categoryId, QString userId,
                                                   std::optional<QString> workspaceId,
                                                   LinkListFilter filter = {}) override;
    Stream<QList<LinkEntity>> watchSearchResults(QString query, QString userId, std::optional<QString> workspaceId,
                                                 LinkListFilter filter = {}) override;

    QCoro::Task<int> countLinksInWorkspace(QString userId, bool includeLegacyPersonal,
                                           std::optional<QString> workspaceId) override;
    QCoro::Task<int> getFileEntryCount(QString userId) override;

    QCoro::Task<std::optional<QString>> getProcessingState(QString linkId, QString userId) override;
    QCoro::Task<QStringList> getPendingProcessingIds(QString userId) override;
    QCoro::Task<int> resetStaleProcessingEntries(QString userId) override;
    QCoro::Task<> markProcessingPermanentlyFailed(QString linkId, QString userId) override;
    QCoro::Task<QMap<QString, int>> getProcessingStats(QString userId) override;
    QCoro::Task<std::optional<QString>> getOptimizedMediaPath(QString linkId, QString userId) override;

    QCoro::Task<QList<LinkEntity>> getLinksNeedingHealthCheck(QString userId, HealthCheckBatchLimits limits = {}) override;
    QCoro::Task<> updateHealthCheck(QString linkId, QString userId, QDateTime checkedAt,
                                    std::optional<int> httpStatusCode) override;

    QCoro::Task<> setContentLanguage(QString linkId, std::optional<QString> languageCode) override;
    QCoro::Task<Json> requestTranslation(QString linkId, QString locale) override;
    QCoro::Task<std::optional<Json>> freshTranslation(QString linkId, QString locale,
                                                      std::optional<QString> bodyHash) override;

    QCoro::Task<QString> copyLink(QString linkId, QString targetWorkspaceId, std::shared_ptr<RequestCancel> cancel,
                                  bool preservePrivate) override;
    QCoro::Task<QString> moveLink(QString linkId, QString targetWorkspaceId, std::shared_ptr<RequestCancel> cancel,
                                  bool preservePrivate) override;

private:
    // The coroutines hold this, never the repository itself, so one that is suspended when the
    // repository goes away still has what it uses.
    std::shared_ptr<const LinkRepositoryDeps> m_shared;
};

} // namespace qn
