#include "screens/components/list_scroller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

double listScrollerReal(const QQuickItem* item, const char* name) { return item->property(name).toDouble(); }

// ListView.Contain: the entry comes fully into view with the least movement.
constexpr int kListScrollerContain = 4;

} // namespace

double WheelAcceleration::distance(double notches, qint64 timestampMs, int lines) {
    if (notches == 0) {
        return 0;
    }
    const int direction = notches > 0 ? 1 : -1;
    const bool fast = m_lastMs >= 0 && direction == m_lastDirection && timestampMs >= m_lastMs &&
                      timestampMs - m_lastMs < kFastGapMs;
    // A fine wheel sends parts of a notch: it speeds up by the part it turned.
    m_factor = fast ? std::min(kMaxFactor, m_factor * std::pow(kGrowth, std::abs(notches))) : 1.0;
    m_lastMs = timestampMs;
    m_lastDirection = direction;
    return notches * std::max(1, lines) * kLinePixels * m_factor;
}

void WheelAcceleration::reset() {
    m_factor = 1.0;
    m_lastMs = -1;
    m_lastDirection = 0;
}

ListScroller::ListScroller(QObject* parent) : QObject(parent) {}

ListScroller::~ListScroller() {
    if (m_target) {
        m_target->removeEventFilter(this);
    }
}

void ListScroller::setTarget(QQuickItem* target) {
    if (target == m_target) {
        return;
    }
    if (m_target) {
        m_target->removeEventFilter(this);
    }
    m_target = target;
    m_acceleration.reset();
    m_pull = 0;
    if (m_target) {
        m_target->installEventFilter(this);
    }
    emit targetChanged();
}

void ListScroller::setHorizontal(bool horizontal) {
    if (horizontal == m_horizontal) {
        return;
    }
    m_horizontal = horizontal;
    emit horizontalChanged();
}

void ListScroller::setPullDistance(double distance) {
    if (distance == m_pullDistance) {
        return;
    }
    m_pullDistance = distance;
    emit pullDistanceChanged();
}

void ListScroller::setNested(bool nested) {
    if (nested == m_nested) {
        return;
    }
    m_nested = nested;
    emit nestedChanged();
}

void ListScroller::setPaging(bool paging) {
    if (paging == m_paging) {
        return;
    }
    m_paging = paging;
    emit pagingChanged();
}

bool ListScroller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_target && m_paging && event->type() == QEvent::KeyPress) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (key(keyEvent->key())) {
            keyEvent->accept();
            return true;
        }
    }
    if (watched == m_target && event->type() == QEvent::Wheel) {
        auto* wheelEvent = static_cast<QWheelEvent*>(event);
        if (wheel(wheelEvent)) {
            wheelEvent->accept();
            return true;
        }
        if (m_nested) {
            // Qt's own flickable would keep the turn even where it cannot move: ignored, the
            // event goes on to the items beneath, the page among them.
            wheelEvent->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

double ListScroller::minimum() const {
    return m_horizontal ? listScrollerReal(m_target, "originX") - listScrollerReal(m_target, "leftMargin")
                        : listScrollerReal(m_target, "originY") - listScrollerReal(m_target, "topMargin");
}

double ListScroller::maximum() const {
    const double end = m_horizontal ? listScrollerReal(m_target, "originX") + listScrollerReal(m_target, "contentWidth") +
                                          listScrollerReal(m_target, "rightMargin") - m_target->width()
                                    : listScrollerReal(m_target, "originY") + listScrollerReal(m_target, "contentHeight") +
                                          listScrollerReal(m_target, "bottomMargin") - m_target->height();
    return std::max(minimum(), end);
}

double ListScroller::offset() const {
    return listScrollerReal(m_target, m_horizontal ? "contentX" : "contentY");
}

void ListScroller::setOffset(double value) { m_target->setProperty(m_horizontal ? "contentX" : "contentY", value); }

void ListScroller::scrollBy(double pixels) {
    if (!m_target || pixels == 0) {
        return;
    }
    // A flick still running would carry the list on past where the wheel put it.
    QMetaObject::invokeMethod(m_target, "cancelFlick");
    setOffset(std::clamp(offset() + pixels, minimum(), maximum()));
}

bool ListScroller::leave(bool forward) {
    if (!m_target) {
        return false;
    }
    // From the focused row: the view itself is no stop, and walking back from it would enter it.
    QQuickItem* focused = m_target->window() ? m_target->window()->activeFocusItem() : nullptr;
    QQuickItem* from = focused && m_target->isAncestorOf(focused) ? focused : m_target.data();
    QQuickItem* next = from->nextItemInFocusChain(forward);
    // Rows the view keeps aside for reuse may still say they take the focus: they are passed over.
    for (int guard = 0; next && m_target->isAncestorOf(next) && guard < 100000; ++guard) {
        next = next->nextItemInFocusChain(forward);
    }
    if (!next || next == m_target || m_target->isAncestorOf(next)) {
        return false;
    }
    next->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool ListScroller::key(int key) {
    if (!m_target || m_horizontal) {
        return false;
    }
    const int count = m_target->property("count").toInt();
    if (key != Qt::Key_Home && key != Qt::Key_End && key != Qt::Key_PageUp && key != Qt::Key_PageDown) {
        return false;
    }
    if (count <= 0) {
        return true;
    }
    int index = 0;
    if (key == Qt::Key_End) {
        index = count - 1;
    } else if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        index = pageTo(key == Qt::Key_PageDown);
    }
    m_target->setProperty("currentIndex", index);
    if (key == Qt::Key_Home) {
        QMetaObject::invokeMethod(m_target, "positionViewAtBeginning");
    } else if (key == Qt::Key_End) {
        QMetaObject::invokeMethod(m_target, "positionViewAtEnd");
    } else {
        QMetaObject::invokeMethod(m_target, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, kListScrollerContain));
    }
    if (key == Qt::Key_End) {
        emit movedToEnd();
    }
    return true;
}

int ListScroller::pageTo(bool down) {
    // The view moves a page (less at either end) and the current entry keeps its place in it; an
    // entry out of view pages from the top of the view. The entry is looked up where the view
    // stands once it has laid out its rows there: a row a page away from the current one may not
    // have been made before (a list that builds its rows as it scrolls may even have had to
    // build them), so it cannot be found from the rows made so far.
    const double top = listScrollerReal(m_target, "topMargin");
    const double page = std::max(1.0, m_target->height() - top - listScrollerReal(m_target, "bottomMargin"));
    const double direction = down ? 1 : -1;
    const auto* current = m_target->property("currentItem").value<QQuickItem*>();
    const double before = offset();
    double place = current ? current->y() + current->height() / 2 - before : -1;
    if (place < 0 || place > m_target->height()) {
        place = top + 1;
    }
    QMetaObject::invokeMethod(m_target, "cancelFlick");
    setOffset(std::clamp(before + direction * page, minimum(), maximum()));
    QMetaObject::invokeMethod(m_target, "forceLayout");
    // A page from the current entry: where the view moved it shows at the same place; what the
    // view could not move (at its end) the entry moves on its own.
    const double y = before + place + direction * page;
    int found = -1;
    QMetaObject::invokeMethod(m_target, "indexAt", Q_RETURN_ARG(int, found), Q_ARG(qreal, m_target->width() / 2),
                              Q_ARG(qreal, y));
    if (found >= 0) {
        return found;
    }
    return down ? m_target->property("count").toInt() - 1 : 0;
}

bool ListScroller::wheel(QWheelEvent* event) {
    if (!m_target || !m_target->isEnabled()) {
        return false;
    }
    const QPoint angle = event->angleDelta();
    const QPoint pixels = event->pixelDelta();
    // A strip takes the wheel's turn, or a sideways tilt; a list only the turn (a tilt goes on to
    // whatever scrolls sideways beneath).
    const bool useY = !m_horizontal || angle.y() != 0 || pixels.y() != 0;
    const int angleDelta = useY ? angle.y() : angle.x();
    const int pixelDelta = useY ? pixels.y() : pixels.x();
    if (angleDelta == 0 && pixelDelta == 0) {
        return false;
    }
    const double least = minimum();
    const double most = maximum();
    // A strip that fits shows all it has: the wheel goes on to the page around it.
    if (m_horizontal && most <= least) {
        return false;
    }
    // Positive: toward the start (the wheel turned up, or a touchpad's fingers moved down).
    double toStart = 0;
    if (pixelDelta != 0) {
        // A touchpad says how far it moved, already at the desktop's pace.
        toStart = pixelDelta;
        m_acceleration.reset();
    } else {
        const int lines = QGuiApplication::styleHints()->wheelScrollLines();
        toStart = m_acceleration.distance(angleDelta / 120.0, static_cast<qint64>(event->timestamp()), lines);
    }
    const qint64 now = static_cast<qint64>(event->timestamp());
    const bool atStart = offset() <= least + 0.5;
    // The notches of a turn that brought the list to its top do not pull: a pull is a new turn
    // at the top, as far as a drag would go (two notches).
    const bool sameTurn = m_lastScrollMs >= 0 && now >= m_lastScrollMs && now - m_lastScrollMs < WheelAcceleration::kFastGapMs;
    if (!m_horizontal && toStart > 0 && atStart && m_pullDistance > 0) {
        if (sameTurn) {
            m_lastScrollMs = now;
            return true;
        }
        m_pull += pixelDelta != 0 ? pixelDelta : angleDelta / 2.0;
        if (m_pull >= m_pullDistance) {
            m_pull = 0;
            emit pulled();
        }
        return true;
    }
    m_pull = 0;
    m_lastScrollMs = now;
    const double before = offset();
    scrollBy(-toStart);
    // A strip, or a nested area, at its end in that direction lets the page around it have the turn.
    return (!m_horizontal && !m_nested) || offset() != before;
}

} // namespace qn
