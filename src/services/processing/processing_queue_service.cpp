/*
 * Works through the pending entries one after another and publishes a progress snapshot as the run
 * moves on. startProcessing() refuses overlapping runs and repeats runOnce() for as long as that
 * returns true; runOnce() reads a fresh id list, passes over entries that need no work and gives
 * the others to the processing callback. Failures go through recordFailure(), which asks the
 * LoopDetector whether the entry has reached its limit. Pause, stop and re-trigger are plain
 * flags: the loop reads the first two before each entry and the last one after the final entry.
 */
#include "services/processing/processing_queue_service.h"

#include "core/utils/app_logger.h"

#include <exception>
#include <stdexcept>

namespace qn {

namespace {

const QString kProcessingQueueServiceTag = QStringLiteral("ProcessingQueue");

} // namespace

QString toString(QueueState state) {
    switch (state) {
    case QueueState::idle: return QStringLiteral("QueueState.idle");
    case QueueState::processing: return QStringLiteral("QueueState.processing");
    case QueueState::paused: return QStringLiteral("QueueState.paused");
    case QueueState::stopped: return QStringLiteral("QueueState.stopped");
    }
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // still warn when an enumerator is added and not handled.
    return QStringLiteral("QueueState.idle");
}

QueueProgress QueueProgress::copyWith(const QueueProgressChanges& changes) const {
    QueueProgress copy = *this;
    applyValue(copy.totalPending, changes.totalPending);
    applyValue(copy.processedCount, changes.processedCount);
    applyValue(copy.failedCount, changes.failedCount);
    applyValue(copy.currentEntryId, changes.currentEntryId);
    applyValue(copy.state, changes.state);
    return copy;
}

bool LoopDetector::recordFailure(const QString& linkId) {
    // The count is kept after the limit is reached, so with the default limit of 5 the fifth
    // failure returns true and so does a sixth, until clear() removes the entry.
    const int count = m_failures.value(linkId, 0) + 1;
    m_failures.insert(linkId, count);
    if (count < m_limit) {
        return false;
    }
    AppLogger::log(QStringLiteral("Loop detected: entry %1 failed %2 consecutive times, marking as permanently failed")
                       .arg(linkId, QString::number(count)),
                   QStringLiteral("LoopDetector"));
    return true;
}

std::shared_ptr<ProcessingQueueService> ProcessingQueueService::create(PendingIds getPendingIds, ProcessStep process) {
    // The constructor is private, which rules out std::make_shared; shared_from_this() in the
    // coroutines needs an owner of this kind.
    return std::shared_ptr<ProcessingQueueService>(
        new ProcessingQueueService(std::move(getPendingIds), std::move(process)));
}

ProcessingQueueService::ProcessingQueueService(PendingIds getPendingIds, ProcessStep process)
    : m_getPendingIds(std::move(getPendingIds)), m_process(std::move(process)),
      m_controller(std::make_shared<StreamController<QueueProgress>>()) {
    if (!m_getPendingIds || !m_process) {
        throw std::invalid_argument("ProcessingQueueService needs the pending-ids callback and the processing step");
    }
}

ProcessingQueueService::~ProcessingQueueService() {
    m_controller->close();
}

void ProcessingQueueService::publish(QueueProgress progress) {
    // After dispose() the snapshot is frozen as well: m_progress is not updated, so
    // currentProgress() keeps the last published values.
    if (m_controller->isClosed()) {
        return;
    }
    m_progress = std::move(progress);
    m_controller->add(m_progress);
}

QCoro::Task<> ProcessingQueueService::startProcessing() {
    // A member coroutine holds only a raw this, so this pointer keeps the service alive over every
    // suspension, even when the caller drops its own.
    auto self = shared_from_this();
    AppLogger::log(QStringLiteral("startProcessing() called — state=") + toString(m_progress.state) +
                       QStringLiteral(", hasProcessor=true"),
                   kProcessingQueueServiceTag);
    // Paused and stopped pass this test: calling startProcessing() again is how a paused queue
    // goes on, with a newly read list. triggerIfIdle() does not restart it from those states.
    if (m_progress.state == QueueState::processing || m_running || m_disposed) {
        co_return;
    }
    m_running = true;
    bool again = true;
    // Looping here keeps m_running set between two passes, so no other start can slip in before
    // the repeated one.
    while (again) {
        try {
            again = co_await runOnce();
        } catch (...) {
            // Without this reset one failed read of the id list would block every later start.
            m_running = false;
            throw;
        }
    }
    m_running = false;
}

QCoro::Task<bool> ProcessingQueueService::runOnce() {
    // Requests left from before this pass are dropped here. dispose() still takes effect after the
    // reset, because the loop tests m_disposed too.
    m_stopRequested = false;
    m_pauseRequested = false;
    m_retriggerRequested = false;

    const PendingIds getPendingIds = m_getPendingIds;
    const QStringList ids = co_await getPendingIds();
    if (ids.isEmpty()) {
        AppLogger::log(QStringLiteral("No pending entries to process"), kProcessingQueueServiceTag);
        publish(m_progress.copyWith({.state = QueueState::idle}));
        co_return false;
    }

    // Skipped entries enter neither count, so the two need not add up to the total: 5 ids with 3
    // successes, 1 failure and 1 skip end as 5, 3 and 1.
    publish(m_progress.copyWith({.totalPending = static_cast<int>(ids.size()),
                                 .processedCount = 0,
                                 .failedCount = 0,
                                 .state = QueueState::processing}));
    AppLogger::log(QStringLiteral("Starting queue: %1 entries").arg(ids.size()), kProcessingQueueServiceTag);

    for (const QString& id : ids) {
        // Stop is tested before pause, so it wins when both were asked. The entry under way has
        // finished by then in either case.
        if (m_stopRequested || m_disposed) {
            AppLogger::log(QStringLiteral("Queue stopped by request"), kProcessingQueueServiceTag);
            publish(m_progress.copyWith({.state = QueueState::stopped}));
            co_return false;
        }
        if (m_pauseRequested) {
            AppLogger::log(QStringLiteral("Queue paused by request"), kProcessingQueueServiceTag);
            publish(m_progress.copyWith({.state = QueueState::paused}));
            co_return false;
        }
        // The detector is a member and outlives the pass, so an entry at its limit is passed over
        // in later runs as well, even if it is still listed as pending.
        if (m_loopDetector.exceeded(id)) {
            AppLogger::log(QStringLiteral("Skipping entry %1: exceeded retry limit this session").arg(id), kProcessingQueueServiceTag);
            continue;
        }

        bool succeeded = false;
        // A coroutine cannot co_await inside a catch handler, so the handler only sets this flag
        // and recordFailure() runs after it.
        bool failed = false;
        try {
            // The list was read when the pass began, so the state is asked again just before the
            // work. The local copy keeps the callable alive during the await if the setter
            // replaces the member. An absent state lets the entry through, and a throw here counts
            // as a failure of the entry.
            if (const EntryState getEntryState = m_getEntryState) {
                const std::optional<QString> state = co_await getEntryState(id);
                if (state && (*state == u"processing" || *state == u"completed")) {
                    AppLogger::log(QStringLiteral("Skipping entry %1: state is %2").arg(id, *state), kProcessingQueueServiceTag);
                    continue;
                }
            }
            publish(m_progress.copyWith({.currentEntryId = std::optional<QString>(id)}));
            const ProcessStep process = m_process;
            succeeded = co_await process(id);
            failed = !succeeded;
        } catch (...) {
            // One entry never ends the run, whatever it throws.
            AppLogger::error(QStringLiteral("Failed to process entry ") + id, kProcessingQueueServiceTag, std::current_exception());
            failed = true;
        }
        if (succeeded) {
            // Only consecutive failures add up: four failures, a success and another failure leave
            // a count of 1.
            m_loopDetector.clear(id);
            publish(m_progress.copyWith({.processedCount = m_progress.processedCount + 1}));
        } else if (failed) {
            co_await recordFailure(id);
            publish(m_progress.copyWith({.failedCount = m_progress.failedCount + 1}));
        }
    }

    publish(m_progress.copyWith({.currentEntryId = std::optional<QString>(), .state = QueueState::idle}));
    AppLogger::log(QStringLiteral("Queue complete: %1 processed, %2 failed")
                       .arg(m_progress.processedCount)
                       .arg(m_progress.failedCount),
                   kProcessingQueueServiceTag);
    // However often a re-trigger was asked during this pass, it gives one more pass. A dispose()
    // during the last entry cancels it.
    if (m_retriggerRequested && !m_stopRequested) {
        m_retriggerRequested = false;
        AppLogger::log(QStringLiteral("Re-triggering queue for newly added entries"), kProcessingQueueServiceTag);
        co_return true;
    }
    co_return false;
}

QCoro::Task<> ProcessingQueueService::recordFailure(QString linkId) {
    if (!m_loopDetector.recordFailure(linkId)) {
        co_return;
    }
    const MarkFailed markFailed = m_markFailed;
    if (!markFailed) {
        co_return;
    }
    try {
        // An error from the callback is caught here because runOnce() awaits this method outside
        // its own try block, where a throw would end the whole run.
        co_await markFailed(linkId);
    } catch (...) {
        AppLogger::error(QStringLiteral("Could not mark entry %1 permanently failed").arg(linkId), kProcessingQueueServiceTag,
                         std::current_exception());
    }
}

// When this call starts the run, the caller's await lasts until the run ends; when the queue is
// busy it returns at once.
QCoro::Task<> ProcessingQueueService::triggerIfIdle() {
    auto self = shared_from_this();
    if (m_progress.state == QueueState::idle && !m_running) {
        AppLogger::log(QStringLiteral("triggerIfIdle — kicking queue"), kProcessingQueueServiceTag);
        co_await startProcessing();
        co_return;
    }
    AppLogger::log(QStringLiteral("triggerIfIdle — queue busy, will re-check after current batch"), kProcessingQueueServiceTag);
    m_retriggerRequested = true;
}

QCoro::Task<> ProcessingQueueService::recoverStaleEntries() {
    auto self = shared_from_this();
    const ResetStale resetStale = m_resetStale;
    if (!resetStale) {
        co_return;
    }
    try {
        const int count = co_await resetStale();
        if (count > 0) {
            AppLogger::log(QStringLiteral("Recovered %1 stale processing entries").arg(count), kProcessingQueueServiceTag);
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("Stale entry recovery failed"), kProcessingQueueServiceTag, std::current_exception());
    }
}

void ProcessingQueueService::dispose() {
    m_stopRequested = true;
    m_disposed = true;
    m_controller->close();
}

} // namespace qn
