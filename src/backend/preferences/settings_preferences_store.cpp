/*
 * Keeps text preferences in an INI file through QSettings. The file is checked and opened by the
 * static open, the only way to get an instance, and each change is then synced to disk before the
 * setter returns. Failures to open or save surface as StorageException.
 */
#include "backend/preferences/settings_preferences_store.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace qn {

std::shared_ptr<SettingsPreferencesStore> SettingsPreferencesStore::open(const QString& filePath) {
    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        throw StorageException(QStringLiteral("Failed to create the preferences folder"));
    }
    // A file that does not exist yet is fine, as the first write creates it; only one that exists
    // but cannot be read stops the opening.
    if (info.exists() && !info.isReadable()) {
        throw StorageException(QStringLiteral("Failed to read the preferences file"));
    }
    auto settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
    if (settings->status() == QSettings::AccessError) {
        throw StorageException(QStringLiteral("Failed to read the preferences file"));
    }
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<SettingsPreferencesStore>(new SettingsPreferencesStore(std::move(settings)));
}

QString SettingsPreferencesStore::defaultFilePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QString::fromLatin1(kFileName));
}

SettingsPreferencesStore::SettingsPreferencesStore(std::unique_ptr<QSettings> settings)
    : m_settings(std::move(settings)) {}

SettingsPreferencesStore::~SettingsPreferencesStore() = default;

QString SettingsPreferencesStore::filePath() const { return m_settings->fileName(); }

std::optional<QString> SettingsPreferencesStore::getString(const QString& key) const {
    const QVariant value = m_settings->value(key);
    // An absent key gives an invalid QVariant, while a stored empty text gives a valid one; this
    // keeps the two apart.
    if (!value.isValid()) {
        return std::nullopt;
    }
    // An unquoted text with commas, written by hand, reads as a list: it stands for its own text.
    if (value.typeId() == QMetaType::QStringList) {
        // A line holding a,b comes back as "a, b", whatever the spacing in the file.
        return value.toStringList().join(QStringLiteral(", "));
    }
    return value.toString();
}

void SettingsPreferencesStore::setString(const QString& key, const QString& value) {
    m_settings->setValue(key, value);
    writeThrough(key);
}

void SettingsPreferencesStore::remove(const QString& key) {
    m_settings->remove(key);
    writeThrough(key);
}

// Syncs at once, since QSettings would otherwise write later from the event loop, where no caller
// could receive the failure. The new value is already set in memory when this throws.
void SettingsPreferencesStore::writeThrough(const QString& key) {
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        throw StorageException(QStringLiteral("Failed to save the preference ") + key);
    }
}

} // namespace qn
