#pragma once

#include "services/processing/processing_queue_service.h"
#include "core/domain/repositories/stream.h"

#include <QObject>
#include <QString>

#include <memory>

namespace qn {

// The processing queue as the settings screen shows it: the queue's latest snapshot, following
// every progress the queue publishes (so "a run is in progress" is true while it runs).
class ProcessingQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool processing READ isProcessing NOTIFY progressChanged)
    // "idle", "processing", "paused" or "stopped".
    Q_PROPERTY(QString stateName READ stateName NOTIFY progressChanged)
    Q_PROPERTY(int totalPending READ totalPending NOTIFY progressChanged)
    Q_PROPERTY(int processedCount READ processedCount NOTIFY progressChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY progressChanged)
    Q_PROPERTY(QString currentEntryId READ currentEntryId NOTIFY progressChanged)
public:
    explicit ProcessingQueue(std::shared_ptr<ProcessingQueueService> queue, QObject* parent = nullptr);

    const QueueProgress& progress() const { return m_progress; }
    bool isProcessing() const { return m_progress.state == QueueState::processing; }
    QString stateName() const;
    int totalPending() const { return m_progress.totalPending; }
    int processedCount() const { return m_progress.processedCount; }
    int failedCount() const { return m_progress.failedCount; }
    QString currentEntryId() const { return m_progress.currentEntryId.value_or(QString()); }

signals:
    void progressChanged();

private:
    QueueProgress m_progress;
    StreamSubscription m_subscription;
};

} // namespace qn
