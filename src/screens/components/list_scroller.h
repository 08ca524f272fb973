#pragma once

// The mouse wheel over a list or a strip the way a desktop scrolls: a notch moves the lines the
// desktop asks for (three by default), fast turning goes further per notch, and no notch is lost
// however fast they come. Qt Quick's own Flickable moves about one card per notch and drops the
// notches that arrive while it is still flicking from the last.
//
//     ListView { ListScroller { target: parent; pullDistance: 64; onPulled: controller.pullToRefresh() } }
//     Flickable { ListScroller { target: parent; horizontal: true } }   // the wheel turns it sideways
//
// A strip that fits, or stands at its end in the direction turned, leaves the wheel to the page;
// so does a `nested` area inside a page (a text box, a list of suggestions under a field).
//
// Over a ListView with `paging` it also takes the keys a desktop list answers that the view does
// not: Home, End, Page Up and Page Down move the current entry (and the view with it).

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <QtQmlIntegration/qqmlintegration.h>

class QWheelEvent;

namespace qn {

// How far the wheel's notches move, with acceleration for fast turning; no window needed.
class WheelAcceleration {
public:
    // One line of a list in pixels: three of them (the desktop's usual setting) make about one
    // hundred, the distance a desktop browser moves for a notch.
    static constexpr double kLinePixels = 100.0 / 3.0;
    // Notches closer together than this (ms) count as one fast turn, which speeds up.
    static constexpr qint64 kFastGapMs = 80;
    // Each notch of a fast turn moves this much further than the last, up to kMaxFactor.
    static constexpr double kGrowth = 1.2;
    static constexpr double kMaxFactor = 8.0;

    // The distance in pixels for `notches` (angle / 120; negative turns toward the end of the
    // list), turned at `timestampMs`, with `lines` lines per notch. Positive moves toward the start.
    double distance(double notches, qint64 timestampMs, int lines);
    // The factor the last notch moved by (1 unless turning fast).
    double factor() const { return m_factor; }
    void reset();

private:
    double m_factor = 1.0;
    qint64 m_lastMs = -1;
    int m_lastDirection = 0;
};

class ListScroller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The Flickable (a ListView, a strip) the wheel scrolls.
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    // A strip: the wheel's turn (or a sideways tilt) moves it left and right.
    Q_PROPERTY(bool horizontal READ horizontal WRITE setHorizontal NOTIFY horizontalChanged)
    // Wheeled up this far while already at the top, `pulled` is announced; 0 never.
    Q_PROPERTY(double pullDistance READ pullDistance WRITE setPullDistance NOTIFY pullDistanceChanged)
    // The target is a ListView whose current entry Home, End, Page Up and Page Down move.
    Q_PROPERTY(bool paging READ paging WRITE setPaging NOTIFY pagingChanged)
    // The target sits in a page that scrolls: where it cannot move the way the wheel turned (it
    // fits, or stands at that end), the turn goes on to the page instead of stopping at the target.
    Q_PROPERTY(bool nested READ nested WRITE setNested NOTIFY nestedChanged)

public:
    explicit ListScroller(QObject* parent = nullptr);
    ~ListScroller() override;

    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);
    bool horizontal() const { return m_horizontal; }
    void setHorizontal(bool horizontal);
    double pullDistance() const { return m_pullDistance; }
    void setPullDistance(double distance);
    bool paging() const { return m_paging; }
    void setPaging(bool paging);
    bool nested() const { return m_nested; }
    void setNested(bool nested);

    // Scrolls the target by `pixels` (positive toward the end), held within its content.
    Q_INVOKABLE void scrollBy(double pixels);
    // Tab (or Shift+Tab) on a row: the focus goes to the first stop past the list (or before it),
    // never to another of its rows. Whether there was one.
    Q_INVOKABLE bool leave(bool forward);

signals:
    void targetChanged();
    void horizontalChanged();
    void pullDistanceChanged();
    void pagingChanged();
    void nestedChanged();
    // End made the last entry the view holds current (a list that builds its entries as it
    // scrolls may hold more).
    void movedToEnd();
    // Wheeled past the top by pullDistance.
    void pulled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the wheel event was used.
    bool wheel(QWheelEvent* event);
    // Whether the key moved the current entry.
    bool key(int key);
    // Page Down (or Up): moves the view a page and gives the entry that comes to the current one's place.
    int pageTo(bool down);
    // The least and the largest offset of the target along its direction.
    double minimum() const;
    double maximum() const;
    double offset() const;
    void setOffset(double value);

    QPointer<QQuickItem> m_target;
    bool m_horizontal = false;
    double m_pullDistance = 0;
    bool m_paging = false;
    bool m_nested = false;
    double m_pull = 0;
    // When the wheel last moved the target (the event's time), -1 before.
    qint64 m_lastScrollMs = -1;
    WheelAcceleration m_acceleration;
};

} // namespace qn
