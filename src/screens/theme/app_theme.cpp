/*
 * Decides whether the dark variant applies and keeps the colours at a point between light (0) and
 * dark (1). Both setters note the variant before their change and pass it to retarget, which
 * starts the animation only if the variant differs. Each animation step goes through setDarkness,
 * which replaces both palettes together; settle takes the same path without the animation.
 */
#include "screens/theme/app_theme.h"

namespace qn {

AppTheme::AppTheme(QObject* parent)
    : QObject(parent), m_colors(ColorScheme::light()), m_appColors(AppColors::light()), m_textTheme(TypeScale::build()) {
    m_switch.setDuration(kSwitchMilliseconds);
    m_switch.setEasingCurve(QEasingCurve::Linear);
    connect(&m_switch, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setDarkness(value.toDouble()); });
}

AppTheme::~AppTheme() = default;

AppTheme* AppTheme::create(QQmlEngine*, QJSEngine*) {
    return new AppTheme();
}

bool AppTheme::dark() const {
    return m_mode == ThemeMode::dark || (m_mode == ThemeMode::system && m_systemDark);
}

void AppTheme::setThemeMode(ThemeMode mode) {
    if (mode == m_mode) {
        return;
    }
    const bool wasDark = dark();
    m_mode = mode;
    emit themeModeChanged();
    retarget(wasDark);
}

void AppTheme::setSystemDark(bool systemDark) {
    if (systemDark == m_systemDark) {
        return;
    }
    const bool wasDark = dark();
    m_systemDark = systemDark;
    emit systemDarkChanged();
    retarget(wasDark);
}

void AppTheme::retarget(bool wasDark) {
    // Going from "system" on a dark system to "dark" changes the mode but not the variant, so no
    // blend starts.
    if (dark() == wasDark) {
        return;
    }
    emit darkChanged();
    // From wherever the colours are now (a blend may be half-way) to the new variant, in the full
    // switch time.
    m_switch.stop();
    m_switch.setStartValue(m_darkness);
    m_switch.setEndValue(dark() ? 1.0 : 0.0);
    m_switch.start();
}

void AppTheme::settle() {
    // Stopped first, so that no later step of a running blend overwrites the final value.
    m_switch.stop();
    setDarkness(dark() ? 1.0 : 0.0);
}

void AppTheme::setDarkness(double darkness) {
    if (darkness == m_darkness) {
        return;
    }
    m_darkness = darkness;
    // Mixed from the two fixed palettes, not from the current colours, so steps do not build on
    // each other.
    m_colors = ColorScheme::light().lerp(ColorScheme::dark(), darkness);
    m_appColors = AppColors::light().lerp(AppColors::dark(), darkness);
    emit colorsChanged();
}

QColor AppTheme::anchoredPanelBackground() const {
    return lerpColor(qn::anchoredPanelBackground(ColorScheme::light()), qn::anchoredPanelBackground(ColorScheme::dark()),
                     m_darkness);
}

QUrl AppTheme::iconSource(const QString& name) const {
    return QUrl(QStringLiteral("qrc:/Quorvelin/icons/") + name + QStringLiteral(".svg"));
}

QColor AppTheme::contentBodyForeground() const {
    return qn::contentBodyForeground(m_colors);
}

} // namespace qn
