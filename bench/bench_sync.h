/*
 * Assembles a sync pass without starting it. benchSyncPass answers the client's callbacks with
 * constants, builds one MobileApiClient on the caller's network, and hands that client to all four
 * remote sources. The local side is the caller's database, held by plain pointer, so it has to
 * outlive the returned pass.
 */
#pragma once

// A sync pass of the benchmarks against a server of their own: the API client signed in with a
// fixed token and the pass's collaborators, with no event log and no title locks.

#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "database/app_database.h"
#include "sync/conflict_resolver.h"
#include "sync/sync_pass_support.h"
#include "sync/sync_ports.h"

#include <memory>

namespace qn::bench {

class NoSyncEvents : public SyncEventLog {
public:
    QCoro::Task<> logSyncEvent(QString, QString, QString, std::optional<Json>, bool, QString) override { co_return; }
};

// Answers false whatever it is asked, so the pass finds no title locked.
class NoTitleLocks : public TitleEditLockQuery {
public:
    QCoro::Task<bool> isSet(QString) override { co_return false; }
};

// The client is the same object the remote sources in collaborators were made with.
struct BenchSyncPass {
    std::shared_ptr<MobileApiClient> client;
    SyncPassCollaborators collaborators;
};

inline BenchSyncPass benchSyncPass(const QString& apiBase, std::shared_ptr<NetworkAccess> network,
                                   std::shared_ptr<Clock> clock, const QString& token, AppDatabase& database) {
    MobileApiClientDeps deps;
    // The token is captured by value because the callback lives on in the client after this
    // function's reference parameter is gone.
    deps.accessToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
    deps.deviceId = []() -> QCoro::Task<QString> { co_return QStringLiteral("bench-device"); };
    deps.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
    deps.developerLog = [](const QString&, int) {};
    deps.diagnosticLog = [](const ApiDiagnosticEntry&) {};
    BenchSyncPass pass;
    // Made before the remote sources, which take it in their constructors; clock is copied here
    // because the collaborators still need it below.
    pass.client = std::make_shared<MobileApiClient>(apiBase, std::move(network), clock, std::move(deps));
    SyncPassCollaborators& c = pass.collaborators;
    c.linkRemote = std::make_shared<MobileLinkRemoteSourceImpl>(pass.client);
    c.linkUserStateRemote = std::make_shared<MobileLinkUserStateRemoteSourceImpl>(pass.client);
    c.categoryRemote = std::make_shared<MobileCategoryRemoteSourceImpl>(pass.client);
    c.tagRemote = std::make_shared<MobileTagRemoteSource>(pass.client);
    c.database = &database;
    c.conflictResolver = std::make_shared<ConflictResolver>();
    c.syncMetaDao = &database.syncMetaDao();
    c.eventLog = std::make_shared<NoSyncEvents>();
    c.catalogueLocale = [] { return QStringLiteral("en"); };
    c.titleLock = std::make_shared<NoTitleLocks>();
    c.clock = std::move(clock);
    return pass;
}

} // namespace qn::bench
