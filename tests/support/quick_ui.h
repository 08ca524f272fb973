#pragma once

// Helpers for tests that load the screens: find items by objectName (popups included), click
// them, wait for a condition while the event loop runs, keep the QML warnings of the screens'
// module, and save a picture of a window when QN_SCREENSHOT_DIR names a folder.

#include <QCoreApplication>

#include <algorithm>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <functional>

namespace qn::test {

// Searches the visible part of the window's visual tree (popups live in its overlay) for an item:
// a page the stack has covered is hidden, so its items are not found.
inline QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    if (!root || !root->isVisible()) {
        return nullptr;
    }
    if (root->objectName() == objectName) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

inline QQuickItem* findItem(QQuickWindow* window, const QString& objectName) {
    return findItem(window->contentItem(), objectName);
}

// Whether the item and all its ancestors are visible.
inline bool isShown(const QQuickItem* item) {
    return item && item->isVisible() && item->opacity() > 0;
}

// Runs the event loop until the condition holds; real time only as a hang guard.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Runs the event loop until the window has drawn `frames` more frames, asking for each: what a
// change set off has been laid out and drawn, and the work it left for the next frame has run.
inline bool waitForFrames(QQuickWindow* window, int frames = 2, int timeoutMs = 10000) {
    int drawn = 0;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
        if (++drawn < frames) {
            window->update();
        }
    });
    window->update();
    return waitUntil([&] { return drawn >= frames; }, timeoutMs);
}

// Waits until the window holds an item of that name and it shows; null when it never does. An item
// that has just come to show has not been laid out yet: the window is polished before it is handed
// back, so its place and size are the ones the user sees.
inline QQuickItem* waitShown(QQuickWindow* window, const QString& objectName) {
    QQuickItem* found = nullptr;
    if (!waitUntil([&] {
            found = findItem(window, objectName);
            return found && isShown(found);
        })) {
        return found;
    }
    QQuickTest::qWaitForPolish(window);
    return found;
}

// The "text" of the item of that name, empty when there is none.
inline QString itemText(QQuickWindow* window, const QString& objectName) {
    QQuickItem* found = findItem(window, objectName);
    return found ? found->property("text").toString() : QString();
}

inline void clickItem(QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
    QQuickTest::qWaitForPolish(item->window());
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), button, Qt::NoModifier, centre.toPoint());
}

// Scrolls the nearest flickable around the item so that the item shows near its top.
inline void scrollIntoView(QQuickItem* item) {
    QQuickItem* flick = item ? item->parentItem() : nullptr;
    while (flick && !flick->inherits("QQuickFlickable")) {
        flick = flick->parentItem();
    }
    if (!flick) {
        return;
    }
    auto* content = flick->property("contentItem").value<QQuickItem*>();
    const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
    const qreal max = std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
    flick->setProperty("contentY", std::clamp<qreal>(top - 80, 0, max));
    QQuickTest::qWaitForPolish(item->window());
}

// Types the text into the focused item of the window, one key at a time, as a user would.
inline void typeText(QQuickWindow* window, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

inline void saveScreenshot(QQuickWindow* window, const QString& name) {
    const QString folder = qEnvironmentVariable("QN_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    window->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Keeps every warning that names a file of the screens' module (binding errors, type errors) while
// it lives.
class QmlWarnings {
public:
    QmlWarnings() {
        current() = this;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            // The screens' own lines, and Qt Quick's about an item the screens drive (such as a
            // focused item taken off the Tab chain), which name no file.
            if (QmlWarnings* self = current();
                self && type != QtDebugMsg &&
                (text.contains(QLatin1String("qrc:/Quorvelin")) || text.startsWith(QLatin1String("QQuickItem:")))) {
                self->m_lines << text;
            }
            if (QmlWarnings* self = current(); self && self->m_previous) {
                self->m_previous(type, context, text);
            }
        });
    }
    ~QmlWarnings() {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QmlWarnings(const QmlWarnings&) = delete;
    QmlWarnings& operator=(const QmlWarnings&) = delete;

    const QStringList& lines() const { return m_lines; }

private:
    static QmlWarnings*& current() {
        static QmlWarnings* instance = nullptr;
        return instance;
    }
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace qn::test
