#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace qn {

class LinkEditorController;

// Quitting (Ctrl+Q, Alt+F4, the window manager's close button) would throw away what the user
// typed into an editor: while an editor holds input, the window's close is refused and that editor
// asks its "Discard changes?" question. Keep editing leaves everything as it was; Discard lets the
// next close through, which the guard then makes itself. Without such an editor the window closes
// at once.
class QuitGuard : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // An editor the screens opened; followed until it goes.
    void follow(LinkEditorController* editor);

    // The window is about to close: true when it may (nothing would be lost, or the user has just
    // discarded); otherwise the latest editor holding input asks, and false.
    Q_INVOKABLE bool mayClose();

signals:
    // The user discarded the input to quit: the window is to close now. Announced once the
    // question's answer has been handled, not from inside it.
    void closeConfirmed();

private:
    void discarded();

    QList<QPointer<LinkEditorController>> m_editors;
    bool m_confirmed = false;
};

} // namespace qn
