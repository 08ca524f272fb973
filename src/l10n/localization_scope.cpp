#include "l10n/localization_scope.h"

#include "core/utils/app_logger.h"
#include "core/utils/content_locale.h"
#include "l10n/app_localizations.h"
#include "l10n/qt_translations.h"

#include <QRegularExpression>

namespace qn {

namespace {

bool isAlpha(QStringView s) {
    for (QChar c : s) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) {
            return false;
        }
    }
    return true;
}

bool isDigits(QStringView s) {
    for (QChar c : s) {
        if (!c.isDigit()) {
            return false;
        }
    }
    return true;
}

// "de", "zh_HK", "zh-Hant-HK", "es-419": language, optional script, optional region; anything
// after the region (variants, extensions) plays no part in choosing a catalogue.
std::optional<AppLocale> parseLocaleTag(const QString& tag) {
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(u"system", Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    const QStringList parts = trimmed.split(QRegularExpression(QStringLiteral("[-_]")));
    const QString& language = parts.first();
    if (language.size() < 2 || language.size() > 8 || !isAlpha(language)) {
        return std::nullopt;
    }
    std::optional<QString> script;
    std::optional<QString> region;
    qsizetype i = 1;
    if (i < parts.size() && parts[i].size() == 4 && isAlpha(parts[i])) {
        script = parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
        ++i;
    }
    if (i < parts.size() && ((parts[i].size() == 2 && isAlpha(parts[i])) || (parts[i].size() == 3 && isDigits(parts[i])))) {
        region = parts[i].toUpper();
    }
    return AppLocale(language.toLower(), region, script);
}

} // namespace

LocalizationScope::LocalizationScope(QObject* parent)
    : LocalizationScope([] { return std::optional<AppLocale>(deviceLocale()); }, QtTranslations::defaultDirectory(),
                        parent) {}

LocalizationScope::LocalizationScope(DeviceLocale deviceLocale, QString qtTranslationsDirectory, QObject* parent)
    : QObject(parent), m_deviceLocale(std::move(deviceLocale)),
      m_qtTranslations(std::make_unique<QtTranslations>(std::move(qtTranslationsDirectory))) {
    apply(false);
}

LocalizationScope::~LocalizationScope() = default;

AppLocalizations* LocalizationScope::localizations() const { return m_current.data(); }

QString LocalizationScope::localeName() const { return m_current->localeName(); }

QString LocalizationScope::requestedLocale() const { return m_requested ? m_requested->toString() : QString(); }

void LocalizationScope::setRequestedLocale(const QString& tag) { requestLocale(parseLocaleTag(tag)); }

void LocalizationScope::requestLocale(std::optional<AppLocale> locale) {
    const bool same = locale ? (m_requested && *m_requested == *locale) : !m_requested;
    if (same) {
        return;
    }
    m_requested = locale ? std::make_unique<AppLocale>(std::move(*locale)) : nullptr;
    emit requestedLocaleChanged();
    apply(true);
}

void LocalizationScope::apply(bool notify) {
    std::optional<AppLocale> wanted;
    if (m_requested) {
        wanted = *m_requested;
    } else if (m_deviceLocale) {
        wanted = m_deviceLocale();
    }
    const AppLocale resolved = resolveSupportedLocale(wanted, AppLocalizations::supportedLocales());
    const AppLocalizationsDelegate& delegate = AppLocalizationsDelegate::instance();
    std::unique_ptr<AppLocalizations> next = delegate.load(resolved);
    // A catalogue once loaded for a locale is kept: only a different locale replaces it.
    if (m_current && m_current->localeName() == next->localeName()) {
        return;
    }
    m_qtTranslationsInstalled = m_qtTranslations->install(resolved);
    if (!m_qtTranslationsInstalled) {
        AppLogger::log(QStringLiteral("No Qt translations for ") + next->localeName() +
                           QStringLiteral("; standard controls read English"),
                       QStringLiteral("L10n"));
    }
    AppLocalizations* previous = m_current.data();
    next->setParent(this);
    m_current = next.release();
    if (previous) {
        previous->deleteLater();
    }
    if (notify) {
        emit localeChanged();
    }
}

} // namespace qn
