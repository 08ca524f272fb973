#pragma once

#include <QObject>

namespace qn {

// Cancels the requests it is passed to. One token may serve several requests; a cancelled token
// stays cancelled, and a request started with it fails at once.
class CancelToken : public QObject {
    Q_OBJECT
public:
    explicit CancelToken(QObject* parent = nullptr);

    void cancel();
    bool isCancelled() const { return m_cancelled; }

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

} // namespace qn
