#pragma once

// Sync passes against the stateful FakeBackend: every "device" is its own database and its own
// mobile client (its own device id, the same account), all on one fake clock.

#include "backend/network/mobile_api_client.h"
#include "backend/network/network_access.h"
#include "core/utils/app_logger.h"
#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "database/daos/sync_meta_dao.h"
#include "backend/remote/mobile_category_remote_source.h"
#include "backend/remote/mobile_device_remote_source.h"
#include "backend/remote/mobile_link_remote_source.h"
#include "backend/remote/mobile_link_user_state_remote_source.h"
#include "backend/remote/mobile_tag_remote_source.h"
#include "sync/conflict_resolver.h"
#include "sync/differential_sync_service.h"
#include "sync/full_sync_service.h"
#include "sync/processing_state_reconciler.h"
#include "sync/sync_ports.h"
#include "sync_fakes.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/fake_clock.h"
#include "support/qt_print.h"

#include <QCoreApplication>
#include <QObject>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qn::test {


struct RecordedSyncEvent {
    QString deviceId;
    QString type;
    QString userId;
    std::optional<Json> data;
    bool isDebug = false;
    QString severity;
};

class RecordingEventLog : public SyncEventLog {
public:
    QCoro::Task<> logSyncEvent(QString deviceId, QString eventType, QString userId, std::optional<Json> eventData,
                               bool isDebug, QString severity) override {
        events.push_back({deviceId, eventType, userId, std::move(eventData), isDebug, severity});
        co_return;
    }
    std::vector<RecordedSyncEvent> ofType(const QString& type) const {
        std::vector<RecordedSyncEvent> out;
        for (const auto& e : events) {
            if (e.type == type) {
                out.push_back(e);
            }
        }
        return out;
    }
    QStringList types() const {
        QStringList out;
        for (const auto& e : events) {
            out << e.type;
        }
        return out;
    }
    std::vector<RecordedSyncEvent> events;
};

// Removes the rows a delta page reports deleted (links, then workspace categories, then tags).
class TableRemoteDeletes : public RemoteDeletedIdsApplier {
public:
    explicit TableRemoteDeletes(AppDatabase& db) : m_db(db) {}
    QCoro::Task<> applyRemoteDeletedIds(QStringList categoryIds, QStringList linkIds, QStringList tagIds) override {
        calls.push_back({categoryIds, linkIds, tagIds});
        auto job = [categoryIds, linkIds, tagIds](db::DbConnection& c) {
            for (const QString& id : linkIds) {
                c.deleteWhere(LinksTable::info(), QStringLiteral("id = ?"), {id});
            }
            for (const QString& id : categoryIds) {
                c.deleteWhere(CategoriesTable::info(), QStringLiteral("id = ? AND workspace_id IS NOT NULL"), {id});
            }
            for (const QString& id : tagIds) {
                c.deleteWhere(TagsTable::info(), QStringLiteral("id = ?"), {id});
            }
        };
        co_await m_db.run(std::move(job));
    }
    struct Call {
        QStringList categories, links, tags;
    };
    std::vector<Call> calls;

private:
    AppDatabase& m_db;
};

// One installation: its database, client, remote sources and both passes.
class SyncDevice {
public:
    SyncDevice(FakeBackend& backend, std::shared_ptr<FakeClock> clock, QString deviceId, QString userId = kUser,
               QString token = kToken)
        : clock(std::move(clock)), deviceId(std::move(deviceId)), userId(std::move(userId)) {
        db = std::make_unique<AppDatabase>(dir.path(), this->clock);
        MobileApiClientDeps deps;
        deps.accessToken = [token]() -> QCoro::Task<std::optional<QString>> { co_return token; };
        const QString id = this->deviceId;
        deps.deviceId = [id]() -> QCoro::Task<QString> { co_return id; };
        deps.contentLocale = []() -> QCoro::Task<QString> { co_return QStringLiteral("de"); };
        deps.developerLog = [](const QString&, int) {};
        deps.diagnosticLog = [](const ApiDiagnosticEntry&) {};
        client = std::make_shared<MobileApiClient>(backend.apiBase(), network, this->clock, std::move(deps));
        linkRemote = std::make_shared<MobileLinkRemoteSourceImpl>(client);
        tagRemote = std::make_shared<MobileTagRemoteSource>(client);
        stateRemote = std::make_shared<MobileLinkUserStateRemoteSourceImpl>(client);
        categoryRemote = std::make_shared<MobileCategoryRemoteSourceImpl>(client);
        deviceRemote = std::make_shared<MobileDeviceRemoteSourceImpl>(client);
        events = std::make_shared<RecordingEventLog>();
        titleLock = std::make_shared<SetTitleLock>();
        mergeGuard = std::make_shared<MapMergeGuard>();
        remoteDeletes = std::make_shared<TableRemoteDeletes>(*db);
        reconciler = std::make_shared<ProcessingStateReconciler>(client, *db, events, titleLock, mergeGuard,
                                                                 this->clock);
        rebuildPasses();
    }

    SyncPassCollaborators collaborators() {
        SyncPassCollaborators c;
        c.linkRemote = linkRemote;
        c.linkUserStateRemote = stateRemote;
        c.categoryRemote = categoryRemote;
        c.tagRemote = tagRemote;
        c.database = db.get();
        c.conflictResolver = std::make_shared<ConflictResolver>();
        c.syncMetaDao = &db->syncMetaDao();
        c.eventLog = events;
        c.reconciler = withReconciler ? reconciler : nullptr;
        c.catalogueLocale = []() { return QStringLiteral("de"); };
        c.titleLock = titleLock;
        c.clock = clock;
        c.beforePhaseWrite = [this](QString phase) -> QCoro::Task<> {
            if (beforePhaseWrite) {
                co_await beforePhaseWrite(std::move(phase));
            }
        };
        return c;
    }

    // Builds the passes anew (a new run of the application: the delta switch starts on).
    void rebuildPasses() {
        diff = std::make_unique<DifferentialSyncService>(collaborators(), client, remoteDeletes, mergeGuard);
        auto adopt = [this](QString id) -> QCoro::Task<> {
            adoptedDeviceIds << id;
            co_return;
        };
        full = std::make_unique<FullSyncService>(collaborators(), deviceRemote, adopt, client);
    }

    QCoro::Task<SyncResult> fullSync(QString workspaceId, bool personal) {
        auto onProgress = [this](const QString& phase, double progress) { phases.emplace_back(phase, progress); };
        co_return co_await full->performFullSync(userId, deviceId, workspaceId, onProgress, personal);
    }
    QCoro::Task<SyncResult> diffSync(QString workspaceId) {
        auto onProgress = [this](const QString& phase, double progress) { phases.emplace_back(phase, progress); };
        co_return co_await diff->performDifferentialSync(userId, deviceId, workspaceId, onProgress);
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<NetworkAccess> network = std::make_shared<NetworkAccess>();
    QString deviceId;
    QString userId;
    std::unique_ptr<AppDatabase> db;
    std::shared_ptr<MobileApiClient> client;
    std::shared_ptr<MobileLinkRemoteSourceImpl> linkRemote;
    std::shared_ptr<MobileTagRemoteSource> tagRemote;
    std::shared_ptr<MobileLinkUserStateRemoteSourceImpl> stateRemote;
    std::shared_ptr<MobileCategoryRemoteSourceImpl> categoryRemote;
    std::shared_ptr<MobileDeviceRemoteSourceImpl> deviceRemote;
    std::shared_ptr<RecordingEventLog> events;
    std::shared_ptr<SetTitleLock> titleLock;
    std::shared_ptr<MapMergeGuard> mergeGuard;
    std::shared_ptr<TableRemoteDeletes> remoteDeletes;
    std::shared_ptr<ProcessingStateReconciler> reconciler;
    bool withReconciler = true;
    // Runs where a phase has decided and is about to write (see SyncPassCollaborators).
    std::function<QCoro::Task<>(QString phase)> beforePhaseWrite;
    std::unique_ptr<DifferentialSyncService> diff;
    std::unique_ptr<FullSyncService> full;
    std::vector<std::pair<QString, double>> phases;
    QStringList adoptedDeviceIds;
};

// Captures the logger's output lines while it lives.
class SyncLogLines {
public:
    SyncLogLines() {
        AppLogger::setOutputSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~SyncLogLines() { AppLogger::setOutputSink({}); }
    bool contains(const QString& fragment) const {
        std::lock_guard lock(m_mutex);
        for (const QString& line : m_lines) {
            if (line.contains(fragment)) {
                return true;
            }
        }
        return false;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

class SyncPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<FakeClock>();
        backend = std::make_unique<FakeBackend>(clock);
        ASSERT_TRUE(backend->listen());
        backend->addUser(kUser, kToken, kPersonal);
        backend->addTeam(kTeam, QStringLiteral("Team"), QStringLiteral("owner-2"), {kUser});
        device = std::make_unique<SyncDevice>(*backend, clock, QStringLiteral("device-a"));
        seedWorkspaces(*device);
    }

    // Live tags of the workspace by id: here and on the server.
    std::map<QString, QString> localNames(const QString& workspaceId = kPersonal) {
        std::map<QString, QString> out;
        for (const Tag& tag : await(device->db->selectRows<Tag>(
                 QStringLiteral("SELECT * FROM tags WHERE workspace_id = ? AND is_deleted = 0"), {workspaceId}))) {
            out[tag.id] = tag.name;
        }
        return out;
    }
    std::map<QString, QString> serverNames(const QString& workspaceId = kPersonal) {
        std::map<QString, QString> out;
        for (const Json& record : backend->tags(workspaceId)) {
            out[toQString(record.value("id", std::string()))] = toQString(record.value("name", std::string()));
        }
        return out;
    }

    void seedWorkspaces(SyncDevice& d) {
        WorkspacesCompanion personal = WorkspacesCompanion::insert(QStringLiteral("personal"), kUser);
        personal.id = kPersonal;
        await(d.db->insert(personal));
        WorkspacesCompanion team = WorkspacesCompanion::insert(QStringLiteral("team"), QStringLiteral("owner-2"));
        team.id = kTeam;
        team.name = std::optional<QString>(QStringLiteral("Team"));
        await(d.db->insert(team));
    }

    std::unique_ptr<SyncDevice> secondDevice(const QString& deviceId = QStringLiteral("device-b")) {
        auto d = std::make_unique<SyncDevice>(*backend, clock, deviceId);
        seedWorkspaces(*d);
        return d;
    }

    template <typename T>
    T await(QCoro::Task<T> task) {
        return awaitTask(std::move(task));
    }

    // Runs a sync call to its end. The fake clock moves over every retry wait the client takes,
    // and, when the backend holds a request (an injected time-out), over the receive time-out once
    // the client has armed it.
    template <typename T>
    T drive(QCoro::Task<T> task, int hangGuardMs = 20000) {
        // A pass the hang guard gave up on runs on and finishes into state it shares, never into
        // this frame, which is gone by then.
        auto state = std::make_shared<detail::AwaitState<T>>();
        auto running = detail::capture<T>(std::move(task), state);
        driveUntil([state] { return state->done; }, hangGuardMs);
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        return std::move(*state->result);
    }

    // What a screen watching a count of `table` saw while a differential pass of the personal
    // workspace ran and its writes brought the count to `total`: seeing a part of them means the
    // screens were served between the pass's writes.
    struct CountsSeen {
        SyncResult result;
        std::vector<int> counts;
        bool sawPart(int total) const {
            return std::any_of(counts.begin(), counts.end(), [total](int n) { return n > 0 && n < total; });
        }
    };
    CountsSeen countsSeenDuringDiffPass(SyncDevice& d, const QString& table, const QString& countSql, int total) {
        std::function<int(db::DbConnection&)> count = [countSql](db::DbConnection& c) {
            return static_cast<int>(c.selectValue(countSql).toLongLong());
        };
        WatchPtr<int> watch = d.db->watch<int>({table}, count);
        CountsSeen seen;
        QObject context;
        watch->subscribe(&context, [&seen](const int& n) { seen.counts.push_back(n); });
        seen.result = drive(d.diffSync(kPersonal), 120000);
        driveUntil([&] { return !seen.counts.empty() && seen.counts.back() == total; });
        return seen;
    }

    // Pumps the event loop until the condition holds, moving the fake clock over every retry wait
    // the clients take and, when the backend holds a request (an injected time-out), over the
    // receive time-out once the client has armed it.
    void driveUntil(const std::function<bool()>& finished, int hangGuardMs = 20000) {
        QDeadlineTimer deadline(hangGuardMs);
        size_t& seen = m_delaysDriven;
        while (!finished()) {
            if (deadline.hasExpired()) {
                QString trace;
                for (const auto& d : clock->delays()) {
                    trace += QString::number(d.count()) + QLatin1Char(' ');
                }
                throw std::runtime_error(QStringLiteral("sync call did not finish (held %1, pending timers %2, "
                                                        "timers set: %3)")
                                             .arg(backend->heldCount())
                                             .arg(clock->pendingCount())
                                             .arg(trace)
                                             .toStdString());
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            const auto& delays = clock->delays();
            seen = std::min(seen, delays.size());
            while (seen < delays.size()) {
                const auto wait = delays[seen++];
                if (wait < std::chrono::seconds(10)) {
                    clock->advance(wait);
                }
            }
            if (backend->heldCount() > 0) {
                // The held request's limit is armed (the receive limit, or the connect limit while
                // Qt still reports the request as going out): let it run out, then close the
                // connection the server kept open.
                for (const auto limit : {MobileApiClient::kReceiveTimeout, MobileApiClient::kConnectTimeout}) {
                    if (clock->hasPending(limit)) {
                        clock->advance(limit);
                        backend->releaseHeld();
                        break;
                    }
                }
            }
        }
    }

    // ---- server-side records ----
    static Json serverLink(const QString& id, const QString& workspaceId, const QString& title, qint64 version = 1,
                           const QString& updatedAt = QStringLiteral("2026-01-01T10:00:00.000Z")) {
        Json o = Json::object();
        o["id"] = toJson(id);
        o["user_id"] = toJson(kUser);
        o["workspace_id"] = toJson(workspaceId);
        o["url"] = toJson(QStringLiteral("https://example.com/") + id);
        o["title"] = toJson(title);
        o["source_type"] = "manual";
        o["is_favorite"] = false;
        o["is_private"] = false;
        o["is_deleted"] = false;
        o["version"] = version;
        o["created_at"] = "2026-01-01T09:00:00.000Z";
        o["updated_at"] = toJson(updatedAt);
        o["ai_processing_state"] = "completed";
        o["content_hash"] = toJson(QStringLiteral("hash-") + id);
        return o;
    }
    static Json serverTag(const QString& id, const QString& workspaceId, const QString& name, qint64 version = 1) {
        Json o = Json::object();
        o["id"] = toJson(id);
        o["user_id"] = toJson(kUser);
        o["workspace_id"] = toJson(workspaceId);
        o["name"] = toJson(name);
        o["is_deleted"] = false;
        o["version"] = version;
        o["created_at"] = "2026-01-01T09:00:00.000Z";
        o["updated_at"] = "2026-01-01T10:00:00.000Z";
        return o;
    }

    // ---- local rows, written the way the repositories do ----
    LinksCompanion localLink(const QString& id, const QString& workspaceId, const QString& title) {
        LinksCompanion c;
        c.id = id;
        c.userId = kUser;
        c.workspaceId = std::optional<QString>(workspaceId);
        c.url = std::optional<QString>(QStringLiteral("https://example.com/") + id);
        c.title = title;
        c.contentHash = std::optional<QString>(QStringLiteral("hash-") + id);
        c.createdAt = clock->now();
        c.updatedAt = clock->now();
        c.aiProcessingState = QStringLiteral("completed");
        return c;
    }
    // A local edit: the stored version + 1, updated_at now, the rest as stored.
    void editLocal(SyncDevice& d, const QString& id, LinksCompanion changes) { editLocal(*d.db, id, std::move(changes)); }
    // An edit made here; a change of the read state is the user's toggle, made as the app makes it.
    void editLocal(AppDatabase& db, const QString& id, LinksCompanion changes) {
        const std::optional<LinkEntry> row = await(db.linksDao().getLinkRowById(id));
        ASSERT_TRUE(row.has_value());
        if (changes.isRead.present()) {
            const bool isRead = changes.isRead.value();
            changes.isRead = Value<bool>();
            changes.readAt = Value<std::optional<QDateTime>>();
            ASSERT_TRUE(await(db.linksDao().recordReadToggle(id, isRead, clock->now())));
            if (changes.toColumns().empty()) {
                return;
            }
        }
        changes.version = row->version + 1;
        changes.updatedAt = clock->now();
        await(writeEditHere(db, id, std::move(changes)));
    }
    // A title typed here now, written as the app's edits are (one version on, its field recorded).
    QCoro::Task<> retitleHere(AppDatabase& db, QString id, QString title) {
        const std::optional<LinkEntry> stored = co_await db.linksDao().getLinkRowById(id);
        LinksCompanion edit;
        edit.title = std::move(title);
        edit.version = stored->version + 1;
        edit.updatedAt = clock->now();
        co_await writeEditHere(db, std::move(id), std::move(edit));
    }
    // Writes the changes as the app's edits are written: the fields they change recorded with them.
    static QCoro::Task<> writeEditHere(AppDatabase& db, QString id, LinksCompanion changes) {
        auto edit = [id, changes](db::DbConnection& c) {
            c.transaction([&](db::DbConnection& tx) {
                const std::optional<LinkEntry> before = LinksDao::linkRowById(tx, id);
                tx.update(changes, QStringLiteral("id = ?"), {id});
                if (const std::optional<LinkEntry> after = LinksDao::linkRowById(tx, id); before && after) {
                    LinksDao::recordEditedFields(tx, *before, *after);
                }
            });
        };
        co_await db.run(std::move(edit));
    }
    std::optional<LinkEntry> row(SyncDevice& d, const QString& id) {
        return await(d.db->linksDao().getLinkRowById(id));
    }
    std::optional<SyncMetaData> meta(SyncDevice& d, const QString& workspaceId) {
        return await(d.db->syncMetaDao().getSyncMeta(d.deviceId, kUser, workspaceId));
    }

    std::shared_ptr<FakeClock> clock;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<SyncDevice> device;
    // The clock's waits already moved over: each wait is moved over once.
    size_t m_delaysDriven = 0;
};

} // namespace qn::test
