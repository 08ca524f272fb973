#include "screens/components/page_scroller.h"

#include "screens/components/list_scroller.h"

#include <QQueue>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace qn {

namespace {

enum class PageMove { none, lineUp, lineDown, pageUp, pageDown, start, end };

PageMove pageMoveFor(int key, Qt::KeyboardModifiers modifiers) {
    // The arrows and the block above them come with the keypad's flag where the keypad sends them.
    modifiers &= ~Qt::KeypadModifier;
    if (modifiers == Qt::ControlModifier) {
        return key == Qt::Key_Home ? PageMove::start : key == Qt::Key_End ? PageMove::end : PageMove::none;
    }
    if (modifiers != Qt::NoModifier) {
        return PageMove::none;
    }
    switch (key) {
    case Qt::Key_Up:
        return PageMove::lineUp;
    case Qt::Key_Down:
        return PageMove::lineDown;
    case Qt::Key_PageUp:
        return PageMove::pageUp;
    case Qt::Key_PageDown:
        return PageMove::pageDown;
    case Qt::Key_Home:
        return PageMove::start;
    case Qt::Key_End:
        return PageMove::end;
    default:
        return PageMove::none;
    }
}

// A field the user types into keeps Home and End; one of several lines keeps the rest as well. A
// text that only shows (read-only) moves no cursor.
bool pageKeyBelongsToField(const QQuickItem* focused, PageMove move) {
    if (!focused || focused->property("readOnly").toBool()) {
        return false;
    }
    if (focused->inherits("QQuickTextEdit")) {
        return true;
    }
    return focused->inherits("QQuickTextInput") && (move == PageMove::start || move == PageMove::end);
}

double pageScrollerReal(const QQuickItem* item, const char* name) {
    return item->property(name).toDouble();
}

bool scrollsVertically(const QQuickItem* item) {
    // Qt's Flickable.HorizontalFlick: a strip that moves only sideways.
    constexpr int kHorizontalFlick = 0x1;
    return item->inherits("QQuickFlickable") &&
           item->property("flickableDirection").toInt() != kHorizontalFlick;
}

} // namespace

QQuickItem* PageScroller::pageOf(QQuickItem* screen) {
    QQueue<QQuickItem*> level;
    if (screen) {
        level.enqueue(screen);
    }
    while (!level.isEmpty()) {
        QQuickItem* item = level.dequeue();
        if (!item->isVisible()) {
            continue;
        }
        if (scrollsVertically(item)) {
            return item;
        }
        for (QQuickItem* child : item->childItems()) {
            level.enqueue(child);
        }
    }
    return nullptr;
}

bool PageScroller::scrollByKey(QQuickItem* screen, int key, int modifiers) {
    const PageMove move = pageMoveFor(key, Qt::KeyboardModifiers(modifiers));
    if (move == PageMove::none || !screen || !screen->window()) {
        return false;
    }
    if (pageKeyBelongsToField(screen->window()->activeFocusItem(), move)) {
        return false;
    }
    QQuickItem* page = pageOf(screen);
    if (!page) {
        return false;
    }
    const double least = pageScrollerReal(page, "originY") - pageScrollerReal(page, "topMargin");
    const double most =
        std::max(least, pageScrollerReal(page, "originY") + pageScrollerReal(page, "contentHeight") +
                            pageScrollerReal(page, "bottomMargin") - page->height());
    const double offset = pageScrollerReal(page, "contentY");
    const double line = WheelAcceleration::kLinePixels;
    // A page less one line: the line the edge cut through shows whole after the turn.
    const double view =
        page->height() - pageScrollerReal(page, "topMargin") - pageScrollerReal(page, "bottomMargin");
    const double pageStep = std::max(line, view - line);
    double target = offset;
    switch (move) {
    case PageMove::lineUp:
        target = offset - line;
        break;
    case PageMove::lineDown:
        target = offset + line;
        break;
    case PageMove::pageUp:
        target = offset - pageStep;
        break;
    case PageMove::pageDown:
        target = offset + pageStep;
        break;
    case PageMove::start:
        target = least;
        break;
    case PageMove::end:
        target = most;
        break;
    case PageMove::none:
        break;
    }
    // A flick still running would carry the page on past where the key put it.
    QMetaObject::invokeMethod(page, "cancelFlick");
    page->setProperty("contentY", std::clamp(target, least, most));
    return true;
}

} // namespace qn
