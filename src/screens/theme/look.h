#pragma once

#include "screens/theme/theme_palette.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

// What our style's controls show beyond the standard controls' own properties, set on a control
// as attached properties (`Look.typography: Theme.textTheme.titleLarge` on a Label,
// `Look.accent: Theme.colors.error` on a Button). Screens keep to the standard controls' types;
// only the style reads these.
class LookAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // The type-scale style of a Label's text (body medium unless told).
    Q_PROPERTY(qn::TextStyle typography READ typography WRITE setTypography NOTIFY typographyChanged)
    // A button's fill (and a flat button's label) colour and the label colour on that fill; the
    // theme's primary and on-primary when unset.
    Q_PROPERTY(QVariant accent READ accent WRITE setAccent RESET resetAccent NOTIFY accentChanged)
    Q_PROPERTY(QVariant foreground READ foreground WRITE setForeground RESET resetForeground NOTIFY foregroundChanged)
    // A text input in error: its border and label take the error colour.
    Q_PROPERTY(bool error READ error WRITE setError NOTIFY errorChanged)
    // A text field's label: inside the empty, unfocused field, above the text otherwise.
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    // A list row's second line, below its text.
    Q_PROPERTY(QString subtitle READ subtitle WRITE setSubtitle NOTIFY subtitleChanged)
    // A tool bar with content scrolled under it shows a hairline at its lower edge.
    Q_PROPERTY(bool scrolledUnder READ scrolledUnder WRITE setScrolledUnder NOTIFY scrolledUnderChanged)
    // A dialog's default button: it has the focus as the dialog opens, so Enter presses it.
    Q_PROPERTY(QQuickItem* defaultButton READ defaultButton WRITE setDefaultButton NOTIFY defaultButtonChanged)

public:
    explicit LookAttached(QObject* parent = nullptr);

    const TextStyle& typography() const { return m_typography; }
    void setTypography(const TextStyle& typography);
    QVariant accent() const { return m_accent; }
    void setAccent(const QVariant& accent);
    void resetAccent() { setAccent(QVariant()); }
    QVariant foreground() const { return m_foreground; }
    void setForeground(const QVariant& foreground);
    void resetForeground() { setForeground(QVariant()); }
    bool error() const { return m_error; }
    void setError(bool error);
    const QString& label() const { return m_label; }
    void setLabel(const QString& label);
    const QString& subtitle() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle);
    bool scrolledUnder() const { return m_scrolledUnder; }
    void setScrolledUnder(bool scrolledUnder);
    QQuickItem* defaultButton() const { return m_defaultButton; }
    void setDefaultButton(QQuickItem* button);

signals:
    void typographyChanged();
    void accentChanged();
    void foregroundChanged();
    void errorChanged();
    void labelChanged();
    void subtitleChanged();
    void scrolledUnderChanged();
    void defaultButtonChanged();

private:
    TextStyle m_typography;
    QVariant m_accent;
    QVariant m_foreground;
    bool m_error = false;
    QString m_label;
    QString m_subtitle;
    bool m_scrolledUnder = false;
    QPointer<QQuickItem> m_defaultButton;
};

// The name the attached properties go by in QML: `Look`.
class Look : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Look only has attached properties.")
    QML_ATTACHED(qn::LookAttached)

public:
    static LookAttached* qmlAttachedProperties(QObject* object) { return new LookAttached(object); }
};

} // namespace qn
