#pragma once

// The shape every device-local preference holder shares: one key of the preferences store, read
// once when the holder is made, published in memory at once on a change, then written. Made
// without a store a holder fails at once: the start-up sequence must hand in the loaded store.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qn {

class PreferencesStore;

class PreferenceHolder : public QObject {
    Q_OBJECT

protected:
    PreferenceHolder(std::shared_ptr<PreferencesStore> store, const char* key, QObject* parent);

    // The stored text of the key, none when absent.
    std::optional<QString> storedText() const;
    // An enumeration stored by its position: absent, unreadable or out of range gives the fallback.
    template <typename Enum>
    Enum storedPosition(Enum fallback, Enum last) const {
        const std::optional<qlonglong> position = storedNumber();
        if (!position || *position < 0 || *position > static_cast<qlonglong>(last)) {
            return fallback;
        }
        return static_cast<Enum>(*position);
    }
    // Publishing assigns first; listeners hear of a change only (true).
    template <typename T>
    static bool publish(T& field, T value) {
        if (field == value) {
            return false;
        }
        field = value;
        return true;
    }
    // A write the setter does not wait for: its failure is logged, the value stays in memory.
    void storeQuietly(const QString& text);
    // A write whose failure reaches the caller.
    void store(const QString& text);

private:
    std::optional<qlonglong> storedNumber() const;

    std::shared_ptr<PreferencesStore> m_store;
    QString m_key;
};

} // namespace qn
