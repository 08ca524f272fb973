#pragma once

#include "backend/network/preferences_store.h"

#include <QString>

#include <memory>

class QSettings;

namespace qn {

// The preferences store of the application: an INI file in the application's config folder, read
// once when opened and written through on every change. Values are kept as text (numbers as their
// decimal text), so a file written by hand reads the same. Used from the UI thread only.
class SettingsPreferencesStore final : public PreferencesStore {
public:
    static constexpr const char* kFileName = "preferences.ini";

    // Opens (or creates) the store file. Throws StorageException when the folder cannot be made or
    // the file cannot be read.
    static std::shared_ptr<SettingsPreferencesStore> open(const QString& filePath);
    // The store file in the application's config folder.
    static QString defaultFilePath();

    ~SettingsPreferencesStore() override;

    std::optional<QString> getString(const QString& key) const override;
    // Writes through to the file; throws StorageException when the file cannot be written (the
    // value is then kept for this run only).
    void setString(const QString& key, const QString& value) override;
    // Forgets the key, written through like setString.
    void remove(const QString& key) override;

    QString filePath() const;

private:
    explicit SettingsPreferencesStore(std::unique_ptr<QSettings> settings);
    void writeThrough(const QString& key);
    std::unique_ptr<QSettings> m_settings;
};

} // namespace qn
