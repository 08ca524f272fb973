#pragma once

// The remote sync-event log of this installation: every event is written to the local log at once
// and queued in memory; the queue goes to the backend's sync log later, one request per event, so
// that the server side can follow what each device's synchronisation did. Nothing here ever makes a
// sync wait for the network: events are queued, and a flush runs in the background at the end of
// every sync run and right after a real error.

#include "core/utils/json.h"
#include "sync/sync_ports.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class MobileApiClient;
class TaskScope;

// One queued event.
struct PendingSyncLog {
    QString userId;
    QString deviceId;
    QString eventType;
    std::optional<Json> eventData;
    // "info", "warning" or "error" (connectivity noise already lowered to "info").
    QString severity;
    bool isDebug = false;
};

// A text that names a failure of the network rather than of the sync itself: such "errors" are
// recorded as information and do not start an immediate send.
bool isConnectivitySyncFailure(const QString& eventType, const std::optional<Json>& eventData);

// The text form of event data in the log line: "{key: value, ...}", lists as "[a, b]", null as
// "null" (a missing map is "null" too).
QString syncEventDataText(const std::optional<Json>& eventData);

class SyncLoggerService final : public SyncEventLog {
public:
    static constexpr int kMaxQueued = 100;
    static constexpr int kBatchSize = 20;
    static constexpr int kBatchesPerFlush = 2;
    static constexpr std::chrono::milliseconds kPostTimeout{12000};

    // Sends one event to the backend's sync log.
    using PostEvent = std::function<QCoro::Task<>(PendingSyncLog event)>;
    // Records a failed send in the local diagnostic log: category, tag, message, detail.
    using DiagnosticRecorder =
        std::function<void(const QString& category, const QString& tag, const QString& message, const QString& detail)>;

    // The events go through the client's sync-log call.
    static PostEvent postThrough(std::shared_ptr<MobileApiClient> client);

    SyncLoggerService(PostEvent post, std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks,
                      DiagnosticRecorder diagnostics = {});
    ~SyncLoggerService() override;

    // Logs and queues the event; an error that is not connectivity noise also starts a flush.
    QCoro::Task<> logSyncEvent(QString deviceId, QString eventType, QString userId, std::optional<Json> eventData,
                               bool isDebug, QString severity) override;
    // Sends up to two batches of queued events; never fails because of a send.
    QCoro::Task<> flush();

    int queuedCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace qn
