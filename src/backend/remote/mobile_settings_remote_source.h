#pragma once

#include "backend/network/mobile_api_client.h"
#include "core/utils/clock.h"
#include "core/utils/task_scope.h"
#include "core/domain/entities/links_import_summary.h"

#include <QFuture>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

// The user's synchronised settings map. Failures are not wrapped.
class MobileSettingsRemoteSource {
public:
    virtual ~MobileSettingsRemoteSource() = default;
    // A copy of the settings map; answered from a 30 s cache, and callers that ask while a request
    // is under way share it.
    virtual QCoro::Task<Json> getSettings() = 0;
    // Stores the map on the server; the answer becomes the cache.
    virtual QCoro::Task<Json> upsertSettings(Json settings) = 0;
};

class MobileSettingsRemoteSourceImpl : public MobileSettingsRemoteSource {
public:
    static constexpr std::chrono::seconds kCacheTtl{30};

    // currentUserId names the signed-in user (empty when nobody is); the cache and a shared
    // request serve only the user they were made for, so after an account switch the former
    // user's settings are never handed out.
    explicit MobileSettingsRemoteSourceImpl(std::shared_ptr<MobileApiClient> client,
                                            std::function<QString()> currentUserId, std::shared_ptr<Clock> clock,
                                            std::shared_ptr<TaskScope> tasks);

    QCoro::Task<Json> getSettings() override;
    QCoro::Task<Json> upsertSettings(Json settings) override;

private:
    struct SettingsCache {
        std::optional<QString> userId;
        Json settings;
        std::optional<QDateTime> storedAt;

        struct InFlight {
            quint64 id = 0;
            QString userId;
            QFuture<Json> future;
        };
        std::optional<InFlight> inFlight;
        quint64 nextId = 1;
    };

    static QCoro::Task<Json> fetchSettings(std::shared_ptr<MobileApiClient> client, std::shared_ptr<Clock> clock,
                                           std::weak_ptr<SettingsCache> cache, QString userId);
    QString userId() const;

    std::shared_ptr<MobileApiClient> m_client;
    std::function<QString()> m_currentUserId;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    std::shared_ptr<SettingsCache> m_cache;
};

// The server-side import of an export document.
class LinksImportRemoteSource {
public:
    virtual ~LinksImportRemoteSource() = default;
    virtual QCoro::Task<LinksImportSummary> importLinks(std::optional<Json> exportDocument, bool processPrivate,
                                                        std::optional<QString> sourceUrl,
                                                        std::optional<QString> workspaceId) = 0;
};

class MobileLinksImportRemoteSource : public LinksImportRemoteSource {
public:
    explicit MobileLinksImportRemoteSource(std::shared_ptr<MobileApiClient> client);
    QCoro::Task<LinksImportSummary> importLinks(std::optional<Json> exportDocument, bool processPrivate,
                                                std::optional<QString> sourceUrl,
                                                std::optional<QString> workspaceId) override;

private:
    std::shared_ptr<MobileApiClient> m_client;
};

} // namespace qn
