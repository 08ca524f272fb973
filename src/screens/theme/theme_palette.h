#pragma once

// The theme's data: the colour scheme of each variant, the application's own colours, the type
// scale, and how one variant blends into the other while the theme switches.

#include <QColor>
#include <QFont>
#include <QObject>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

// Colours are opaque; a blend moves each 8-bit channel the given fraction of the way, rounded.
QColor lerpColor(const QColor& from, const QColor& to, double t);

// The roles of the colour scheme. Every role is set in both variants.
class ColorScheme {
    Q_GADGET
    QML_VALUE_TYPE(colorScheme)
    Q_PROPERTY(bool isDark MEMBER isDark CONSTANT)
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor primaryContainer MEMBER primaryContainer CONSTANT)
    Q_PROPERTY(QColor onPrimaryContainer MEMBER onPrimaryContainer CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor onSecondary MEMBER onSecondary CONSTANT)
    Q_PROPERTY(QColor secondaryContainer MEMBER secondaryContainer CONSTANT)
    Q_PROPERTY(QColor onSecondaryContainer MEMBER onSecondaryContainer CONSTANT)
    Q_PROPERTY(QColor tertiary MEMBER tertiary CONSTANT)
    Q_PROPERTY(QColor onTertiary MEMBER onTertiary CONSTANT)
    Q_PROPERTY(QColor tertiaryContainer MEMBER tertiaryContainer CONSTANT)
    Q_PROPERTY(QColor onTertiaryContainer MEMBER onTertiaryContainer CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor onError MEMBER onError CONSTANT)
    Q_PROPERTY(QColor errorContainer MEMBER errorContainer CONSTANT)
    Q_PROPERTY(QColor onErrorContainer MEMBER onErrorContainer CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor onSurface MEMBER onSurface CONSTANT)
    Q_PROPERTY(QColor onSurfaceVariant MEMBER onSurfaceVariant CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLowest MEMBER surfaceContainerLowest CONSTANT)
    Q_PROPERTY(QColor surfaceContainerLow MEMBER surfaceContainerLow CONSTANT)
    Q_PROPERTY(QColor surfaceContainer MEMBER surfaceContainer CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHigh MEMBER surfaceContainerHigh CONSTANT)
    Q_PROPERTY(QColor surfaceContainerHighest MEMBER surfaceContainerHighest CONSTANT)
    Q_PROPERTY(QColor outline MEMBER outline CONSTANT)
    Q_PROPERTY(QColor outlineVariant MEMBER outlineVariant CONSTANT)
    Q_PROPERTY(QColor inverseSurface MEMBER inverseSurface CONSTANT)
    Q_PROPERTY(QColor onInverseSurface MEMBER onInverseSurface CONSTANT)
    Q_PROPERTY(QColor inversePrimary MEMBER inversePrimary CONSTANT)
    Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
    Q_PROPERTY(QColor scrim MEMBER scrim CONSTANT)

public:
    bool isDark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim;

    static ColorScheme light();
    static ColorScheme dark();
    // Every role moved the fraction t of the way to the other scheme; the brightness is the
    // nearer one's.
    ColorScheme lerp(const ColorScheme& other, double t) const;

    bool operator==(const ColorScheme&) const = default;
};

// The application's nine colours of its own, for badges, tags, muted texts and status dots.
class AppColors {
    Q_GADGET
    QML_VALUE_TYPE(appColors)
    Q_PROPERTY(QColor mutedText MEMBER mutedText CONSTANT)
    Q_PROPERTY(QColor faintText MEMBER faintText CONSTANT)
    Q_PROPERTY(QColor accentBackground MEMBER accentBackground CONSTANT)
    Q_PROPERTY(QColor accentForeground MEMBER accentForeground CONSTANT)
    Q_PROPERTY(QColor tagBackground MEMBER tagBackground CONSTANT)
    Q_PROPERTY(QColor tagForeground MEMBER tagForeground CONSTANT)
    Q_PROPERTY(QColor success MEMBER success CONSTANT)
    Q_PROPERTY(QColor warning MEMBER warning CONSTANT)
    Q_PROPERTY(QColor inactive MEMBER inactive CONSTANT)

public:
    QColor mutedText, faintText, accentBackground, accentForeground, tagBackground, tagForeground, success,
        warning, inactive;

    static AppColors light();
    static AppColors dark();
    AppColors lerp(const AppColors& other, double t) const;

    bool operator==(const AppColors&) const = default;
};

// One style of the type scale: the font (family, pixel size, weight, letter spacing) and the line
// height as a multiple of the size.
class TextStyle {
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(QFont font MEMBER font CONSTANT)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight CONSTANT)

public:
    QFont font;
    qreal lineHeight = 1.0;

    bool operator==(const TextStyle&) const = default;
};

class TypeScale {
    Q_GADGET
    QML_VALUE_TYPE(typeScale)
    Q_PROPERTY(qn::TextStyle displayLarge MEMBER displayLarge CONSTANT)
    Q_PROPERTY(qn::TextStyle displayMedium MEMBER displayMedium CONSTANT)
    Q_PROPERTY(qn::TextStyle displaySmall MEMBER displaySmall CONSTANT)
    Q_PROPERTY(qn::TextStyle headlineLarge MEMBER headlineLarge CONSTANT)
    Q_PROPERTY(qn::TextStyle headlineMedium MEMBER headlineMedium CONSTANT)
    Q_PROPERTY(qn::TextStyle headlineSmall MEMBER headlineSmall CONSTANT)
    Q_PROPERTY(qn::TextStyle titleLarge MEMBER titleLarge CONSTANT)
    Q_PROPERTY(qn::TextStyle titleMedium MEMBER titleMedium CONSTANT)
    Q_PROPERTY(qn::TextStyle titleSmall MEMBER titleSmall CONSTANT)
    Q_PROPERTY(qn::TextStyle bodyLarge MEMBER bodyLarge CONSTANT)
    Q_PROPERTY(qn::TextStyle bodyMedium MEMBER bodyMedium CONSTANT)
    Q_PROPERTY(qn::TextStyle bodySmall MEMBER bodySmall CONSTANT)
    Q_PROPERTY(qn::TextStyle labelLarge MEMBER labelLarge CONSTANT)
    Q_PROPERTY(qn::TextStyle labelMedium MEMBER labelMedium CONSTANT)
    Q_PROPERTY(qn::TextStyle labelSmall MEMBER labelSmall CONSTANT)

public:
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    // The family every style uses.
    static QString fontFamily() { return QStringLiteral("Inter"); }
    static TypeScale build();

    bool operator==(const TypeScale&) const = default;
};

// The background of panels anchored to an edge or a control: surface container high in the light
// variant, surface container low in the dark one.
QColor anchoredPanelBackground(const ColorScheme& scheme);
// The body text colour of long reading text: 62 % of the way from on-surface variant to on-surface.
QColor contentBodyForeground(const ColorScheme& scheme);

} // namespace qn
