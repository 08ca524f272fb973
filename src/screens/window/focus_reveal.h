#pragma once

#include <QObject>
#include <QtGlobal>

#include <QtQmlIntegration/qqmlintegration.h>

class QQuickItem;
class QQuickWindow;

namespace qn {

// The scroll offset along one axis that brings an item spanning [itemStart, itemEnd] (in content
// coordinates) into a view of viewSize that now starts at offset, with margin on either side, by
// moving as little as possible. The result stays within [minOffset, maxOffset]; an item taller
// than the view shows from its start.
qreal revealOffset(qreal offset, qreal viewSize, qreal itemStart, qreal itemEnd, qreal minOffset, qreal maxOffset,
                   qreal margin);

// Keeps the keyboard focus in sight: whenever the window's focus moves to an item inside
// scrolling areas, each of them scrolls the least it takes to show the item. (Qt Quick's
// flickables do not follow the focus by themselves, so Tab would walk out of sight.)
void keepFocusInView(QQuickWindow* window);

// `ViewReveal.show(item)`: the scrolling areas around the item scroll the least it takes to show it
// whole, as they do for the keyboard focus; for what opens under a focused field (its suggestions).
// It runs at once and once more after the next frame, when the layouts have placed what just opened.
class ViewReveal : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ViewReveal(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE static void show(QQuickItem* item);
};

} // namespace qn
