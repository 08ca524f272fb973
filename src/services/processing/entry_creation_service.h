#pragma once

#include "core/utils/task_scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace qn {

enum class AppMode;

// Decides, right after an entry was saved (by the link editor or share intake), whether it goes to
// AI processing at once in the background or stays pending for the queue. Logs under
// "EntryCreation".
class EntryCreationService {
public:
    // The application mode now (the application-mode service's current mode).
    using CurrentMode = std::function<AppMode()>;
    // ContentProcessingService::processEntry.
    using ProcessEntry = std::function<QCoro::Task<bool>(QString linkId)>;
    // Awaited after a background run (the state layer runs the status poll there); may be empty.
    using OnProcessed = std::function<QCoro::Task<>(QString linkId)>;
    using ConsentTest = std::function<bool()>;

    EntryCreationService(CurrentMode currentMode, ProcessEntry processEntry, OnProcessed onProcessed,
                         ConsentTest isAiConsentGranted, std::shared_ptr<TaskScope> tasks);

    // True when processing was started in the background; false when the entry stays unprocessed
    // (no AI consent) or pending (offline), and the caller pushes the row itself.
    QCoro::Task<bool> onEntryCreated(QString linkId) const;

private:
    CurrentMode m_currentMode;
    ProcessEntry m_processEntry;
    OnProcessed m_onProcessed;
    ConsentTest m_isAiConsentGranted;
    std::shared_ptr<TaskScope> m_tasks;
};

} // namespace qn
