#pragma once

#include "screens/theme/theme_palette.h"
#include "state/settings/preference_types.h"

#include <QObject>
#include <QUrl>
#include <QVariantAnimation>

#include <QtQmlIntegration/qqmlintegration.h>

class QJSEngine;
class QQmlEngine;

namespace qn {

// The theme as the screens read it: `Theme.colors.primary`, `Theme.appColors.mutedText`,
// `Theme.textTheme.titleLarge.font`. One per engine; the application feeds it the theme mode (from
// the preference) and whether the system is dark, and a change of the effective variant blends
// every colour, the application's own included, into the other over 200 ms.
class AppTheme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(qn::PreferenceEnums::ThemeMode themeMode READ themeMode WRITE setThemeMode NOTIFY themeModeChanged)
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY systemDarkChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(qn::ColorScheme colors READ colors NOTIFY colorsChanged)
    Q_PROPERTY(qn::AppColors appColors READ appColors NOTIFY colorsChanged)
    Q_PROPERTY(QColor anchoredPanelBackground READ anchoredPanelBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor contentBodyForeground READ contentBodyForeground NOTIFY colorsChanged)
    Q_PROPERTY(qn::TypeScale textTheme READ textTheme CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    static constexpr int kSwitchMilliseconds = 200;

    explicit AppTheme(QObject* parent = nullptr);
    ~AppTheme() override;
    // The engine's instance, made on first use and owned by the engine.
    static AppTheme* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The theme-mode preference: system, light or dark.
    ThemeMode themeMode() const { return m_mode; }
    void setThemeMode(ThemeMode mode);
    bool systemDark() const { return m_systemDark; }
    void setSystemDark(bool dark);
    // The variant the theme shows (or is blending into).
    bool dark() const;

    const ColorScheme& colors() const { return m_colors; }
    const AppColors& appColors() const { return m_appColors; }
    QColor anchoredPanelBackground() const;
    QColor contentBodyForeground() const;
    const TypeScale& textTheme() const { return m_textTheme; }
    QString fontFamily() const { return TypeScale::fontFamily(); }
    // The address of a bundled icon by its name ("circle-alert").
    Q_INVOKABLE QUrl iconSource(const QString& name) const;

    // Jumps to the current variant without a blend: the first frame shows the right colours.
    void settle();

    // How far the colours are from the light variant (0) to the dark one (1).
    double darkness() const { return m_darkness; }
    // The blend in progress; tests step it instead of waiting.
    QAbstractAnimation& switchAnimation() { return m_switch; }

signals:
    void themeModeChanged();
    void systemDarkChanged();
    void darkChanged();
    void colorsChanged();

private:
    void retarget(bool wasDark);
    void setDarkness(double darkness);

    ThemeMode m_mode = ThemeMode::system;
    bool m_systemDark = false;
    double m_darkness = 0;
    QVariantAnimation m_switch;
    ColorScheme m_colors;
    AppColors m_appColors;
    TypeScale m_textTheme;
};

} // namespace qn
