#include "screens/window/file_dialog_look.h"

#include <QColor>

#include <algorithm>

namespace qn {

namespace {

// Qt Quick's own file dialog: a popup its platform helper parents to the window it shows in.
bool fileDialogLookIsFileDialog(const QObject* object) {
    return object->inherits("QQuickFileDialogImpl");
}

} // namespace

int FileDialogLook::fit(QQuickWindow* window) {
    if (!window) {
        return 0;
    }
    int fitted = 0;
    const qreal width = std::max<qreal>(0, window->width() - 2 * kMargin);
    const qreal height = std::max<qreal>(0, window->height() - 2 * kMargin);
    for (QObject* object : window->findChildren<QObject*>()) {
        if (!fileDialogLookIsFileDialog(object)) {
            continue;
        }
        object->setProperty("width", width);
        object->setProperty("height", height);
        object->setProperty("x", qreal(kMargin));
        object->setProperty("y", qreal(kMargin));
        ++fitted;
        auto* palette = object->property("palette").value<QObject*>();
        if (!palette) {
            continue;
        }
        palette->setProperty("highlightedText", palette->property("text"));
        // The folder bar's field is white whatever the palette says.
        for (QObject* child : object->findChildren<QObject*>()) {
            if (child->inherits("QQuickFolderBreadcrumbBar")) {
                if (auto* background = child->property("background").value<QObject*>()) {
                    background->setProperty("color", palette->property("base"));
                }
            }
        }
    }
    return fitted;
}

} // namespace qn
