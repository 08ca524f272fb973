/*
 * Receives one sign-in redirect over a local HTTP port. listen() must come first, since origin()
 * and port() read the bound server; waitForCallback() then stores what to expect and suspends.
 * Each accepted socket sits in m_buffers until its request head is complete, and leaving that hash
 * means it was answered, dropped, closed or lost. The waitEnded signal resumes the wait, whether a
 * matching request, the limit or close() ended it, and m_waiting keeps it to one signal per wait.
 */
#include "services/auth/loopback_callback_listener.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

#include <stdexcept>
#include <utility>

namespace qn {

namespace {

// Compares without stopping at the first difference, so the time taken says nothing about how much
// of a guessed state was right.
bool sameSecret(const QString& a, const QString& b) {
    // Hashing brings both sides to 32 bytes, so the loop length does not depend on the input and
    // y[i] stays in range when the states differ in length.
    const QByteArray x = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray y = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (int i = 0; i < x.size(); ++i) {
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    }
    return diff == 0;
}

} // namespace

LoopbackCallbackListener::LoopbackCallbackListener(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)) {
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackCallbackListener::onNewConnection);
}

LoopbackCallbackListener::~LoopbackCallbackListener() {
    // Nothing is resumed from here: a wait still pending belongs to a frame that is going away.
    m_waiting = false;
    close();
}

void LoopbackCallbackListener::listen() {
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("Could not listen on 127.0.0.1: " + m_server.errorString().toStdString());
    }
}

quint16 LoopbackCallbackListener::port() const {
    return m_server.serverPort();
}

QString LoopbackCallbackListener::origin() const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

QCoro::Task<std::optional<QUrl>> LoopbackCallbackListener::waitForCallback(QString path, QString expectedState,
                                                                           std::chrono::milliseconds limit,
                                                                           QByteArray successHtml) {
    m_path = std::move(path);
    m_state = std::move(expectedState);
    m_successHtml = std::move(successHtml);
    m_callback.reset();
    m_waiting = true;
    // Made before the timer is armed, so the signal has a receiver before the limit can end the
    // wait.
    auto ended = qCoro(this, &LoopbackCallbackListener::waitEnded);
    QPointer<LoopbackCallbackListener> self(this);
    m_limit = ScopedTimer(m_clock, limit, [self] {
        if (self && self->m_waiting) {
            self->m_waiting = false;
            emit self->waitEnded();
        }
    });
    co_await std::move(ended);
    // Only a matching request fills m_callback, so a wait ended by the limit or by close() returns
    // nullopt.
    std::optional<QUrl> callback = m_callback;
    co_return callback;
}

void LoopbackCallbackListener::close() {
    m_limit.cancel();
    m_server.close();
    // The keys are copied because the hash is emptied before the sockets close; a late read
    // deadline then finds no entry in drop() and cannot abort a graceful close.
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    // Gracefully: a page just answered still reaches the browser. The sockets are the server's
    // children and go with this listener.
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->disconnectFromHost();
    }
    // Closing ends a wait under way, without a callback.
    if (std::exchange(m_waiting, false)) {
        emit waitEnded();
    }
}

void LoopbackCallbackListener::onNewConnection() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        if (m_buffers.size() >= kMaxConnections) {
            // The oldest connection still waiting for its request gives way.
            auto oldest = m_buffers.begin();
            // QHash keeps no insertion order, so the serial number finds the oldest: with orders 5
            // to 68 held, 64 in all, the connection numbered 5 is dropped.
            for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
                if (it->order < oldest->order) {
                    oldest = it;
                }
            }
            drop(oldest.key());
        }
        QPointer<LoopbackCallbackListener> self(this);
        QPointer<QTcpSocket> guarded(socket);
        Pending pending;
        pending.order = m_nextOrder++;
        // The deadline counts from acceptance and is not renewed when bytes arrive, so sending
        // slowly gains no time.
        pending.deadline = std::make_shared<ScopedTimer>(m_clock, kReadDeadline, [self, guarded] {
            if (self && guarded) {
                self->drop(guarded);
            }
        });
        m_buffers.insert(socket, std::move(pending));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Also runs after drop() and respond(), which have already removed the entry; the second
        // removal does nothing and the socket is then deleted.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackCallbackListener::onReadyRead(QTcpSocket* socket) {
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end()) {
        return;
    }
    QByteArray& buffer = it->buffer;
    buffer.append(socket->readAll());
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Until the blank line arrives, 16384 buffered bytes still wait for more, while 16385 are
        // answered with 431. That answer removes the entry, so buffer must not be used afterwards.
        if (buffer.size() > kMaxRequestHead) {
            respond(socket, 431, "Request Header Fields Too Large", "text/plain; charset=utf-8", "Too large");
        }
        return;
    }
    // A copy of its own, because removing the entry destroys the buffer it comes from.
    const QByteArray head = buffer.left(headEnd);
    // One request per connection: whatever follows is not read.
    m_buffers.remove(socket);
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> requestLine = (lineEnd < 0 ? head : head.left(lineEnd)).split(' ');
    const bool wellFormed = requestLine.size() == 3 && requestLine[0] == "GET" && requestLine[1].startsWith('/');
    if (wellFormed && m_waiting) {
        const QUrl url(origin() + QString::fromLatin1(requestLine[1]), QUrl::StrictMode);
        const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        // An empty expected state matches nothing; otherwise a request without a state parameter
        // would compare equal to it.
        if (url.isValid() && url.path() == m_path && !m_state.isEmpty() && sameSecret(state, m_state)) {
            respond(socket, 200, "OK", "text/html; charset=utf-8", m_successHtml);
            m_waiting = false;
            m_limit.cancel();
            // Stored before the signal, because the resumed coroutine reads it. Nothing of the
            // listener is touched after the signal, as its owner may be done with it by then.
            m_callback = url;
            emit waitEnded();
            return;
        }
    }
    respond(socket, 404, "Not Found", "text/plain; charset=utf-8", "Not found");
}

void LoopbackCallbackListener::drop(QTcpSocket* socket) {
    // A socket that was already answered has no entry, so a late deadline leaves its reply alone.
    if (m_buffers.remove(socket) == 0) {
        return;
    }
    socket->abort();
}

void LoopbackCallbackListener::respond(QTcpSocket* socket, int status, const QByteArray& reason,
                                       const QByteArray& contentType, const QByteArray& body) {
    m_buffers.remove(socket);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    socket->write(out);
    // Unlike abort(), this lets the bytes just written go out before the connection closes.
    socket->disconnectFromHost();
}

} // namespace qn
