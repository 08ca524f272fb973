/*
 * Holds the per-control style values that QML sets as attached properties. Each setter compares
 * the new value with the stored one and emits its change signal only on a real difference, so
 * bindings that write the same value again cause no further updates. The two colour setters
 * normalise their input before comparing.
 */
#include "screens/theme/look.h"

namespace qn {

namespace {

// A colour given from QML arrives as a QColor or as its name; an empty value means unset.
QVariant colourOrNothing(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    // A string is converted by colour name here; a name that does not parse yields an invalid
    // colour and so counts as unset, just like an empty value.
    const QColor colour = value.value<QColor>();
    return colour.isValid() ? QVariant::fromValue(colour) : QVariant();
}

} // namespace

LookAttached::LookAttached(QObject* parent) : QObject(parent) {
    // Built once, by the first attached object, so later ones do not rebuild the whole type scale.
    static const TextStyle bodyMedium = TypeScale::build().bodyMedium;
    m_typography = bodyMedium;
}

void LookAttached::setTypography(const TextStyle& typography) {
    if (typography == m_typography) {
        return;
    }
    m_typography = typography;
    emit typographyChanged();
}

void LookAttached::setAccent(const QVariant& accent) {
    const QVariant value = colourOrNothing(accent);
    if (value == m_accent) {
        return;
    }
    m_accent = value;
    emit accentChanged();
}

void LookAttached::setForeground(const QVariant& foreground) {
    const QVariant value = colourOrNothing(foreground);
    if (value == m_foreground) {
        return;
    }
    m_foreground = value;
    emit foregroundChanged();
}

void LookAttached::setError(bool error) {
    if (error == m_error) {
        return;
    }
    m_error = error;
    emit errorChanged();
}

void LookAttached::setLabel(const QString& label) {
    if (label == m_label) {
        return;
    }
    m_label = label;
    emit labelChanged();
}

void LookAttached::setSubtitle(const QString& subtitle) {
    if (subtitle == m_subtitle) {
        return;
    }
    m_subtitle = subtitle;
    emit subtitleChanged();
}

void LookAttached::setScrolledUnder(bool scrolledUnder) {
    if (scrolledUnder == m_scrolledUnder) {
        return;
    }
    m_scrolledUnder = scrolledUnder;
    emit scrolledUnderChanged();
}

// The button is held by a QPointer, which turns null when the button is destroyed;
// defaultButtonChanged is not emitted then.
void LookAttached::setDefaultButton(QQuickItem* button) {
    if (button == m_defaultButton) {
        return;
    }
    m_defaultButton = button;
    emit defaultButtonChanged();
}

} // namespace qn
