#pragma once

// What the editor's QML parts ask of the editor rules: `EditorViewRules.categoryColor("#3366FF")`.

#include <QColor>
#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class EditorViewRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit EditorViewRules(QObject* parent = nullptr) : QObject(parent) {}

    // The dot colour of a category, or `fallback` when its text is not one.
    Q_INVOKABLE static QColor categoryColor(const QString& text, const QColor& fallback);
};

} // namespace qn
