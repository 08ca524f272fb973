#pragma once

// What the editor's QML parts ask of the editor rules: `EditorViewRules.categoryColor("#3366FF")`.

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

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
    // What the upload area hands over for a picked file: its local path, or "" for a URL that is
    // not a local file.
    Q_INVOKABLE static QString localPath(const QUrl& url);
};

} // namespace qn
