#include "services/processing/reprocess_request_lock.h"

#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/json.h"

namespace qn {

namespace {

const QString kReprocessRequestLockTag = QStringLiteral("ReprocessRequest");

QStringList decodeReprocessIds(const QString& text) {
    QStringList ids;
    const std::optional<Json> parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_array()) {
        return ids;
    }
    for (const Json& element : *parsed) {
        if (element.is_string()) {
            ids.append(toQString(element.get_ref<const std::string&>()));
        }
    }
    return ids;
}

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
    for (const QString& id : decodeReprocessIds(*stored)) {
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
    if (!m_ids.remove(linkId)) {
        return;
    }
    m_order.removeAll(linkId);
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
    Json list = Json::array();
    for (const QString& id : m_order) {
        list.push_back(toStdString(id));
    }
    m_preferences->setString(QString::fromLatin1(kPreferenceKey), QString::fromUtf8(dumpJson(list)));
}

} // namespace qn
