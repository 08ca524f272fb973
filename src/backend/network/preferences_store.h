#pragma once

#include <QString>

#include <optional>

namespace qn {

// The small part of the preferences store that the library's settings use: text values by key.
// Numbers are kept as their decimal text.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // The stored value, or nullopt when the key is absent (an empty text counts as present).
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    // Forgets the key; an absent key is no failure.
    virtual void remove(const QString& key) = 0;
};

} // namespace qn
