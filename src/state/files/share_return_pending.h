#pragma once

#include <QObject>
#include <QString>

namespace qn {

// Remembers that a shared item was just handled (the editor opened with it, or it was saved), so
// the home screen offers a way back to the application the share came from. False at every start;
// not stored.
//
// A share that opened the editor is remembered by its prefill's identity key: when that editor
// closes without saving, the user dropped the share, and the offer to return goes with it (it
// would otherwise stay on the home screen with nothing behind it).
class ShareReturnPending : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)
public:
    explicit ShareReturnPending(QObject* parent = nullptr) : QObject(parent) {}

    bool pending() const { return m_pending; }
    // A shared item was saved without the editor.
    Q_INVOKABLE void mark() {
        m_editorKey.clear();
        set(true);
    }
    // A shared item opens the editor with the prefill of this identity key.
    void markForEditor(const QString& identityKey) {
        m_editorKey = identityKey;
        set(true);
    }
    // The editor of a prefill closed without saving it: ends the offer when that prefill is the
    // share's.
    void editorDropped(const QString& identityKey) {
        if (m_pending && !m_editorKey.isEmpty() && identityKey == m_editorKey) {
            clear();
        }
    }
    Q_INVOKABLE void clear() {
        m_editorKey.clear();
        set(false);
    }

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
    QString m_editorKey;
};

} // namespace qn
