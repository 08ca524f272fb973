/*
 * Holds the queue's progress for the screen: the constructor takes the current progress first, so
 * the properties are filled at once, then lets followStream replace it and signal each update.
 */
#include "state/sync_status/processing_queue_state.h"

#include "state/common/stream_follow.h"

#include <stdexcept>

namespace qn {

ProcessingQueue::ProcessingQueue(std::shared_ptr<ProcessingQueueService> queue, QObject* parent) : QObject(parent) {
    if (!queue) {
        throw std::invalid_argument("ProcessingQueue needs its service");
    }
    m_progress = queue->currentProgress();
    m_subscription = followStream(queue->progressStream(), this, &ProcessingQueue::m_progress,
                                  &ProcessingQueue::progressChanged);
}

QString ProcessingQueue::stateName() const {
    // "QueueState.idle" -> "idle"
    const QString qualified = toString(m_progress.state);
    // A name without a dot comes back whole, as indexOf then gives -1.
    return qualified.mid(qualified.indexOf(QLatin1Char('.')) + 1);
}

} // namespace qn
