/*
 * Gives the preference notifiers their access to one key of the store: reading it as text or as a
 * number, and writing it either with failures logged or with failures passed on.
 */
#include "state/settings/preference_holder.h"

#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"

#include <stdexcept>

namespace qn {

namespace {

// Runs in the initialiser list, so a missing store throws before a derived constructor can read
// through it.
const std::shared_ptr<PreferencesStore>& preferenceHolderRequireStore(const std::shared_ptr<PreferencesStore>& store) {
    if (!store) {
        throw std::logic_error(
            "The preferences store has not been supplied: the start-up must hand in the store it loaded");
    }
    return store;
}

} // namespace

PreferenceHolder::PreferenceHolder(std::shared_ptr<PreferencesStore> store, const char* key, QObject* parent)
    : QObject(parent), m_store(preferenceHolderRequireStore(store)), m_key(QString::fromLatin1(key)) {}

std::optional<QString> PreferenceHolder::storedText() const { return m_store->getString(m_key); }

// Text must be a whole number once trimmed: " 2 " gives 2, while "2x" gives none, which
// storedPosition() turns into its fallback.
std::optional<qlonglong> PreferenceHolder::storedNumber() const {
    const std::optional<QString> text = storedText();
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong number = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qlonglong>(number) : std::nullopt;
}

// The caller has already published the value, so a std::exception from the write ends here in the
// log.
void PreferenceHolder::storeQuietly(const QString& text) {
    try {
        m_store->setString(m_key, text);
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Failed to save preference ") + m_key, QStringLiteral("Preferences"), error);
    }
}

void PreferenceHolder::store(const QString& text) { m_store->setString(m_key, text); }

} // namespace qn
