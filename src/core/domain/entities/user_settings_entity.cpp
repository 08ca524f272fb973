/*
 * Converts user settings to and from a JSON row. Reading starts from a default-built struct and
 * hands each member's present value to a typed read helper as the fallback, so the defaults are
 * written only in the header. Both directions spell out the same keys, so a key changed in one
 * must be changed in the other.
 */
#include "core/domain/entities/user_settings_entity.h"

#include <Qt>

namespace qn {

namespace {

QString readText(const Json& row, const char* key, const QString& fallback) {
    // The type check comes before get, which throws on a mismatch. A JSON null is no string and
    // gives the fallback too.
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string()) {
        return fallback;
    }
    return toQString(it->get<std::string>());
}

bool readBool(const Json& row, const char* key, bool fallback) {
    const auto it = row.find(key);
    // Nothing is converted: a 1 or a "true" in the row gives the fallback.
    if (it == row.end() || !it->is_boolean()) {
        return fallback;
    }
    return it->get<bool>();
}

QDateTime readTime(const Json& row, const char* key, const QDateTime& fallback) {
    const auto it = row.find(key);
    if (it == row.end() || !it->is_string()) {
        return fallback;
    }
    // An offset in the text is honoured, so 12:00 at +02:00 becomes 10:00 UTC. Text without one is
    // read as local time.
    const QDateTime parsed = QDateTime::fromString(toQString(it->get<std::string>()), Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toUTC() : fallback;
}

} // namespace

UserSettingsEntity UserSettingsEntity::fromRow(const Json& row, const QDateTime& nowUtc) {
    UserSettingsEntity settings;
    if (!row.is_object()) {
        settings.updatedAt = nowUtc;
        return settings;
    }
    // A row without a user id raises no error; the settings then carry an empty one.
    settings.userId = readText(row, "user_id", QString());
    settings.themeMode = readText(row, "theme_mode", settings.themeMode);
    settings.viewMode = readText(row, "view_mode", settings.viewMode);
    settings.language = readText(row, "language", settings.language);
    settings.autoSyncEnabled = readBool(row, "auto_sync_enabled", settings.autoSyncEnabled);
    settings.autoProcessEnabled = readBool(row, "auto_process_enabled", settings.autoProcessEnabled);
    settings.defaultFilesPrivate = readBool(row, "default_files_private", settings.defaultFilesPrivate);
    settings.defaultLinksPrivate = readBool(row, "default_links_private", settings.defaultLinksPrivate);
    settings.processPrivateEnabled = readBool(row, "process_private_enabled", settings.processPrivateEnabled);
    settings.listTextMode = readText(row, "list_text_mode", settings.listTextMode);
    settings.updatedAt = readTime(row, "updated_at", nowUtc);
    return settings;
}

Json UserSettingsEntity::toRow() const {
    Json row = Json::object();
    row["user_id"] = toStdString(userId);
    row["theme_mode"] = toStdString(themeMode);
    row["view_mode"] = toStdString(viewMode);
    row["language"] = toStdString(language);
    row["auto_sync_enabled"] = autoSyncEnabled;
    row["auto_process_enabled"] = autoProcessEnabled;
    row["default_files_private"] = defaultFilesPrivate;
    row["default_links_private"] = defaultLinksPrivate;
    row["process_private_enabled"] = processPrivateEnabled;
    row["list_text_mode"] = toStdString(listTextMode);
    // An unset updatedAt is written as empty text, which fromRow reads back as its nowUtc.
    row["updated_at"] = toStdString(updatedAt.toUTC().toString(Qt::ISODateWithMs));
    return row;
}

} // namespace qn
