#include "services/processing/title_edit_lock.h"

#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/json.h"

namespace qn {

namespace {

constexpr UserSetField kUserSetFields[] = {UserSetField::title, UserSetField::description, UserSetField::category};

QString preferenceKeyOf(UserSetField field) {
    switch (field) {
    case UserSetField::description:
        return QString::fromLatin1(TitleEditLock::kDescriptionPreferenceKey);
    case UserSetField::category:
        return QString::fromLatin1(TitleEditLock::kCategoryPreferenceKey);
    case UserSetField::title:
        break;
    }
    return QString::fromLatin1(TitleEditLock::kPreferenceKey);
}

} // namespace

QStringList decodeStoredLinkIds(const QString& text) {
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
    for (const UserSetField field : kUserSetFields) {
        std::optional<QString> stored;
        try {
            stored = m_preferences->getString(preferenceKeyOf(field));
        } catch (...) {
            AppLogger::error(QStringLiteral("Could not read the fields the user set (%1)").arg(preferenceKeyOf(field)),
                             QStringLiteral("TitleEditLock"), std::current_exception());
            continue;
        }
        if (!stored) {
            continue;
        }
        Slot& s = slot(field);
        for (const QString& id : decodeStoredLinkIds(*stored)) {
            if (!s.ids.contains(id)) {
                s.ids.insert(id);
                s.order.append(id);
            }
        }
    }
}

UserSetOutputs TitleEditLock::outputsOf(const QString& linkId) const {
    return UserSetOutputs{.title = isSet(UserSetField::title, linkId),
                          .description = isSet(UserSetField::description, linkId),
                          .category = isSet(UserSetField::category, linkId)};
}

void TitleEditLock::mark(UserSetField field, const QString& linkId) {
    Slot& s = slot(field);
    if (!s.ids.contains(linkId)) {
        s.ids.insert(linkId);
        s.order.append(linkId);
    }
    if (!m_preferences) {
        return;
    }
    m_preferences->setString(preferenceKeyOf(field), encodeStoredLinkIds(s.order));
}

} // namespace qn
