#pragma once

#include "support/await.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace qn::test {

// Sends the bytes to 127.0.0.1:port as they are and returns whatever comes back until the server
// closes (empty when nothing listens), pumping the event loop meanwhile. A server that never closes
// is cut off after timeoutMs with what it sent so far.
inline QByteArray rawHttpExchange(quint16 port, const QByteArray& request, int timeoutMs = 5000) {
    // Shared with the handlers, which the socket may still call while it goes (closing it says
    // "disconnected"), after this function's locals are gone.
    struct Exchange {
        QByteArray answer;
        bool ended = false;
    };
    auto exchange = std::make_shared<Exchange>();
    QTcpSocket socket;
    QObject::connect(&socket, &QTcpSocket::connected, [&socket, request] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&socket, exchange] { exchange->answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [exchange] { exchange->ended = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [exchange] { exchange->ended = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    pumpUntil([exchange] { return exchange->ended; }, timeoutMs);
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    return exchange->answer;
}

} // namespace qn::test
