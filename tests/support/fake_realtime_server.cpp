/*
 * Plays the server end of a WebSocket: a new client becomes the current socket, and its text
 * messages are parsed into the list that lookups search. Call listen() before url(), which needs
 * the bound port, and send() only after a client has connected, since the socket is null until
 * then.
 */
#include "support/fake_realtime_server.h"

namespace qn::test {

FakeRealtimeServer::FakeRealtimeServer() : server(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode) {
    QObject::connect(&server, &QWebSocketServer::newConnection, [this]() {
        socket = server.nextPendingConnection();
        socket->setParent(&server);
        requestUrl = socket->requestUrl();
        QObject::connect(socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            // Text that does not parse as JSON is left out of received.
            if (auto parsed = parseJson(text.toUtf8())) {
                received.push_back(std::move(*parsed));
            }
        });
    });
}

QUrl FakeRealtimeServer::url() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=k&vsn=1.0.0").arg(server.serverPort()));
}

void FakeRealtimeServer::send(const Json& message) {
    socket->sendTextMessage(QString::fromUtf8(dumpJson(message)));
}

std::optional<Json> FakeRealtimeServer::lastWithEvent(const std::string& event) const {
    // Searches from the newest back, so a repeated event gives its latest message.
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
        if ((*it)["event"] == event) {
            return *it;
        }
    }
    return std::nullopt;
}

} // namespace qn::test
