/*
 * Holds the ids in a hash set for lookup and in a list for a stable stored order; each change is
 * made to both. bind() merges the stored list into what is already held, and the other changes
 * rewrite the whole list through store(), which does nothing until a store is bound.
 */
#include "services/processing/reprocess_request_lock.h"

#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "services/processing/title_edit_lock.h"

namespace qn {

namespace {

const QString kReprocessRequestLockTag = QStringLiteral("ReprocessRequest");

} // namespace

void ReprocessRequestLock::bind(std::shared_ptr<PreferencesStore> preferences) {
    m_preferences = std::move(preferences);
    if (!m_preferences) {
        return;
    }
    std::optional<QString> stored;
    try {
        stored = m_preferences->getString(QString::fromLatin1(kPreferenceKey));
    } catch (...) {
        AppLogger::error(QStringLiteral("Could not read the asked re-runs"), kReprocessRequestLockTag,
                         std::current_exception());
        return;
    }
    if (!stored) {
        return;
    }
    // Ids marked before bind() stay in front of the stored ones. Nothing is written here; they
    // reach the store with the next change.
    for (const QString& id : decodeStoredLinkIds(*stored)) {
        if (!m_ids.contains(id)) {
            m_ids.insert(id);
            m_order.append(id);
        }
    }
}

void ReprocessRequestLock::mark(const QString& linkId) {
    if (m_ids.contains(linkId)) {
        return;
    }
    m_ids.insert(linkId);
    m_order.append(linkId);
    store();
}

void ReprocessRequestLock::release(const QString& linkId) {
    // An id that was not held ends the call here, which saves a write.
    if (!m_ids.remove(linkId)) {
        return;
    }
    m_order.removeAll(linkId);
    // The id is already dropped in memory. If the write fails, the stored list may still name it,
    // and a later bind() would then take it up again.
    try {
        store();
    } catch (...) {
        AppLogger::error(QStringLiteral("Could not store the asked re-runs"), kReprocessRequestLockTag,
                         std::current_exception());
    }
}

void ReprocessRequestLock::releaseAll() {
    if (m_ids.isEmpty()) {
        return;
    }
    m_ids.clear();
    m_order.clear();
    try {
        store();
    } catch (...) {
        AppLogger::error(QStringLiteral("Could not store the asked re-runs"), kReprocessRequestLockTag,
                         std::current_exception());
    }
}

void ReprocessRequestLock::store() {
    if (!m_preferences) {
        return;
    }
    m_preferences->setString(QString::fromLatin1(kPreferenceKey), encodeStoredLinkIds(m_order));
}

} // namespace qn
