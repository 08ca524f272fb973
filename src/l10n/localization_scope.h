#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class AppLocale;
class AppLocalizations;
class QtTranslations;

// The catalogue of the interface's current locale, as the screens reach it: QML binds to
// `localizations.<key>` (or calls `localizations.<key>(args)`), and every such binding is
// evaluated again when the locale changes, because the whole catalogue is replaced.
//
// The locale is the requested one (the user's language choice) or, when none is requested, the
// device's; either goes through the supported-locale resolution, so Japanese reads English, zh-TW
// Simplified Chinese and zh-HK the Hong Kong texts. Qt's own translations for the standard
// controls follow the same locale.
class LocalizationScope : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("l10n/app_localizations.h")
    Q_PROPERTY(qn::AppLocalizations* localizations READ localizations NOTIFY localeChanged)
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
    Q_PROPERTY(QString requestedLocale READ requestedLocale WRITE setRequestedLocale NOTIFY requestedLocaleChanged)

public:
    using DeviceLocale = std::function<std::optional<AppLocale>()>;

    explicit LocalizationScope(QObject* parent = nullptr);
    // For tests: the device locale and the folder of Qt's translation files come in from outside.
    LocalizationScope(DeviceLocale deviceLocale, QString qtTranslationsDirectory, QObject* parent = nullptr);
    ~LocalizationScope() override;

    // Never null. Owned by the scope; a replaced catalogue is deleted once control returns to the
    // event loop, so a binding still reading it during the change finds it alive.
    AppLocalizations* localizations() const;
    QString localeName() const;

    // The requested locale as a tag ("de", "zh_HK", "zh-Hant-HK"); empty while following the device.
    QString requestedLocale() const;
    // An empty text, "system" or a text that is no locale tag follows the device.
    void setRequestedLocale(const QString& tag);
    void requestLocale(std::optional<AppLocale> locale);

    // Whether Qt's own translations for the current locale are installed (always for English).
    bool qtTranslationsInstalled() const { return m_qtTranslationsInstalled; }

signals:
    void localeChanged();
    void requestedLocaleChanged();

private:
    void apply(bool notify);

    DeviceLocale m_deviceLocale;
    std::unique_ptr<QtTranslations> m_qtTranslations;
    std::unique_ptr<AppLocale> m_requested;
    QPointer<AppLocalizations> m_current;
    bool m_qtTranslationsInstalled = false;
};

} // namespace qn
