/*
 * Writes each sync event to the local log and queues it for the server. An event that is a real
 * error starts a flush in the background; the others wait in the queue for that or for an explicit
 * flush(). A flush takes events off the front in batches and posts them one after another, each
 * with a time limit. A failed post is reported to the diagnostic recorder and the event is not
 * queued again. Queue and counters live in a shared State that running flushes hold too, so they
 * can end after the service object is gone.
 */
#include "sync/sync_logger_service.h"

#include "core/errors/app_exception.h"
#include "backend/network/mobile_api_client.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/json_coercion.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/stream.h"

#include <deque>
#include <stdexcept>

namespace qn {

namespace {

const QString kSyncLoggerServiceTag = QStringLiteral("SyncLogger");

// Tells an expired wait apart from an error of the request itself. The text is fixed and does not
// follow the limit given to awaitWithin.
class PostTimedOut : public std::runtime_error {
public:
    PostTimedOut() : std::runtime_error("TimeoutException: no answer within 12 s") {}
};

// ---- waiting for a task with a limit ----------------------------------------------------------------

struct Race {
    bool finished = false;
    std::exception_ptr error;
    std::shared_ptr<StreamController<bool>> done = std::make_shared<StreamController<bool>>();

    // The first call wins, be it the task's end or the timer; a later one changes nothing. The
    // flag has no lock, so both must come on the same thread.
    void finish(std::exception_ptr failure) {
        if (finished) {
            return;
        }
        finished = true;
        error = std::move(failure);
        done->add(true);
    }
};

// Catches whatever the task throws and stores it in the race, because nobody awaits this coroutine
// and an exception leaving it would be lost. Its own share of the race keeps that alive after the
// waiter has given up.
QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<Race> race) {
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    race->finish(failure);
}

// Waits for the task, but at most `limit` on the clock (then PostTimedOut). A task that is still
// running then goes on by itself: the request is not cancelled, only no longer waited for.
QCoro::Task<> awaitWithin(QCoro::Task<> task, std::shared_ptr<Clock> clock, std::chrono::milliseconds limit) {
    auto race = std::make_shared<Race>();
    // Dropping this handle leaves the coroutine running; it frees itself when it ends.
    auto running = runInto(std::move(task), race);
    ScopedTimer timer(clock, limit, [race] { race->finish(std::make_exception_ptr(PostTimedOut())); });
    // The task starts running inside runInto, so it may have ended already; then there is no later
    // signal to wait for.
    if (!race->finished) {
        co_await race->done->stream().first();
    }
    // Holds either the task's own exception or PostTimedOut; null means the task succeeded in
    // time.
    if (race->error) {
        std::rethrow_exception(race->error);
    }
}

// ---- event data in the log line -----------------------------------------------------------------------

void appendText(QString& out, const Json& value) {
    if (value.is_null()) {
        out += QStringLiteral("null");
    } else if (value.is_string()) {
        out += toQString(value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out += QLatin1Char('{');
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) {
                out += QStringLiteral(", ");
            }
            first = false;
            out += toQString(it.key()) + QStringLiteral(": ");
            appendText(out, it.value());
        }
        out += QLatin1Char('}');
    } else if (value.is_array()) {
        out += QLatin1Char('[');
        bool first = true;
        for (const Json& item : value) {
            if (!first) {
                out += QStringLiteral(", ");
            }
            first = false;
            appendText(out, item);
        }
        out += QLatin1Char(']');
    } else {
        out += coerceString(value);
    }
}

} // namespace

QString syncEventDataText(const std::optional<Json>& eventData) {
    if (!eventData || eventData->is_null()) {
        return QStringLiteral("null");
    }
    QString out;
    appendText(out, *eventData);
    return out;
}

// Decides by searching the lower-cased event type and data together, keys included. With type
// pull_sync_failed and data {"error":"NetworkException"}, the text is "pull_sync_failed {error:
// networkexception}", which meets the pair test below.
bool isConnectivitySyncFailure(const QString& eventType, const std::optional<Json>& eventData) {
    const QString data = eventData && !eventData->is_null() ? syncEventDataText(eventData) : QStringLiteral("{}");
    const QString text = (eventType + QLatin1Char(' ') + data).toLower();
    // Fragments must be written in lower case, as the text they are compared with is lower-cased.
    static const char* const kNoise[] = {"failed host lookup", "connection errored", "socketexception",
                                         "connection timeout", "receive timeout", "nodename nor servname"};
    for (const char* fragment : kNoise) {
        if (text.contains(QLatin1String(fragment))) {
            return true;
        }
    }
    // Both parts are needed: a failed sync with another cause stays a real error, and so does a
    // network exception under another event type.
    if (text.contains(QLatin1String("_sync_failed")) && text.contains(QLatin1String("networkexception"))) {
        return true;
    }
    return text.contains(QLatin1String("fetch all tags failed"));
}

struct SyncLoggerService::State {
    PostEvent post;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
    DiagnosticRecorder diagnostics;
    std::deque<PendingSyncLog> queue;
    // A count and not a flag, since several waiting flushes can wake on the same end and then run
    // side by side.
    int flushesRunning = 0;
    // Announces the end of every flush to the flushes waiting for it.
    std::shared_ptr<StreamController<bool>> flushEnded = std::make_shared<StreamController<bool>>();
};

namespace {

using SyncLoggerServiceStatePtr = std::shared_ptr<SyncLoggerService::State>;

QCoro::Task<> flushOnce(SyncLoggerServiceStatePtr s) {
    if (s->queue.empty()) {
        co_return;
    }
    // The batch leaves the queue before the first post, so a flush that overlaps this one never
    // sends the same event twice.
    std::vector<PendingSyncLog> batch;
    const auto n = std::min<std::size_t>(SyncLoggerService::kBatchSize, s->queue.size());
    for (std::size_t i = 0; i < n; ++i) {
        batch.push_back(std::move(s->queue.front()));
        s->queue.pop_front();
    }
    // Posts in queue order, one at a time. The catch is per event, so one failure does not hold
    // back the rest of the batch. A post that timed out may still reach the server, even after
    // later events.
    for (PendingSyncLog& event : batch) {
        try {
            co_await awaitWithin(s->post(std::move(event)), s->clock, SyncLoggerService::kPostTimeout);
        } catch (...) {
            const QString error = describeError(std::current_exception());
            if (s->diagnostics) {
                s->diagnostics(QStringLiteral("backendError"), kSyncLoggerServiceTag,
                               QStringLiteral("Remote POST /api/v1/mobile/sync/log failed: ") + error, error);
            }
        }
    }
}

// Waits for a running flush to end before starting its own, because an empty queue alone does not
// mean that all is sent: the events of the current batch have already left it.
QCoro::Task<> flushImpl(SyncLoggerServiceStatePtr s) {
    if (s->flushesRunning > 0) {
        try {
            co_await s->flushEnded->stream().first();
        } catch (...) {
            // The service is going away: its queue goes with it, as at any end of the run.
            co_return;
        }
        // The flush just waited for may have taken everything.
        if (s->queue.empty()) {
            co_return;
        }
    }
    ++s->flushesRunning;
    // The cap bounds how long one flush can last; events beyond it stay queued for the next flush.
    for (int batch = 0; batch < SyncLoggerService::kBatchesPerFlush && !s->queue.empty(); ++batch) {
        co_await flushOnce(s);
    }
    // Reached even when posts fail, as flushOnce catches their errors. The count drops before the
    // announcement, so whatever wakes on it sees this flush as ended.
    --s->flushesRunning;
    s->flushEnded->add(true);
}

} // namespace

// The returned sender holds its own share of the client. Missing event data is sent as JSON null.
SyncLoggerService::PostEvent SyncLoggerService::postThrough(std::shared_ptr<MobileApiClient> client) {
    return [client](PendingSyncLog event) -> QCoro::Task<> {
        return client->postSyncLog(event.deviceId, event.eventData ? *event.eventData : Json(nullptr), event.eventType,
                                   event.isDebug, event.severity, event.userId);
    };
}

// An empty diagnostics recorder is accepted: failed posts then leave no diagnostic entry.
SyncLoggerService::SyncLoggerService(PostEvent post, std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks,
                                     DiagnosticRecorder diagnostics)
    : m_state(std::make_shared<State>()) {
    if (!post || !tasks) {
        throw std::invalid_argument("SyncLoggerService needs a sender and a task scope");
    }
    m_state->post = std::move(post);
    m_state->clock = requireClock(clock, "SyncLoggerService");
    m_state->tasks = std::move(tasks);
    m_state->diagnostics = std::move(diagnostics);
}

SyncLoggerService::~SyncLoggerService() = default;

// Never waits for the network: it logs, queues, and at most starts a background flush, so a sync
// can await it without being slowed by the server.
QCoro::Task<> SyncLoggerService::logSyncEvent(QString deviceId, QString eventType, QString userId,
                                              std::optional<Json> eventData, bool isDebug, QString severity) {
    const QString line = QLatin1Char('[') + eventType + QStringLiteral("] | ") + syncEventDataText(eventData);
    const bool noise = isConnectivitySyncFailure(eventType, eventData);
    // Only the exact severity "error" counts, and a connectivity failure is excluded: posting at
    // once while the network is down would most likely fail too.
    const bool realError = severity == QStringLiteral("error") && !noise;
    if (realError) {
        AppLogger::error(line, kSyncLoggerServiceTag);
    } else {
        AppLogger::log(line, kSyncLoggerServiceTag);
    }
    SyncLoggerServiceStatePtr s = m_state;
    // A full queue gives up its oldest event, so during a long time offline the latest ones are
    // kept.
    if (s->queue.size() >= static_cast<std::size_t>(kMaxQueued)) {
        s->queue.pop_front();
    }
    // Noise is sent as "info" whatever severity the caller gave. The moves must stay below the log
    // line and the noise test, which still read these values.
    s->queue.push_back(PendingSyncLog{std::move(userId), std::move(deviceId), std::move(eventType),
                                      std::move(eventData), noise ? QStringLiteral("info") : severity, isDebug});
    if (realError) {
        s->tasks->spawn(flushImpl(s), kSyncLoggerServiceTag, QStringLiteral("sync log flush"));
    }
    co_return;
}

// The local copy keeps the state alive across the wait, even if the service is destroyed
// meanwhile.
QCoro::Task<> SyncLoggerService::flush() {
    SyncLoggerServiceStatePtr s = m_state;
    co_await flushImpl(s);
}

// Leaves out events that a running flush has already taken, so zero does not mean that every post
// has ended.
int SyncLoggerService::queuedCount() const { return static_cast<int>(m_state->queue.size()); }

} // namespace qn
