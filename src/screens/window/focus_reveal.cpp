/*
 * Scrolls the flickables around an item so that the item comes into view. A focus change or
 * ViewReveal::show() leads to reveal(), which climbs the parent chain and hands both axes of a
 * flickable to revealAlong(). That reads the scroll limits by property name, lets revealOffset()
 * work out the target and writes it back. No state is kept between calls; the geometry is read
 * anew each time.
 */
#include "screens/window/focus_reveal.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace qn {

namespace {

constexpr qreal kRevealMargin = 16;

// One axis of a flickable, read through its properties (the class itself is not public API).
struct Axis {
    const char* offset;
    const char* origin;
    const char* contentSize;
    const char* startMargin;
    const char* endMargin;
};

constexpr Axis kVertical{"contentY", "originY", "contentHeight", "topMargin", "bottomMargin"};
constexpr Axis kHorizontal{"contentX", "originX", "contentWidth", "leftMargin", "rightMargin"};

void revealAlong(QQuickItem* flickable, const Axis& axis, qreal viewSize, qreal itemStart, qreal itemEnd) {
    const qreal offset = flickable->property(axis.offset).toReal();
    const qreal minOffset = flickable->property(axis.origin).toReal() - flickable->property(axis.startMargin).toReal();
    const qreal maxOffset = flickable->property(axis.origin).toReal() + flickable->property(axis.contentSize).toReal() +
                            flickable->property(axis.endMargin).toReal() - viewSize;
    if (maxOffset <= minOffset) {
        return; // everything shows already
    }
    const qreal wanted = revealOffset(offset, viewSize, itemStart, itemEnd, minOffset, maxOffset, kRevealMargin);
    // qFuzzyCompare is relative and of no use around zero, so both sides are shifted by one; an
    // offset that is already right is not written again.
    if (!qFuzzyCompare(wanted + 1, offset + 1)) {
        flickable->setProperty(axis.offset, wanted);
    }
}

void reveal(QQuickItem* focused) {
    // The climb starts at the parent, so a focused flickable does not scroll itself, and a null
    // focus item ends it at once.
    for (QQuickItem* area = focused ? focused->parentItem() : nullptr; area; area = area->parentItem()) {
        if (!area->inherits("QQuickFlickable")) {
            continue;
        }
        auto* content = area->property("contentItem").value<QQuickItem*>();
        if (!content) {
            continue;
        }
        // Innermost first: an inner area has already scrolled when the outer one places it.
        const QRectF rect = focused->mapRectToItem(content, QRectF(0, 0, focused->width(), focused->height()));
        revealAlong(area, kVertical, area->height(), rect.top(), rect.bottom());
        revealAlong(area, kHorizontal, area->width(), rect.left(), rect.right());
    }
}

} // namespace

qreal revealOffset(qreal offset, qreal viewSize, qreal itemStart, qreal itemEnd, qreal minOffset, qreal maxOffset,
                   qreal margin) {
    qreal wanted = offset;
    // With view 100, margin 16 and offset 0, an item at 120 to 140 gives 156 - 100 = 56; one 80
    // tall needs 112, does not fit and is placed by its start.
    if (itemEnd - itemStart + 2 * margin > viewSize || itemStart - margin < offset) {
        wanted = itemStart - margin;
    } else if (itemEnd + margin > offset + viewSize) {
        wanted = itemEnd + margin - viewSize;
    }
    // std::clamp needs its low bound not above the high one; crossed limits collapse to minOffset.
    return std::clamp(wanted, minOffset, std::max(minOffset, maxOffset));
}

void ViewReveal::show(QQuickItem* item) {
    if (!item || !item->window()) {
        return;
    }
    reveal(item);
    // The frame may be drawn on another thread: the item's own thread runs the second reveal, and
    // an item gone by then takes the connection along.
    QObject::connect(item->window(), &QQuickWindow::frameSwapped, item, [target = QPointer<QQuickItem>(item)] {
        if (target && target->isVisible()) {
            reveal(target);
        }
    }, static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    // Asks for a frame, so that frameSwapped comes even if nothing else redraws.
    item->window()->update();
}

void keepFocusInView(QQuickWindow* window) {
    QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window,
                     [target = QPointer<QQuickWindow>(window)] {
                         if (target) {
                             reveal(target->activeFocusItem());
                         }
                     });
}

} // namespace qn
