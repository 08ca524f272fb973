#pragma once

// The main window as a drop target: every drag shows the copy effect; a drop hands each dropped
// local file and then the first dropped web address to the share intake, and brings the window
// forward (also when nothing usable was dropped).

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWindow;

namespace qn::host {

class WindowDropTarget : public QObject {
public:
    WindowDropTarget(QWindow* window, std::function<void(const std::string& text)> handle,
                     std::function<void()> raise);
    ~WindowDropTarget() override;

    // The texts of a drop, in the order they are handled (UTF-8).
    static std::vector<std::string> droppedTexts(const QMimeData* data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWindow* m_window;
    std::function<void(const std::string&)> m_handle;
    std::function<void()> m_raise;
};

// Brings the window forward: restored when minimised, shown, raised and activated.
void raiseWindow(QWindow* window);

// The main window's place and size for the DPI of the screen it opens on, in Qt's
// device-independent pixels.
void applyDefaultGeometry(QWindow* window);

} // namespace qn::host
