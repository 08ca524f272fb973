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
// logged. Another local program must not be able to crowd the browser out: a connection that has
// not sent its request within the read deadline is closed, and past the cap the oldest connection
// still waiting for its request gives way to the new one.
class LoopbackCallbackListener : public QObject {
    Q_OBJECT
public:
    // A request head larger than this is refused.
    static constexpr int kMaxRequestHead = 16 * 1024;
    // How long a connection may take to send its request head.
    static constexpr std::chrono::milliseconds kReadDeadline{10000};
    // The most connections kept waiting for their request at once.
    static constexpr int kMaxConnections = 64;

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
    // Stops waiting for the connection's request and closes it without an answer.
    void drop(QTcpSocket* socket);

    // A connection still waiting for its request head: what came so far, and its read deadline.
    struct Pending {
        QByteArray buffer;
        std::shared_ptr<ScopedTimer> deadline;
        quint64 order = 0;
    };

    std::shared_ptr<Clock> m_clock;
    QTcpServer m_server;
    QHash<QTcpSocket*, Pending> m_buffers;
    quint64 m_nextOrder = 0;
    QString m_path;
    QString m_state;
    QByteArray m_successHtml;
    bool m_waiting = false;
    std::optional<QUrl> m_callback;
    ScopedTimer m_limit;
};

} // namespace qn
