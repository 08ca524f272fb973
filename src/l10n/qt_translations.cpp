#include "l10n/qt_translations.h"

#include "core/utils/content_locale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qn {

QtTranslations::QtTranslations(QString directory) : m_directory(std::move(directory)) {}

QtTranslations::~QtTranslations() { uninstall(); }

QString QtTranslations::defaultDirectory() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QStringList QtTranslations::catalogueNames(const AppLocale& locale) {
    const QString language = locale.languageCode().toLower();
    const QString region = locale.countryCode().value_or(QString()).toUpper();
    if (language == u"en") {
        return {};
    }
    if (language == u"zh") {
        return region == u"HK" ? QStringList{QStringLiteral("qt_zh_HK"), QStringLiteral("qt_zh_TW")}
                               : QStringList{QStringLiteral("qt_zh_CN")};
    }
    if (language == u"pt") {
        return {QStringLiteral("qt_pt_BR"), QStringLiteral("qt_pt_PT"), QStringLiteral("qt_pt")};
    }
    return {QStringLiteral("qt_") + language};
}

bool QtTranslations::install(const AppLocale& locale) {
    uninstall();
    const QStringList names = catalogueNames(locale);
    if (names.isEmpty()) {
        return true;
    }
    auto translator = std::make_unique<QTranslator>();
    for (const QString& name : names) {
        // "qt_<locale>" is Qt's meta catalogue: it pulls in the catalogues of the Qt modules
        // (base, declarative, multimedia ...) that exist for the locale.
        if (translator->load(name, m_directory)) {
            if (QCoreApplication::instance() && QCoreApplication::installTranslator(translator.get())) {
                m_translator = std::move(translator);
            }
            return m_translator != nullptr;
        }
    }
    return false;
}

void QtTranslations::uninstall() {
    if (m_translator && QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(m_translator.get());
    }
    m_translator.reset();
}

} // namespace qn
