#pragma once

// The words of the desktop's manners that are not the catalogue's: the keyboard shortcuts the way
// the platform writes them (for tool tips: "Save (Ctrl+S)"), and the window's title, which names the
// screen shown: `DesktopTexts.windowTitle("Quorvelin", "Settings")` is "Quorvelin — Settings".

#include <QObject>
#include <QString>

#include <QtQmlIntegration/qqmlintegration.h>

namespace qn {

class DesktopTexts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString save READ save CONSTANT)
    Q_PROPERTY(QString newEntry READ newEntry CONSTANT)
    Q_PROPERTY(QString search READ search CONSTANT)
    Q_PROPERTY(QString quit READ quit CONSTANT)
    Q_PROPERTY(QString back READ back CONSTANT)

public:
    explicit DesktopTexts(QObject* parent = nullptr) : QObject(parent) {}

    static QString save();
    static QString newEntry();
    static QString search();
    static QString quit();
    static QString back();

    // The application's name, then the screen's name when there is one that is not the
    // application's own (the start screen's bar shows the application's name).
    Q_INVOKABLE static QString windowTitle(const QString& appName, const QString& screenTitle);
    // The tool tip of a control with a shortcut: "Search (Ctrl+F)".
    Q_INVOKABLE static QString withShortcut(const QString& text, const QString& shortcut);
};

} // namespace qn
