#pragma once

#include "core/models/user_set_outputs.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace qn {

class PreferencesStore;

// A list of entry ids as the preferences store keeps them: a JSON array of texts. Anything else
// reads as no list; elements that are not texts are skipped.
QStringList decodeStoredLinkIds(const QString& text);
QString encodeStoredLinkIds(const QStringList& ids);

// The fields of an entry the user set himself.
enum class UserSetField { title, description, category };

// Which entries have a title, a description or a category the user set, for the whole
// installation: every path that could overwrite one with an AI result or a server copy asks first,
// and every push sends it. Each field keeps its own set, which only grows. One object per run,
// bound to the preferences store once it is open; until then it lives in memory.
class TitleEditLock {
public:
    static constexpr const char* kPreferenceKey = "title_user_set_ids";
    static constexpr const char* kDescriptionPreferenceKey = "description_user_set_ids";
    static constexpr const char* kCategoryPreferenceKey = "category_user_set_ids";

    // Keeps the store and adds every id stored under each field's key to that field's set. A list
    // that cannot be read adds nothing. Never throws.
    void bind(std::shared_ptr<PreferencesStore> preferences);

    bool isSet(const QString& linkId) const { return isSet(UserSetField::title, linkId); }
    bool isSet(UserSetField field, const QString& linkId) const { return slot(field).ids.contains(linkId); }
    UserSetOutputs outputsOf(const QString& linkId) const;

    // Adds the id to the field's set and, when a store is bound, writes that whole set (a JSON list
    // of texts, in the order the ids were first added). A failure of that write reaches the caller;
    // the id stays set for this run either way.
    void mark(const QString& linkId) { mark(UserSetField::title, linkId); }
    void mark(UserSetField field, const QString& linkId);

    const QStringList& ids() const { return ids(UserSetField::title); }
    const QStringList& ids(UserSetField field) const { return slot(field).order; }

private:
    struct Slot {
        QSet<QString> ids;
        QStringList order;
    };
    Slot& slot(UserSetField field) { return m_slots[static_cast<size_t>(field)]; }
    const Slot& slot(UserSetField field) const { return m_slots[static_cast<size_t>(field)]; }

    std::shared_ptr<PreferencesStore> m_preferences;
    std::array<Slot, 3> m_slots;
};

} // namespace qn
