#pragma once

#include "core/utils/value.h"
#include "core/domain/repositories/stream.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

enum class QueueState { idle, processing, paused, stopped };

// "QueueState.idle" and so on.
QString toString(QueueState state);

struct QueueProgressChanges;

// A snapshot of the processing queue.
struct QueueProgress {
    // Number of ids the current run started with.
    int totalPending = 0;
    // Entries of this run that ended successfully / that failed.
    int processedCount = 0;
    int failedCount = 0;
    std::optional<QString> currentEntryId;
    QueueState state = QueueState::idle;

    QueueProgress copyWith(const QueueProgressChanges& changes) const;
    bool operator==(const QueueProgress&) const = default;
};

// What QueueProgress::copyWith replaces; absent fields are kept (the entry id can be cleared with a
// present std::nullopt).
struct QueueProgressChanges {
    Value<int> totalPending;
    Value<int> processedCount;
    Value<int> failedCount;
    Value<std::optional<QString>> currentEntryId;
    Value<QueueState> state;
};

// Counts failures per entry for one run of the application, so the queue stops retrying an entry
// that keeps failing. Logs under "LoopDetector".
class LoopDetector {
public:
    static constexpr int kDefaultLimit = 5;

    explicit LoopDetector(int limit = kDefaultLimit) : m_limit(limit) {}

    // Adds one failure; true once the entry has failed `limit` times.
    bool recordFailure(const QString& linkId);
    void clear(const QString& linkId) { m_failures.remove(linkId); }
    int failures(const QString& linkId) const { return m_failures.value(linkId, 0); }
    bool exceeded(const QString& linkId) const { return failures(linkId) >= m_limit; }

private:
    int m_limit;
    QHash<QString, int> m_failures;
};

// Works off every entry still waiting for AI processing, one at a time, oldest first. Started by
// the application-mode service when the application goes online, by the reconnect hook and by user
// actions; the AI consent is tested by whoever starts it. A run can be paused or stopped between
// entries; a start asked for during a run becomes one more run after it (re-trigger).
//
// Own it through std::shared_ptr (create()): a run keeps it alive until it ends. Logs under
// "ProcessingQueue".
class ProcessingQueueService : public std::enable_shared_from_this<ProcessingQueueService> {
public:
    using PendingIds = std::function<QCoro::Task<QStringList>()>;
    using ProcessStep = std::function<QCoro::Task<bool>(QString linkId)>;
    using EntryState = std::function<QCoro::Task<std::optional<QString>>(QString linkId)>;
    using ResetStale = std::function<QCoro::Task<int>()>;
    using MarkFailed = std::function<QCoro::Task<>(QString linkId)>;

    static std::shared_ptr<ProcessingQueueService> create(PendingIds getPendingIds, ProcessStep process);
    ~ProcessingQueueService();
    ProcessingQueueService(const ProcessingQueueService&) = delete;
    ProcessingQueueService& operator=(const ProcessingQueueService&) = delete;

    // The callbacks the state layer adds after construction; each may stay unset.
    void setGetEntryState(EntryState getEntryState) { m_getEntryState = std::move(getEntryState); }
    void setResetStaleEntries(ResetStale resetStaleEntries) { m_resetStale = std::move(resetStaleEntries); }
    void setMarkPermanentlyFailed(MarkFailed markPermanentlyFailed) { m_markFailed = std::move(markPermanentlyFailed); }

    // Runs the queue over a fresh list of pending ids (nothing when a run is going). Fails only when
    // the list cannot be read, before anything changed.
    QCoro::Task<> startProcessing();
    // Starts a run when idle; otherwise asks for one more run after the current one.
    QCoro::Task<> triggerIfIdle();
    // The running loop stops before its next entry.
    void pauseProcessing() { m_pauseRequested = true; }
    // Sets entries left in "processing" by an earlier run back to "pending". Never fails.
    QCoro::Task<> recoverStaleEntries();

    const QueueProgress& currentProgress() const { return m_progress; }
    Stream<QueueProgress> progressStream() { return m_controller->stream(); }
    const LoopDetector& loopDetector() const { return m_loopDetector; }

    // Stops the run before its next entry and closes the progress stream.
    void dispose();

private:
    ProcessingQueueService(PendingIds getPendingIds, ProcessStep process);

    void publish(QueueProgress progress);
    QCoro::Task<bool> runOnce();
    QCoro::Task<> recordFailure(QString linkId);

    PendingIds m_getPendingIds;
    ProcessStep m_process;
    EntryState m_getEntryState;
    ResetStale m_resetStale;
    MarkFailed m_markFailed;
    LoopDetector m_loopDetector;
    std::shared_ptr<StreamController<QueueProgress>> m_controller;
    QueueProgress m_progress;
    bool m_stopRequested = false;
    bool m_pauseRequested = false;
    bool m_retriggerRequested = false;
    // Set from the moment a start passes its test until its run ends, so a second start while the
    // first still reads its list cannot begin a second run.
    bool m_running = false;
    bool m_disposed = false;
};

} // namespace qn
