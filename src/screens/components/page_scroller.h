#pragma once

// The keys a desktop page scrolls by, for every page that scrolls: Up and Down a line, Page Up and
// Page Down a page, Home and End (also with Ctrl) to either end. The standard page hands on what
// nothing inside its screen took: a button has no use for these keys, so with the focus on one
// the page still moves. A field that edits text keeps the keys it moves its cursor with: Home and
// End in any field, and all of them in one of several lines.
//
//     Keys.onPressed: event => event.accepted = PageScroller.scrollByKey(screen, event.key, event.modifiers)

#include <QObject>

#include <QtQmlIntegration/qqmlintegration.h>

class QQuickItem;

namespace qn {

class PageScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PageScroller(QObject* parent = nullptr) : QObject(parent) {}

    // Scrolls the page of `screen` for the key, unless the focused field uses the key itself.
    // Whether the key was taken: it is one of the page's keys and the screen has a page that
    // scrolls (a page already at that end takes it too).
    Q_INVOKABLE static bool scrollByKey(QQuickItem* screen, int key, int modifiers);
    // The screen's own page: the first shown flickable that scrolls up and down, looked for level
    // by level (an area nested in the page, a text box or a list under a field, is its parts' own).
    static QQuickItem* pageOf(QQuickItem* screen);
};

} // namespace qn
