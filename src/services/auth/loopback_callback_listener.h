#pragma once

#include "core/utils/clock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;

namespace qn {

// A one-shot HTTP listener on 127.0.0.1 (a port the OS chooses) that receives the browser's
// redirect at the end of a sign-in. Only a GET of the expected path whose "state" equals the one
// the sign-in sent is the callback; every other request (another local program, the browser's
// favicon) gets 404 and the wait goes on. The callback's address carries a code: it is never
// logged.
class LoopbackCallbackListener : public QObject {
    Q_OBJECT
public:
    // A request head larger than this is refused.
    static constexpr int kMaxRequestHead = 16 * 1024;

    explicit LoopbackCallbackListener(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~LoopbackCallbackListener() override;

    // Binds 127.0.0.1. Throws std::runtime_error when no port can be had.
    void listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString origin() const;

    // The full address of the callback, answered with successHtml; none after `limit`. Waits once.
    QCoro::Task<std::optional<QUrl>> waitForCallback(QString path, QString expectedState,
                                                     std::chrono::milliseconds limit, QByteArray successHtml);
    // Stops listening and closes every open connection; a wait under way ends without a callback.
    void close();

signals:
    // Internal: the wait ended (with the callback, or none after the limit).
    void waitEnded();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void respond(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& contentType,
                 const QByteArray& body);

    std::shared_ptr<Clock> m_clock;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QString m_path;
    QString m_state;
    QByteArray m_successHtml;
    bool m_waiting = false;
    std::optional<QUrl> m_callback;
    ScopedTimer m_limit;
};

} // namespace qn
