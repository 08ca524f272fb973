#pragma once

#include "core/utils/json.h"

#include <QDateTime>
#include <QString>

namespace qn {

// The user's answer to the AI processing consent question; processing runs only when granted.
enum class AiConsentStatus { notAsked, granted, denied };

// The user's synchronised settings, one row per user in the hosted backend's "user_settings" table.
struct UserSettingsEntity {
    QString userId;
    QString themeMode = QStringLiteral("system");
    QString viewMode = QStringLiteral("normal");
    QString language = QStringLiteral("system");
    bool autoSyncEnabled = true;
    bool autoProcessEnabled = true;
    bool defaultFilesPrivate = true;
    bool defaultLinksPrivate = false;
    bool processPrivateEnabled = false;
    QString listTextMode = QStringLiteral("original");
    QDateTime updatedAt;

    // Reads a settings row. A missing field, or one of the wrong type, takes its default; an
    // updated_at that is missing or unreadable becomes nowUtc.
    static UserSettingsEntity fromRow(const Json& row, const QDateTime& nowUtc);
    // The settings row, with updated_at as ISO 8601 UTC text with milliseconds.
    Json toRow() const;
};

} // namespace qn
