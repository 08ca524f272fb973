#pragma once

#include "core/utils/clock.h"
#include "core/utils/json.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWebSocket;

namespace qn {

// One row change delivered by the realtime service.
struct RealtimeChange {
    QString type;   // "INSERT", "UPDATE" or "DELETE"
    QString schema;
    QString table;
    Json record;    // the new row (empty object for DELETE)
    Json oldRecord; // the former row as far as the service sends it
    QString commitTimestamp;
};

enum class RealtimeChannelStatus { Subscribed, ChannelError, TimedOut, Closed };

class RealtimeClient;

// A subscription to the row changes of one table (optionally filtered, e.g. "user_id=eq.42").
class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const RealtimeChange&)>;
    // The message is present for ChannelError.
    using StatusHandler = std::function<void(RealtimeChannelStatus, const std::optional<QString>& message)>;

    QString topic() const { return m_topic; }
    bool joined() const { return m_joined; }

    void onChange(ChangeHandler handler) { m_onChange = std::move(handler); }
    void onStatus(StatusHandler handler) { m_onStatus = std::move(handler); }

    // Joins the channel (once the socket is open). Handlers should be set before.
    void subscribe();
    // Leaves the channel; no further changes are delivered.
    void unsubscribe();

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient* client, QString topic, Json postgresConfig);
    void handleMessage(const QString& event, const Json& payload, const std::optional<QString>& ref);
    void finish(RealtimeChannelStatus status, std::optional<QString> message);
    void sendJoin();

    QPointer<RealtimeClient> m_client;
    QString m_topic;
    Json m_postgresConfig;
    ChangeHandler m_onChange;
    StatusHandler m_onStatus;
    std::optional<QString> m_joinRef;
    // The token the last join carried.
    std::optional<QString> m_joinToken;
    bool m_wantJoined = false;
    bool m_joined = false;
    bool m_finished = false;
    ScopedTimer m_joinTimer;
};

// The realtime socket of the hosted service (Phoenix channels over one web socket, protocol 1.0.0):
// joins, heartbeats every 25 s, row changes routed to their channel. It does not reconnect: a
// dropped socket ends its channels with Closed, and the owner decides what to do.
class RealtimeClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kHeartbeatInterval{25000};
    static constexpr std::chrono::milliseconds kJoinTimeout{10000};
    static constexpr quint64 kMaxMessageBytes = 1024 * 1024;

    // socketUrl: the service's web socket address with its apikey and vsn query.
    RealtimeClient(QUrl socketUrl, std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~RealtimeClient() override;

    // The realtime address of a project address ("https://x" gives "wss://x/realtime/v1/websocket").
    static QUrl socketUrlFor(const QString& projectUrl, const QString& apiKey);

    // A channel for the changes of a table. filter may be empty (all rows the user may see).
    RealtimeChannel* channel(const QString& schema, const QString& table, const QString& filter);
    void removeChannel(RealtimeChannel* channel);

    // The token sent with joins; a change is pushed to the joined channels at once.
    void setAccessToken(std::optional<QString> token);
    bool isConnected() const;
    void disconnectSocket();

private:
    friend class RealtimeChannel;
    void ensureConnected();
    void push(const QString& topic, const QString& event, const Json& payload, const QString& ref,
              const std::optional<QString>& joinRef = std::nullopt);
    QString nextRef();
    void onTextMessage(const QString& text);
    void onConnected();
    void onDisconnected();
    void scheduleHeartbeat();

    QUrl m_url;
    std::shared_ptr<Clock> m_clock;
    QWebSocket* m_socket = nullptr;
    bool m_open = false;
    qint64 m_ref = 0;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_pendingHeartbeat;
    std::map<QString, QPointer<RealtimeChannel>> m_channels;
    ScopedTimer m_heartbeat;
};

} // namespace qn
