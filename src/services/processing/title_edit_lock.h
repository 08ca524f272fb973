#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace qn {

class PreferencesStore;

// A list of entry ids as the preferences store keeps them: a JSON array of texts. Anything else
// reads as no list; elements that are not texts are skipped.
QStringList decodeStoredLinkIds(const QString& text);
QString encodeStoredLinkIds(const QStringList& ids);

// Which entries have a title the user typed, for the whole installation: every path that could
// overwrite a title with an AI suggestion or a server copy asks first. The set only grows. One
// object per run, bound to the preferences store once it is open; until then it lives in memory.
class TitleEditLock {
public:
    static constexpr const char* kPreferenceKey = "title_user_set_ids";

    // Keeps the store and adds every id stored under "title_user_set_ids" to the set. A list that
    // cannot be read adds nothing. Never throws.
    void bind(std::shared_ptr<PreferencesStore> preferences);

    bool isSet(const QString& linkId) const { return m_ids.contains(linkId); }

    // Adds the id and, when a store is bound, writes the whole set (a JSON list of texts, in the
    // order the ids were first added). A failure of that write reaches the caller; the id stays
    // locked for this run either way.
    void mark(const QString& linkId);

    const QStringList& ids() const { return m_order; }

private:
    std::shared_ptr<PreferencesStore> m_preferences;
    QSet<QString> m_ids;
    QStringList m_order;
};

} // namespace qn
