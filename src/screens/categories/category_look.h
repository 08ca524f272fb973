#pragma once

// How a category of the category screen looks: its colour from the stored colour text and its
// icon from the stored icon name. `CategoryLook.color(model.color)` in QML.
//
// The link editor's category selector reads the same stored texts with a rule of its own; this
// one belongs to the category screen only.

#include <QColor>
#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>

namespace qn {

class AppLocalizations;

// 0xFF6750A4: what an absent or unreadable colour text shows.
inline constexpr quint32 kDefaultCategoryArgb = 0xFF6750A4u;

// The colour text read as "FF" followed by its hexadecimal digits (a leading "#" dropped), as ARGB:
// six digits give an opaque colour, eight keep their own alpha, fewer digits end up with alpha 0.
// Absent, empty, not hexadecimal or too long: the default violet.
quint32 categoryColorArgb(const std::optional<QString>& colorText);
// The bundled icon for the stored icon name; the folder for an absent or unknown name.
QString categoryIconName(const std::optional<QString>& iconText);

class CategoryLook : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("l10n/app_localizations.h")
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit CategoryLook(QObject* parent = nullptr) : QObject(parent) {}

    // An empty text counts as absent.
    Q_INVOKABLE static QColor color(const QString& colorText);
    Q_INVOKABLE static QString iconName(const QString& iconText);
    // "1 link" for exactly one entry, "{n} links" for every other count (0 included).
    Q_INVOKABLE static QString countText(const qn::AppLocalizations* localizations, int count);
};

} // namespace qn
