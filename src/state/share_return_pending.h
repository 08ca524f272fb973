#pragma once

#include <QObject>

namespace qn {

// Remembers that a shared item was just handled (the editor opened with it, or it was saved), so
// the home screen offers a way back to the application the share came from. False at every start;
// not stored.
class ShareReturnPending : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
public:
    explicit ShareReturnPending(QObject* parent = nullptr) : QObject(parent) {}

    bool pending() const { return m_pending; }
    Q_INVOKABLE void mark() { set(true); }
    Q_INVOKABLE void clear() { set(false); }

signals:
    void pendingChanged();

private:
    void set(bool pending) {
        if (m_pending != pending) {
            m_pending = pending;
            emit pendingChanged();
        }
    }

    bool m_pending = false;
};

} // namespace qn
