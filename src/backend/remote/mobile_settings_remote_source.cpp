/*
 * Reads and writes the signed-in user's settings map through the API client, and passes link
 * imports on to the same client. A read is answered from the cache, from a request already
 * running, or from a new one that fetchSettings carries out and stores. A successful upsert
 * replaces the cached map with the server's answer. Cache and running request both carry a user
 * id, which must equal the current user's before either is used. The import source keeps no state
 * beyond its client.
 */
#include "backend/remote/mobile_settings_remote_source.h"

#include "backend/remote/remote_source_support.h"

namespace qn {

MobileSettingsRemoteSourceImpl::MobileSettingsRemoteSourceImpl(std::shared_ptr<MobileApiClient> client,
                                                               std::function<QString()> currentUserId,
                                                               std::shared_ptr<Clock> clock,
                                                               std::shared_ptr<TaskScope> tasks)
    : m_client(std::move(client)),
      m_currentUserId(std::move(currentUserId)),
      m_clock(requireClock(clock, "MobileSettingsRemoteSource")),
      m_tasks(std::move(tasks)),
      m_cache(std::make_shared<SettingsCache>()) {
    // getSettings dereferences the scope for each new request, so a null one is refused here.
    if (!m_tasks) {
        throw std::invalid_argument("MobileSettingsRemoteSource needs a task scope");
    }
}

QString MobileSettingsRemoteSourceImpl::userId() const {
    return m_currentUserId ? m_currentUserId() : QString();
}

// Static, with shared or copied arguments and a weak cache, so the fetch doesn't depend on the
// source object staying alive. If the cache is gone by the time the answer arrives, the map is
// still returned and nothing is stored. A failed call throws before the cache is touched.
QCoro::Task<Json> MobileSettingsRemoteSourceImpl::fetchSettings(std::shared_ptr<MobileApiClient> client,
                                                                std::shared_ptr<Clock> clock,
                                                                std::weak_ptr<SettingsCache> cache, QString userId) {
    Json settings = co_await client->getSettings();
    if (auto state = cache.lock()) {
        state->userId = userId;
        state->settings = settings;
        state->storedAt = clock->now();
    }
    co_return settings;
}

QCoro::Task<Json> MobileSettingsRemoteSourceImpl::getSettings() {
    SettingsCache& cache = *m_cache;
    const QString user = userId();
    // Whole milliseconds are compared: a map stored 29,999 ms ago is served, one stored 30,000 ms
    // ago is fetched again.
    if (cache.storedAt && cache.userId == user &&
        cache.storedAt->msecsTo(m_clock->now()) < std::chrono::milliseconds(kCacheTtl).count()) {
        // co_return of an lvalue moves out of it: hand back a copy so the cache stays whole and
        // the caller's changes never reach it.
        Json settings = cache.settings;
        co_return settings;
    }
    if (cache.inFlight && cache.inFlight->userId == user) {
        // The future is copied because the cleanup below may reset inFlight while this caller
        // waits.
        QFuture<Json> joined = cache.inFlight->future;
        co_return co_await joined;
    }
    auto request = remote::makeSharedRequest<Json>();
    const quint64 id = cache.nextId++;
    // Recorded before the request is started, so the cleanup finds the entry however early the
    // fetch ends. The id protects a later entry: if request 1 for one user is replaced by request
    // 2 for another, the end of request 1 sees id 2 and leaves it in place.
    cache.inFlight = SettingsCache::InFlight{id, user, request.future};
    std::weak_ptr<SettingsCache> weak = m_cache;
    remote::runShared(*m_tasks, request, fetchSettings(m_client, m_clock, weak, user), [weak, id] {
        if (auto state = weak.lock(); state && state->inFlight && state->inFlight->id == id) {
            state->inFlight.reset();
        }
    });
    QFuture<Json> future = request.future;
    co_return co_await future;
}

QCoro::Task<Json> MobileSettingsRemoteSourceImpl::upsertSettings(Json settings) {
    // The user is taken before the call: the answer belongs to whoever sent it.
    const QString user = userId();
    Json stored = co_await m_client->upsertSettings(std::move(settings));
    // Reached only when the call succeeded; a failure leaves the cache as it was. The source must
    // still exist here, as its members are used after the wait.
    m_cache->userId = user;
    m_cache->settings = stored;
    m_cache->storedAt = m_clock->now();
    co_return stored;
}

MobileLinksImportRemoteSource::MobileLinksImportRemoteSource(std::shared_ptr<MobileApiClient> client)
    : m_client(std::move(client)) {}

QCoro::Task<LinksImportSummary> MobileLinksImportRemoteSource::importLinks(std::optional<Json> exportDocument, bool processPrivate,
                                                                           std::optional<QString> sourceUrl,
                                                                           std::optional<QString> workspaceId) {
    const MobileLinksImportResponse answer =
        co_await m_client->postLinksImport(std::move(exportDocument), processPrivate, sourceUrl, workspaceId);
    LinksImportSummary summary;
    summary.imported = static_cast<int>(answer.imported);
    summary.skipped = static_cast<int>(answer.skipped);
    summary.gotContent = static_cast<int>(answer.gotContent);
    summary.aiProcessed = static_cast<int>(answer.aiProcessed);
    co_return summary;
}

} // namespace qn
