/*
 * Filters a window's drag and drop events, turns a drop into texts, and sets how a window comes
 * forward and where it opens. The constructor hooks the object into the window's events; a drop
 * then passes through eventFilter, droppedTexts and the two callbacks, in that order. The two free
 * functions keep no state.
 */
#include "host/qt/window_drop_target.h"

#include "host/core/share_item.h"
#include "host/core/window_geometry.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QWindow>

namespace qn::host {

WindowDropTarget::WindowDropTarget(QWindow* window, std::function<void(const std::string&)> handle,
                                   std::function<void()> raise)
    : m_window(window), m_handle(std::move(handle)), m_raise(std::move(raise)) {
    m_window->installEventFilter(this);
}

WindowDropTarget::~WindowDropTarget() {
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

// Only URLs count: a drop without them, or null data, yields an empty list for orderDroppedTexts.
// Local files become plain paths, other valid URLs stay percent-encoded, so a space in a web
// address arrives as %20.
std::vector<std::string> WindowDropTarget::droppedTexts(const QMimeData* data) {
    std::vector<DroppedUrl> urls;
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                urls.push_back({true, url.toLocalFile().toStdString()});
            } else if (url.isValid()) {
                urls.push_back({false, url.toString(QUrl::FullyEncoded).toStdString()});
            }
        }
    }
    return orderDroppedTexts(urls);
}

bool WindowDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) {
        return false;
    }
    switch (event->type()) {
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. Returning true keeps
    // the event from the window's own handling.
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The data is looked at only when it is dropped.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        for (const std::string& text : droppedTexts(drop->mimeData())) {
            m_handle(text);
        }
        m_raise();
        return true;
    }
    default:
        return false;
    }
}

void raiseWindow(QWindow* window) {
    if (window->windowStates() & Qt::WindowMinimized) {
        // Clears just the minimised bit, so a window that was also maximised comes back maximised.
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->requestActivate();
}

void applyDefaultGeometry(QWindow* window) {
    QScreen* screen = QGuiApplication::screenAt(QPoint(kDefaultWindow.x, kDefaultWindow.y));
    if (!screen) {
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    // The screen's DPI as the user set it: Qt splits it into a device pixel ratio and the logical
    // DPI left over (fonts), and the window grows with both.
    const double ratio = screen->devicePixelRatio();
    const WindowRect physical = scaledWindowRect(kDefaultWindow, screen->logicalDotsPerInch() * ratio);
    window->setScreen(screen);
    const QRect area = screen->availableGeometry();
    // Back from physical to device-independent pixels before fitting, since availableGeometry uses
    // those: at ratio 1.5 a physical width of 1501 becomes 1000, the fraction being cut off.
    const WindowRect fitted = fitWindowRect(
        {static_cast<int>(physical.x / ratio), static_cast<int>(physical.y / ratio),
         static_cast<int>(physical.width / ratio), static_cast<int>(physical.height / ratio)},
        {area.x(), area.y(), area.width(), area.height()});
    window->setGeometry(fitted.x, fitted.y, fitted.width, fitted.height);
}

} // namespace qn::host
