/*
 * Maps a category's stored colour and icon texts to what the screen draws. The free functions hold
 * the rules and take an optional text; the QML-facing statics turn an empty string into an absent
 * one and delegate to them, so C++ and QML get the same result.
 */
#include "screens/categories/category_look.h"

#include "l10n/app_localizations.h"

#include <QHash>

namespace qn {

quint32 categoryColorArgb(const std::optional<QString>& colorText) {
    if (!colorText || colorText->isEmpty()) {
        return kDefaultCategoryArgb;
    }
    QString digits = *colorText;
    if (digits.startsWith(u'#')) {
        digits.remove(0, 1);
    }
    // "#6750A4" becomes FF6750A4, opaque. "806750A4" becomes FF806750A4, whose low 32 bits are
    // 806750A4.
    bool ok = false;
    // Read as a signed 64-bit number and kept to its low 32 bits: in front of eight digits the "FF"
    // falls above the colour's own alpha, in front of three it leaves an alpha of 0.
    const qlonglong value = (QStringLiteral("FF") + digits).toLongLong(&ok, 16);
    // The parse fails on a character that is not hexadecimal and on overflow: fourteen digits
    // behind "FF" no longer fit a signed 64-bit number.
    if (!ok) {
        return kDefaultCategoryArgb;
    }
    return static_cast<quint32>(static_cast<qulonglong>(value) & 0xFFFFFFFFull);
}

QString categoryIconName(const std::optional<QString>& iconText) {
    // Built once, on the first call. The lookup is exact and case-sensitive: "work" gives
    // "briefcase", while "Work" falls back to "folder".
    static const QHash<QString, QString> kIcons = {
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("work"), QStringLiteral("briefcase")},
        {QStringLiteral("code"), QStringLiteral("code")},
        {QStringLiteral("school"), QStringLiteral("school")},
        {QStringLiteral("science"), QStringLiteral("flask-conical")},
        {QStringLiteral("music_note"), QStringLiteral("music")},
        {QStringLiteral("sports"), QStringLiteral("football")},
        {QStringLiteral("restaurant"), QStringLiteral("utensils")},
        {QStringLiteral("travel"), QStringLiteral("plane")},
        {QStringLiteral("shopping"), QStringLiteral("shopping-bag")},
        {QStringLiteral("star"), QStringLiteral("star")},
        {QStringLiteral("bookmark"), QStringLiteral("bookmark")},
    };
    return iconText ? kIcons.value(*iconText, QStringLiteral("folder")) : QStringLiteral("folder");
}

QColor CategoryLook::color(const QString& colorText) {
    // `fromRgba` keeps the alpha byte; constructing a QColor straight from the number would make
    // every colour opaque.
    return QColor::fromRgba(categoryColorArgb(colorText.isEmpty() ? std::nullopt : std::optional<QString>(colorText)));
}

QString CategoryLook::iconName(const QString& iconText) {
    return categoryIconName(iconText.isEmpty() ? std::nullopt : std::optional<QString>(iconText));
}

QString CategoryLook::countText(const AppLocalizations* localizations, int count) {
    if (!localizations) {
        return {};
    }
    return count == 1 ? localizations->categoriesLinkCount(count) : localizations->categoriesLinkCountPlural(count);
}

} // namespace qn
