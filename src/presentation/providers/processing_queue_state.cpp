#include "presentation/providers/processing_queue_state.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

ProcessingQueue::ProcessingQueue(std::shared_ptr<ProcessingQueueService> queue, QObject* parent) : QObject(parent) {
    if (!queue) {
        throw std::invalid_argument("ProcessingQueue needs its service");
    }
    m_progress = queue->currentProgress();
    QPointer<ProcessingQueue> self(this);
    m_subscription = queue->progressStream().listen([self](const QueueProgress& progress) {
        if (!self || self->m_progress == progress) {
            return;
        }
        self->m_progress = progress;
        emit self->progressChanged();
    });
}

QString ProcessingQueue::stateName() const {
    // "QueueState.idle" -> "idle"
    const QString qualified = toString(m_progress.state);
    return qualified.mid(qualified.indexOf(QLatin1Char('.')) + 1);
}

} // namespace qn
