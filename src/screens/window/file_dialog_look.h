#pragma once

// The look of the window's open dialog. It is Qt Quick's own (drawn in the window, in the window's
// palette), which sizes itself to a few rows and marks the chosen row in a tint that its
// highlighted text colour does not show on. `FileDialogLook.fit(window)` gives every such dialog
// the window shows the window's size less a margin, centred, and a chosen row in the palette's
// text colour. (The save dialog is our own, SaveLocationDialog, with the same margin.)

#include <QObject>
#include <QQuickWindow>

#include <QtQmlIntegration/qqmlintegration.h>



namespace qn {

class FileDialogLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FileDialogLook(QObject* parent = nullptr) : QObject(parent) {}

    // The margin left around a dialog, on each side.
    static constexpr int kMargin = 24;

    // Fits the window's file dialogs; how many there were.
    Q_INVOKABLE static int fit(QQuickWindow* window);
};

} // namespace qn
