/*
 * Translates id lists to and from JSON text and keeps the set of entries with a locked title on
 * top of that. A hash set answers lookups while a list keeps the order of first marking, and both
 * grow together in bind() and mark().
 */
#include "services/processing/title_edit_lock.h"

#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/json.h"

namespace qn {

QStringList decodeStoredLinkIds(const QString& text) {
    QStringList ids;
    const std::optional<Json> parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_array()) {
        return ids;
    }
    for (const Json& element : *parsed) {
        // A stored array of "a", 7 and "b" reads as "a" and "b".
        if (element.is_string()) {
            ids.append(toQString(element.get_ref<const std::string&>()));
        }
    }
    return ids;
}

QString encodeStoredLinkIds(const QStringList& ids) {
    Json list = Json::array();
    for (const QString& id : ids) {
        list.push_back(toStdString(id));
    }
    return QString::fromUtf8(dumpJson(list));
}

void TitleEditLock::bind(std::shared_ptr<PreferencesStore> preferences) {
    m_preferences = std::move(preferences);
    if (!m_preferences) {
        return;
    }
    std::optional<QString> stored;
    try {
        stored = m_preferences->getString(QString::fromLatin1(kPreferenceKey));
    } catch (...) {
        AppLogger::error(QStringLiteral("Could not read the locked titles"), QStringLiteral("TitleEditLock"),
                         std::current_exception());
        return;
    }
    if (!stored) {
        return;
    }
    for (const QString& id : decodeStoredLinkIds(*stored)) {
        if (!m_ids.contains(id)) {
            m_ids.insert(id);
            m_order.append(id);
        }
    }
}

void TitleEditLock::mark(const QString& linkId) {
    if (!m_ids.contains(linkId)) {
        m_ids.insert(linkId);
        m_order.append(linkId);
    }
    // The write also happens for an id already held, so marking it again repeats a write that
    // failed before, and it carries along ids marked before bind().
    if (!m_preferences) {
        return;
    }
    m_preferences->setString(QString::fromLatin1(kPreferenceKey), encodeStoredLinkIds(m_order));
}

} // namespace qn
