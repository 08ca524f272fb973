/*
 * Carries table-change subscriptions over one shared WebSocket. A channel asks the client for the
 * socket, joins once it is open, and then receives the messages that the client routes to it by
 * topic. Both sides share the client's access token and its ref counter, which ties replies to
 * requests. When the socket goes down, every channel that is joined or waiting is finished with a
 * status; nothing here reconnects by itself, so a channel continues only after another
 * subscribe().
 */
#include "backend/hosted/realtime_client.h"

#include "core/utils/app_logger.h"

#include <QUrlQuery>
#include <QWebSocket>

namespace qn {

namespace {
const QString kRealtimeClientTag = QStringLiteral("Realtime");

// Gives an empty string for a missing key or a value that is not a string, so callers can compare
// the result without checking first.
QString jsonText(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}
} // namespace

// ---- RealtimeChannel ---------------------------------------------------------------------------

RealtimeChannel::RealtimeChannel(RealtimeClient* client, QString topic, Json postgresConfig)
    : QObject(client), m_client(client), m_topic(std::move(topic)), m_postgresConfig(std::move(postgresConfig)) {}

// Does nothing while a subscription is wanted already. On an open socket the join goes out at
// once; otherwise onConnected() sends it. After finish() or unsubscribe() the channel can be
// subscribed again.
void RealtimeChannel::subscribe() {
    if (m_wantJoined || !m_client) {
        return;
    }
    m_wantJoined = true;
    // Lets finish() report the end of this new attempt, as it reports only once per attempt.
    m_finished = false;
    m_client->ensureConnected();
    if (m_client->isConnected()) {
        sendJoin();
    }
}

void RealtimeChannel::sendJoin() {
    if (!m_client || !m_wantJoined) {
        return;
    }
    Json payload = {{"config",
                     {{"broadcast", {{"ack", false}, {"self", false}}},
                      {"presence", {{"key", ""}}},
                      {"postgres_changes", Json::array({m_postgresConfig})},
                      {"private", false}}}};
    if (m_client->m_accessToken) {
        payload["access_token"] = toStdString(*m_client->m_accessToken);
    }
    // Kept so the reply can show whether the client's token changed while the join was on its way.
    m_joinToken = m_client->m_accessToken;
    const QString ref = m_client->nextRef();
    // The reply is recognised by this ref, and later messages of the channel carry it as their
    // join_ref.
    m_joinRef = ref;
    m_client->push(m_topic, QStringLiteral("phx_join"), payload, ref, ref);
    // The QPointer becomes null when the channel is destroyed, so a late timer callback touches
    // nothing.
    QPointer<RealtimeChannel> self(this);
    m_joinTimer = ScopedTimer(m_client->m_clock, RealtimeClient::kJoinTimeout, [self]() {
        if (self && !self->m_joined) {
            self->finish(RealtimeChannelStatus::TimedOut, std::nullopt);
        }
    });
}

// Ends the subscription without calling the status handler. A leave is sent only for a joined
// channel on an open socket.
void RealtimeChannel::unsubscribe() {
    if (!m_wantJoined) {
        return;
    }
    m_wantJoined = false;
    m_joinTimer.cancel();
    if (m_client && m_client->isConnected() && m_joined) {
        m_client->push(m_topic, QStringLiteral("phx_leave"), Json::object(), m_client->nextRef(), m_joinRef);
    }
    m_joined = false;
}

// Ends the current attempt and reports it at most once, even when several causes follow each
// other, such as an error and then the closing of the socket. All flags are set before the handler
// runs, so the handler may call subscribe() again without its new state being overwritten.
void RealtimeChannel::finish(RealtimeChannelStatus status, std::optional<QString> message) {
    m_joinTimer.cancel();
    m_joined = false;
    m_wantJoined = false;
    if (m_finished) {
        return;
    }
    m_finished = true;
    if (m_onStatus) {
        m_onStatus(status, message);
    }
}

void RealtimeChannel::handleMessage(const QString& event, const Json& payload, const std::optional<QString>& ref) {
    if (event == QStringLiteral("phx_reply")) {
        if (!ref || ref != m_joinRef || m_joined) {
            return; // a heartbeat-style or leave reply
        }
        const QString status = jsonText(payload, "status");
        if (status == QStringLiteral("ok")) {
            // Stops the time-out before the handlers run, so a joined channel is not finished as
            // TimedOut.
            m_joinTimer.cancel();
            m_joined = true;
            // The token changed while the join was on its way (a sign-out, a refresh): the channel
            // must not go on with the one it joined with.
            if (m_client && m_client->m_accessToken && m_client->m_accessToken != m_joinToken) {
                m_client->push(m_topic, QStringLiteral("access_token"),
                               Json{{"access_token", toStdString(*m_client->m_accessToken)}}, m_client->nextRef(),
                               m_joinRef);
            }
            if (m_onStatus) {
                m_onStatus(RealtimeChannelStatus::Subscribed, std::nullopt);
            }
        } else {
            QString reason;
            if (const auto it = payload.find("response"); it != payload.end() && it->is_object()) {
                reason = jsonText(*it, "reason");
            }
            finish(RealtimeChannelStatus::ChannelError, reason.isEmpty() ? QStringLiteral("join refused") : reason);
        }
        return;
    }
    if (event == QStringLiteral("postgres_changes")) {
        // Changes count only between the accepted join and the end of the subscription; others are
        // dropped.
        if (!m_joined) {
            return;
        }
        const auto data = payload.find("data");
        if (data == payload.end() || !data->is_object()) {
            return;
        }
        RealtimeChange change;
        change.type = jsonText(*data, "type");
        change.schema = jsonText(*data, "schema");
        change.table = jsonText(*data, "table");
        change.commitTimestamp = jsonText(*data, "commit_timestamp");
        // A missing record or old_record becomes an empty object, so handlers can look up keys in
        // either.
        change.record = data->value("record", Json::object());
        change.oldRecord = data->value("old_record", Json::object());
        if (m_onChange) {
            m_onChange(change);
        }
        return;
    }
    if (event == QStringLiteral("system")) {
        // Other system messages are ignored; only an error status ends the subscription.
        if (jsonText(payload, "status") == QStringLiteral("error")) {
            finish(RealtimeChannelStatus::ChannelError, jsonText(payload, "message"));
        }
        return;
    }
    if (event == QStringLiteral("phx_error")) {
        finish(RealtimeChannelStatus::ChannelError, QStringLiteral("channel error"));
        return;
    }
    if (event == QStringLiteral("phx_close")) {
        finish(RealtimeChannelStatus::Closed, std::nullopt);
    }
}

// ---- RealtimeClient ----------------------------------------------------------------------------

RealtimeClient::RealtimeClient(QUrl socketUrl, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_url(std::move(socketUrl)), m_clock(requireClock(clock, "RealtimeClient")) {}

RealtimeClient::~RealtimeClient() {
    m_heartbeat.cancel();
    if (m_socket) {
        // Disconnected first, so that abort() cannot call onDisconnected() on an object that is
        // being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

// Derives the socket address from the project address: https becomes wss, any other scheme ws.
// Trailing slashes are cut before the suffix is added, so the path "/base//" gives
// "/base/realtime/v1/websocket".
QUrl RealtimeClient::socketUrlFor(const QString& projectUrl, const QString& apiKey) {
    QUrl url(projectUrl.trimmed());
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    url.setPath(path + QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery query;
    // Encoded beforehand because QUrlQuery leaves a plus sign as it is, which a server may read as
    // a space.
    query.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(QUrl::toPercentEncoding(apiKey)));
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

// Creates and registers a channel owned by the client; nothing is sent until subscribe(). Schema
// "public", table "settings", filter "id=eq.7" and ref 3 give the topic
// "realtime:public:settings:id=eq.7:3".
RealtimeChannel* RealtimeClient::channel(const QString& schema, const QString& table, const QString& filter) {
    Json config = {{"event", "*"}, {"schema", toStdString(schema)}, {"table", toStdString(table)}};
    QString topic = QStringLiteral("realtime:") + schema + QLatin1Char(':') + table;
    if (!filter.isEmpty()) {
        config["filter"] = toStdString(filter);
        topic += QLatin1Char(':') + filter;
    }
    // Two subscriptions to the same rows still get their own topics.
    topic += QLatin1Char(':') + nextRef();
    auto* channel = new RealtimeChannel(this, topic, std::move(config));
    m_channels[topic] = channel;
    return channel;
}

void RealtimeClient::removeChannel(RealtimeChannel* channel) {
    if (!channel) {
        return;
    }
    // Must come before the erase and the deletion, while the channel can still send its leave.
    // deleteLater() lets a handler of this same channel ask for its removal.
    channel->unsubscribe();
    m_channels.erase(channel->topic());
    channel->deleteLater();
}

// The token is stored even while the socket is closed, because sendJoin() reads it later. Joined
// channels get the new one at once, and a channel whose join is still unanswered catches up when
// the reply arrives. An empty optional is only stored, with no message to the channels.
void RealtimeClient::setAccessToken(std::optional<QString> token) {
    m_accessToken = std::move(token);
    if (!m_open || !m_accessToken) {
        return;
    }
    for (const auto& [topic, channel] : m_channels) {
        if (channel && channel->joined()) {
            push(topic, QStringLiteral("access_token"), Json{{"access_token", toStdString(*m_accessToken)}}, nextRef(),
                 channel->m_joinRef);
        }
    }
}

bool RealtimeClient::isConnected() const {
    return m_open;
}

void RealtimeClient::ensureConnected() {
    // The socket exists from the start of connecting, while m_open turns true only in
    // onConnected(). Testing the pointer keeps a second subscribe() from opening another socket
    // meanwhile.
    if (m_socket) {
        return;
    }
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // A settings row is a few hundred bytes: a larger message is refused by the socket (which then
    // closes) instead of being collected in memory.
    m_socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
    connect(m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onTextMessage);
    m_socket->open(m_url);
}

void RealtimeClient::disconnectSocket() {
    if (m_socket) {
        // Only starts the closing; the state and the channels are updated in onDisconnected().
        m_socket->close();
    }
}

QString RealtimeClient::nextRef() {
    // One counter serves all channels and heartbeats, so a ref is not reused within this client.
    return QString::number(++m_ref);
}

void RealtimeClient::push(const QString& topic, const QString& event, const Json& payload, const QString& ref,
                          const std::optional<QString>& joinRef) {
    // Messages are dropped, not queued, while the socket is not open. Joins are not lost by this,
    // since onConnected() sends those still wanted.
    if (!m_socket || !m_open) {
        return;
    }
    Json message = {{"topic", toStdString(topic)}, {"event", toStdString(event)}, {"payload", payload},
                    {"ref", toStdString(ref)}};
    if (joinRef) {
        message["join_ref"] = toStdString(*joinRef);
    }
    m_socket->sendTextMessage(QString::fromUtf8(dumpJson(message)));
}

void RealtimeClient::onConnected() {
    m_open = true;
    scheduleHeartbeat();
    for (const auto& [topic, channel] : m_channels) {
        if (channel && channel->m_wantJoined && !channel->m_joined) {
            channel->sendJoin();
        }
    }
}

void RealtimeClient::onDisconnected() {
    // Read before m_open is cleared, as it tells a lost connection (Closed) from one that never
    // opened (ChannelError with "connection failed").
    const bool wasOpen = m_open;
    m_open = false;
    m_heartbeat.cancel();
    m_pendingHeartbeat.reset();
    if (m_socket) {
        m_socket->deleteLater();
        // Cleared before the channels are finished, so a status handler that subscribes again gets
        // a new socket. The old one is deleted later because this slot runs from its own signal.
        m_socket = nullptr;
    }
    // A copy, because status handlers may add or remove channels during the loop.
    const auto channels = m_channels;
    for (const auto& [topic, channel] : channels) {
        if (channel && (channel->m_wantJoined || channel->m_joined)) {
            channel->finish(wasOpen ? RealtimeChannelStatus::Closed : RealtimeChannelStatus::ChannelError,
                            wasOpen ? std::nullopt : std::optional<QString>(QStringLiteral("connection failed")));
        }
    }
}

// Arms a single beat, and each beat arms the next. A heartbeat sent after one interval must be
// answered before the second ends; otherwise the socket is aborted then.
void RealtimeClient::scheduleHeartbeat() {
    QPointer<RealtimeClient> self(this);
    m_heartbeat = ScopedTimer(m_clock, kHeartbeatInterval, [self]() {
        if (!self || !self->m_open) {
            return;
        }
        if (self->m_pendingHeartbeat) {
            // The last heartbeat was never answered: the connection is dead.
            AppLogger::log(QStringLiteral("Heartbeat timed out, closing the realtime socket"), kRealtimeClientTag);
            // abort() instead of close(), since a dead peer would not answer a closing handshake.
            self->m_socket->abort();
            return;
        }
        const QString ref = self->nextRef();
        self->m_pendingHeartbeat = ref;
        self->push(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), Json::object(), ref);
        self->scheduleHeartbeat();
    });
}

// Routes a message to its channel by topic. Text that is not a JSON object is ignored, as is a
// topic without a channel, for instance a late message for a removed one.
void RealtimeClient::onTextMessage(const QString& text) {
    const auto parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_object()) {
        return;
    }
    const QString topic = jsonText(*parsed, "topic");
    const QString event = jsonText(*parsed, "event");
    std::optional<QString> ref;
    if (const auto it = parsed->find("ref"); it != parsed->end() && it->is_string()) {
        ref = toQString(it->get<std::string>());
    }
    const Json payload = parsed->value("payload", Json::object());
    if (topic == QStringLiteral("phoenix")) {
        // Only the reply that carries the pending ref clears the mark, and with the mark cleared
        // the next beat sends a heartbeat instead of aborting.
        if (event == QStringLiteral("phx_reply") && ref == m_pendingHeartbeat) {
            m_pendingHeartbeat.reset();
        }
        return;
    }
    const auto it = m_channels.find(topic);
    if (it != m_channels.end() && it->second) {
        it->second->handleMessage(event, payload, ref);
    }
}

} // namespace qn
