/*
 * Starts AI processing for a newly saved entry, or leaves it alone when consent is missing or the
 * application is offline. onEntryCreated makes that choice without waiting for the work: it hands
 * processInBackground to the task scope and returns. The background task runs the processing step,
 * then the optional follow-up, and logs whatever either throws.
 */
#include "services/processing/entry_creation_service.h"

#include "services/connectivity/app_mode_service.h"
#include "core/utils/app_logger.h"

#include <stdexcept>

namespace qn {

namespace {

const QString kEntryCreationServiceTag = QStringLiteral("EntryCreation");

// The callbacks and id are taken by value, so they live in the coroutine's frame and outlast the
// call that started it. The result of processEntry is ignored: the follow-up also runs after
// false, and is skipped only when processEntry throws.
QCoro::Task<> processInBackground(EntryCreationService::ProcessEntry processEntry,
                                  EntryCreationService::OnProcessed onProcessed, QString linkId) {
    try {
        co_await processEntry(linkId);
        if (onProcessed) {
            co_await onProcessed(linkId);
        }
    } catch (...) {
        // The entry keeps whatever state it has; the queue or the stale-entry recovery takes it on.
        AppLogger::error(QStringLiteral("Failed to process entry ") + linkId, kEntryCreationServiceTag, std::current_exception());
    }
}

} // namespace

EntryCreationService::EntryCreationService(CurrentMode currentMode, ProcessEntry processEntry,
                                           OnProcessed onProcessed, ConsentTest isAiConsentGranted,
                                           std::shared_ptr<TaskScope> tasks)
    : m_currentMode(std::move(currentMode)), m_processEntry(std::move(processEntry)),
      m_onProcessed(std::move(onProcessed)), m_isAiConsentGranted(std::move(isAiConsentGranted)),
      m_tasks(std::move(tasks)) {
    // The follow-up is left out of this check because it may be empty; the others are called
    // without a further test.
    if (!m_currentMode || !m_processEntry || !m_isAiConsentGranted || !m_tasks) {
        throw std::invalid_argument(
            "EntryCreationService needs the mode, the processing step, the consent test and a task scope");
    }
}

QCoro::Task<bool> EntryCreationService::onEntryCreated(QString linkId) const {
    const AppMode mode = m_currentMode();
    AppLogger::log(QStringLiteral("onEntryCreated(%1) — currentMode=%2, hasProcessor=true").arg(linkId, toString(mode)),
                   kEntryCreationServiceTag);
    // Consent is tested before the mode, so without it no entry is sent, whatever the mode.
    if (!m_isAiConsentGranted()) {
        AppLogger::log(QStringLiteral("AI consent not granted: entry %1 stays unprocessed").arg(linkId), kEntryCreationServiceTag);
        co_return false;
    }
    if (mode == AppMode::offline) {
        AppLogger::log(QStringLiteral("Offline: entry %1 saved with pending state, skipping API").arg(linkId), kEntryCreationServiceTag);
        co_return false;
    }
    AppLogger::log(QStringLiteral("Online: triggering async processing for %1").arg(linkId), kEntryCreationServiceTag);
    // True reports only that the task was handed over; a later failure shows up in the log, not in
    // this result.
    m_tasks->spawn(processInBackground(m_processEntry, m_onProcessed, linkId), kEntryCreationServiceTag,
            QStringLiteral("Failed to process entry ") + linkId);
    co_return true;
}

} // namespace qn
