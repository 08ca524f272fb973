#pragma once

#include "core/domain/entities/user_settings_entity.h"
#include "state/settings/preference_holder.h"
#include "state/settings/preference_types.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace qn {

class PreferencesStore;

// The device-local preferences of the interface, one small holder each (a PreferenceHolder). A
// holder reads its key once when it is made (first use), keeps the value in memory for the run,
// and on a setter publishes the new value at once and then writes the store. A stored value that is absent or out
// of range reads as the default and is never an error. The theme, view mode and language are also
// written, with the same encodings, by the synchronised user settings; the holders do not notice
// those writes (the root view mirrors a changed settings row into them through their setters).
//
// Made without a store they fail at once: the start-up sequence must hand in the loaded store.

// "themeMode": 0 system, 1 light, 2 dark; default system. The write is not awaited: a failure is
// logged and the value stays in memory.
class ThemeModeNotifier : public PreferenceHolder {
    Q_OBJECT
    Q_PROPERTY(qn::PreferenceEnums::ThemeMode themeMode READ themeMode NOTIFY themeModeChanged)
public:
    static constexpr const char* kKey = "themeMode";
    explicit ThemeModeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    ThemeMode themeMode() const { return m_mode; }
    Q_INVOKABLE void setThemeMode(qn::PreferenceEnums::ThemeMode mode);

signals:
    void themeModeChanged();

private:
    ThemeMode m_mode;
};

// "viewMode": 0 compact, 1 normal, 2 detailed; default normal. The write is not awaited.
class ViewModeNotifier : public PreferenceHolder {
    Q_OBJECT
    Q_PROPERTY(qn::PreferenceEnums::ViewMode mode READ mode NOTIFY modeChanged)
public:
    static constexpr const char* kKey = "viewMode";
    explicit ViewModeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    ViewMode mode() const { return m_mode; }
    Q_INVOKABLE void setMode(qn::PreferenceEnums::ViewMode mode);

signals:
    void modeChanged();

private:
    ViewMode m_mode;
};

// "app_language": "system" or a language code; default system. The write is not awaited. Also the
// interface locale derived from the choice and the language code of AI processing requests.
class AppLanguageNotifier : public PreferenceHolder {
    Q_OBJECT
    Q_PROPERTY(qn::PreferenceEnums::AppLanguage language READ language NOTIFY languageChanged)
    // "" while the system's language applies, else "de", "zh_HK" …
    Q_PROPERTY(QString localeName READ localeName NOTIFY languageChanged)
public:
    static constexpr const char* kKey = "app_language";
    explicit AppLanguageNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    AppLanguage language() const { return m_language; }
    Q_INVOKABLE void setLanguage(qn::PreferenceEnums::AppLanguage language);

    // The interface locale: none while the device locale applies.
    std::optional<AppLocale> locale() const { return appLanguageLocale(m_language); }
    QString localeName() const;
    // The language code that AI processing requests carry, for the current choice.
    QString processLanguage(const AppLocale& device = deviceLocale()) const {
        return processAppLanguage(m_language, device);
    }

signals:
    void languageChanged();

private:
    AppLanguage m_language;
};

// "font_size_scale": the text scale, default 1.2, clamped to 0.8 … 1.6. The write is awaited and a
// failure reaches the caller.
class FontSizeNotifier : public PreferenceHolder {
    Q_OBJECT
    Q_PROPERTY(double fontSizeScale READ fontSizeScale NOTIFY fontSizeScaleChanged)
public:
    static constexpr const char* kKey = "font_size_scale";
    static constexpr double kDefaultScale = 1.2;
    static constexpr double kMinScale = 0.8;
    static constexpr double kMaxScale = 1.6;

    explicit FontSizeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    double fontSizeScale() const { return m_scale; }
    QCoro::Task<> setFontSizeScale(double scale);

    // Absent or not a finite number gives the default; anything else is clamped to the range.
    static double sanitizeFontSizeScale(std::optional<double> scale);

signals:
    void fontSizeScaleChanged();

private:
    double m_scale;
};

// "shareBehaviour": 0 directAdd, 1 showDialog; default showDialog. The write is awaited.
class ShareBehaviourNotifier : public PreferenceHolder {
    Q_OBJECT
    Q_PROPERTY(qn::PreferenceEnums::ShareBehaviour behaviour READ behaviour NOTIFY behaviourChanged)
public:
    static constexpr const char* kKey = "shareBehaviour";
    explicit ShareBehaviourNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    ShareBehaviour behaviour() const { return m_behaviour; }
    QCoro::Task<> setBehaviour(ShareBehaviour behaviour);
    // Whether a shared item opens the add dialog.
    bool showsDialog() const { return m_behaviour == ShareBehaviour::showDialog; }

signals:
    void behaviourChanged();

private:
    ShareBehaviour m_behaviour;
};

// "ai_consent_status": "not_asked", "granted" or "denied" (compared exactly); anything else reads
// as not asked. Only grant and deny write it; nothing returns to not asked. The write is awaited.
class AiConsentNotifier : public PreferenceHolder {
    Q_OBJECT
    Q_PROPERTY(bool granted READ isGranted NOTIFY statusChanged)
    // The stored text of the status: "not_asked", "granted" or "denied".
    Q_PROPERTY(QString statusName READ statusName NOTIFY statusChanged)
public:
    static constexpr const char* kKey = "ai_consent_status";
    explicit AiConsentNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent = nullptr);

    AiConsentStatus status() const { return m_status; }
    bool isGranted() const { return m_status == AiConsentStatus::granted; }
    QString statusName() const;
    QCoro::Task<> grant();
    QCoro::Task<> deny();

signals:
    void statusChanged();

private:
    QCoro::Task<> set(AiConsentStatus status);

    AiConsentStatus m_status;
};

} // namespace qn
