#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTranslator;

namespace qn {

class AppLocale;

// Qt's own translations (the texts of standard controls: dialog buttons, text-editing menus,
// file dialogs) for the locale of the message catalogue, installed into the application.
class QtTranslations {
public:
    explicit QtTranslations(QString directory = defaultDirectory());
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Replaces the installed translations with those of a supported locale. English needs none;
    // false when Qt ships no translations for the locale (the controls then read English).
    bool install(const AppLocale& locale);

    // Where the system keeps Qt's translation files.
    static QString defaultDirectory();
    // The names of Qt's translation catalogues to try for a locale, best first ("qt_zh_TW" for
    // Hong Kong, whose controls read Traditional Chinese); empty for English.
    static QStringList catalogueNames(const AppLocale& locale);

private:
    void uninstall();

    QString m_directory;
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace qn
