#include "screens/window/desktop_texts.h"

#include <QKeySequence>

namespace qn {

namespace {

QString desktopTextsNative(const QKeySequence& sequence) { return sequence.toString(QKeySequence::NativeText); }

} // namespace

// The sequences the screens' Shortcut items take: the platform's own where it has one.
QString DesktopTexts::save() { return desktopTextsNative(QKeySequence(QKeySequence::Save)); }
QString DesktopTexts::newEntry() { return desktopTextsNative(QKeySequence(Qt::CTRL | Qt::Key_N)); }
QString DesktopTexts::search() { return desktopTextsNative(QKeySequence(Qt::CTRL | Qt::Key_F)); }
QString DesktopTexts::quit() { return desktopTextsNative(QKeySequence(Qt::CTRL | Qt::Key_Q)); }
QString DesktopTexts::back() { return desktopTextsNative(QKeySequence(Qt::ALT | Qt::Key_Left)); }

QString DesktopTexts::windowTitle(const QString& appName, const QString& screenTitle) {
    // An entry's title may run over lines; the window's title is one.
    const QString screen = screenTitle.simplified();
    if (screen.isEmpty() || screen == appName) {
        return appName;
    }
    if (appName.isEmpty()) {
        return screen;
    }
    return appName + QStringLiteral(" \u2014 ") + screen;
}

QString DesktopTexts::withShortcut(const QString& text, const QString& shortcut) {
    if (shortcut.isEmpty()) {
        return text;
    }
    return text + QStringLiteral(" (") + shortcut + u')';
}

} // namespace qn
