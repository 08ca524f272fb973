#pragma once

#include <QtGlobal>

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

} // namespace qn
