#include "state/editor/quit_guard.h"

#include "state/editor/link_editor_controller.h"

#include <utility>

namespace qn {

void QuitGuard::follow(LinkEditorController* editor) {
    if (!editor) {
        return;
    }
    m_editors.removeAll(nullptr);
    m_editors.append(editor);
    connect(editor, &LinkEditorController::quitDiscarded, this, &QuitGuard::discarded);
}

bool QuitGuard::mayClose() {
    if (std::exchange(m_confirmed, false)) {
        return true;
    }
    // The one opened last is the one on top (an editor opens others above it only through the
    // detail screen): it asks, for whatever every editor holds.
    for (auto it = m_editors.crbegin(); it != m_editors.crend(); ++it) {
        if (*it && (*it)->holdsUnsavedInput()) {
            (*it)->askBeforeQuit();
            return false;
        }
    }
    return true;
}

void QuitGuard::discarded() {
    m_confirmed = true;
    // The question's button is still handling its click: the window must not go under it.
    QMetaObject::invokeMethod(
        this, [this] { emit closeConfirmed(); }, Qt::QueuedConnection);
}

} // namespace qn
