#pragma once

// Driving lists as a desktop user does: wheel notches at a time of the test's choosing (so that
// fast and slow turning is played without waiting), the Tab chain as it is walked, and where an
// item sits against what clips it.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>
#include <QtQuickTest/quicktest.h>

namespace qn::test {

// One wheel event at the item's centre: `angleY` eighths of a degree (120 is one notch; negative
// turns toward the end), at `timestampMs`; a touchpad's `pixels` instead when given.
inline void wheelOver(QQuickItem* item, QPoint angle, ulong timestampMs, QPoint pixels = QPoint()) {
    QQuickWindow* window = item->window();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent event(centre, window->mapToGlobal(centre), pixels, angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setTimestamp(timestampMs);
    QGuiApplication::sendEvent(window, &event);
}

// Whether the item shows whole inside every clipping ancestor and the window.
inline bool inSightOf(QQuickWindow* window, QQuickItem* item) {
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* a = item->parentItem(); a; a = a->parentItem()) {
        if (a->clip()) {
            rect = rect.intersected(a->mapRectToScene(QRectF(0, 0, a->width(), a->height())));
        }
    }
    rect = rect.intersected(QRectF(0, 0, window->width(), window->height()));
    return rect.height() >= item->height() - 1 && rect.width() >= item->width() - 1;
}

// The focused item's name in a Tab walk: `inside` for anything within `container`, else its own
// object name (or its type when it has none).
inline QString tabStopName(QQuickWindow* window, QQuickItem* container, const QString& inside) {
    QQuickItem* focused = window->activeFocusItem();
    if (!focused) {
        return QStringLiteral("<none>");
    }
    if (container && (container == focused || container->isAncestorOf(focused))) {
        return inside;
    }
    return focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                           : focused->objectName();
}

// Presses Tab (or Shift+Tab) once round the chain: the stops in order, from the first one reached
// until just before it comes again; at most `limit` presses.
inline QStringList tabWalk(QQuickWindow* window, QQuickItem* container, const QString& inside, bool backward,
                           int limit = 200) {
    QStringList stops;
    QQuickItem* first = nullptr;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(window, Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
        QQuickTest::qWaitForPolish(window);
        if (first && window->activeFocusItem() == first) {
            break;
        }
        if (!first) {
            first = window->activeFocusItem();
        }
        stops << tabStopName(window, container, inside);
    }
    return stops;
}

} // namespace qn::test
