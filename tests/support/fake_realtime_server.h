#pragma once

#include "core/utils/json.h"

#include <QHostAddress>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <optional>
#include <string>
#include <vector>

namespace qn::test {

// A realtime service on 127.0.0.1 that records what the client sends and answers on command.
class FakeRealtimeServer {
public:
    FakeRealtimeServer();

    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server.serverPort(); }
    // The service's socket address, with the key and protocol version the client sends.
    QUrl url() const;
    void send(const Json& message);
    // The last message the client sent with this event, if any.
    std::optional<Json> lastWithEvent(const std::string& event) const;

    QWebSocketServer server;
    QWebSocket* socket = nullptr;
    QUrl requestUrl;
    std::vector<Json> received;
};

} // namespace qn::test
