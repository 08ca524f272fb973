/*
 * Lets a test watch and steer syncing: triggers are counted, pushed ids are collected in order,
 * and one preset exception makes both kinds of sync fail. Status watchers all listen to the same
 * controller, which the test feeds itself.
 */
#pragma once

#include "core/domain/repositories/sync_repository.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

namespace qn::test {

// A SyncRepository that counts the syncs asked of it and publishes the statuses the test feeds.
class FakeSyncRepository : public SyncRepository {
public:
    int differentialSyncs = 0;
    int fullSyncs = 0;
    // When set, the syncs throw it.
    std::exception_ptr syncError;
    int statusWatches = 0;
    // No listen hook is installed here, so the fake emits no status by itself; the test calls add
    // on this controller.
    std::shared_ptr<StreamController<SyncStatusEntity>> statuses = std::make_shared<StreamController<SyncStatusEntity>>();

    QCoro::Task<> triggerDifferentialSync() override {
        // Counted before the throw, so a test can check that a failing sync was attempted.
        ++differentialSyncs;
        if (syncError) {
            std::rethrow_exception(syncError);
        }
        co_return;
    }
    QCoro::Task<> triggerFullSync() override {
        ++fullSyncs;
        if (syncError) {
            std::rethrow_exception(syncError);
        }
        co_return;
    }
    Stream<SyncStatusEntity> watchSyncStatus() override {
        ++statusWatches;
        return statuses->stream();
    }
    QCoro::Task<bool> pushLinkToRemoteIfOnline(QString linkId) override {
        pushed << linkId;
        // Only the answer changes with pushAnswer: an id is recorded as pushed even when the
        // answer is false.
        co_return pushAnswer;
    }
    QCoro::Task<> migrateGuestData(QString) override { throw unused(); }
    QCoro::Task<> resolveConflict(QString, QString) override { throw unused(); }
    QCoro::Task<QList<SyncConflictEntity>> getUnresolvedConflicts() override { throw unused(); }

    QStringList pushed;
    bool pushAnswer = true;

private:
    static std::logic_error unused() { return std::logic_error("FakeSyncRepository: operation not faked"); }
};

} // namespace qn::test
