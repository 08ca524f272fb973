#pragma once

#include "support/await.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

namespace qn::test {

// Sends the bytes to 127.0.0.1:port as they are and returns whatever comes back until the server
// closes (empty when nothing listens), pumping the event loop meanwhile.
inline QByteArray rawHttpExchange(quint16 port, const QByteArray& request, int timeoutMs = 5000) {
    QTcpSocket socket;
    QByteArray answer;
    bool ended = false;
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { ended = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&] { ended = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    pumpUntil([&] { return ended; }, timeoutMs);
    return answer;
}

} // namespace qn::test
