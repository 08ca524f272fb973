#include "backend/hosted/supabase_settings_remote_source.h"

#include "core/errors/app_exception.h"
#include "core/utils/app_logger.h"

#include <QPointer>

#include <optional>
#include <stdexcept>
#include <vector>

namespace qn {

namespace {

const QString kSupabaseSettingsRemoteSourceTag = QStringLiteral("SettingsRemote");

// What one listening of the stream holds: the channel it opened and the rows seen so far.
struct SettingsFeed {
    // Weak: the client owns the channel whose handlers own this feed, and a strong reference here
    // would let the channel's destruction destroy the client (and so the channel) a second time.
    std::weak_ptr<HostedBackendClient> client;
    std::weak_ptr<TaskScope> tasks;
    QString userId;
    QPointer<RealtimeClient> realtime;
    QPointer<RealtimeChannel> channel;
    // The rows of the table that match the filter: first as read when the channel joined, then as
    // the changes have described them. The filter is on the primary key, so there is at most one.
    std::vector<Json> rows;
    // The read of the current rows starts once, when the channel has joined: changes from then on
    // reach the channel, so none falls between the read and the subscription.
    bool readStarted = false;
    // Until the read has answered, changes wait here and are applied on top of its rows, in order.
    bool seeded = false;
    std::vector<RealtimeChange> pending;
};

using Controller = StreamController<Json>;

std::optional<QString> keyOf(const Json& row) {
    const auto it = row.find(SupabaseSettingsRemoteSource::kKeyColumn);
    if (it == row.end()) {
        return std::nullopt;
    }
    if (it->is_string()) {
        return toQString(it->get<std::string>());
    }
    if (it->is_number_integer()) {
        return QString::number(it->get<qint64>());
    }
    return std::nullopt;
}

// Throws when the signed-in session cannot read this user's settings.
void requireAuthenticatedSession(const std::shared_ptr<HostedBackendClient>& client, const QString& userId) {
    if (!client) {
        throw std::runtime_error("Authenticated Supabase session is required.");
    }
    const auto& session = client->currentSession();
    if (!session || session->user.id.isEmpty()) {
        throw std::runtime_error("Authenticated Supabase session is required.");
    }
    if (session->user.id != userId) {
        throw std::runtime_error("Authenticated user does not match requested user context.");
    }
}

void leave(const std::shared_ptr<SettingsFeed>& feed) {
    if (feed->realtime && feed->channel) {
        feed->realtime->removeChannel(feed->channel);
    }
    feed->channel = nullptr;
    feed->realtime = nullptr;
    feed->rows.clear();
    feed->pending.clear();
}

// The subscription has failed: it is not the listener's error to handle (the repository has its
// own fallbacks), so the stream just ends.
void endAfterFailure(const std::shared_ptr<Controller>& controller, const std::shared_ptr<SettingsFeed>& feed,
                     const QString& error) {
    AppLogger::log(QStringLiteral("Settings Realtime subscription error: ") + error, kSupabaseSettingsRemoteSourceTag);
    leave(feed);
    controller->close();
}

// Applies one change to the known rows and tells whether the user's rows changed. Rows of another
// user are ignored even if the service sent them, so the stream never hands out a row the filter
// did not ask for, nor hands the user's row out again for someone else's change.
bool apply(SettingsFeed& feed, const RealtimeChange& change) {
    if (change.type == QStringLiteral("DELETE")) {
        const auto key = change.oldRecord.is_object() ? keyOf(change.oldRecord) : std::nullopt;
        return std::erase_if(feed.rows, [&](const Json& row) { return !key || keyOf(row) == key; }) > 0;
    }
    if (change.type != QStringLiteral("INSERT") && change.type != QStringLiteral("UPDATE")) {
        return false;
    }
    if (!change.record.is_object()) {
        return false;
    }
    const auto key = keyOf(change.record);
    if (key != feed.userId) {
        return false;
    }
    for (auto& row : feed.rows) {
        if (keyOf(row) == key) {
            row = change.record;
            return true;
        }
    }
    feed.rows.push_back(change.record);
    return true;
}

// Hands the listener the user's row, when there is one.
void emitRow(const std::shared_ptr<Controller>& controller, const SettingsFeed& feed) {
    if (!feed.rows.empty()) {
        const Json row = feed.rows.front();
        controller->add(row);
    }
}

// Whether this listening still wants rows: not cancelled, not ended, its channel still there.
bool stillListening(const std::shared_ptr<Controller>& controller, const SettingsFeed& feed) {
    return !controller->isClosed() && feed.channel;
}

// Reads the user's current rows, makes them the known rows, emits the row and then applies the
// changes that came while the read was under way.
QCoro::Task<> seedFromTable(std::shared_ptr<Controller> controller, std::shared_ptr<SettingsFeed> feed) {
    std::optional<QCoro::Task<std::vector<Json>>> read;
    {
        // Only for starting the read: holding the client across the wait would keep it alive
        // after its owner let it go.
        const auto client = feed->client.lock();
        if (!client) {
            co_return;
        }
        read.emplace(client->selectRowsWhereEqual(QString::fromLatin1(SupabaseSettingsRemoteSource::kTable),
                                                  QString::fromLatin1(SupabaseSettingsRemoteSource::kKeyColumn),
                                                  feed->userId));
    }
    std::vector<Json> rows;
    try {
        rows = co_await std::move(*read);
    } catch (...) {
        if (stillListening(controller, *feed)) {
            endAfterFailure(controller, feed, describeError(std::current_exception()));
        }
        co_return;
    }
    if (!stillListening(controller, *feed)) {
        co_return;
    }
    feed->rows.clear();
    for (const auto& row : rows) {
        // As with changes: only the user's own row is ever handed out.
        if (row.is_object() && keyOf(row) == feed->userId) {
            feed->rows.push_back(row);
        }
    }
    feed->seeded = true;
    emitRow(controller, *feed);
    std::vector<RealtimeChange> pending = std::move(feed->pending);
    feed->pending.clear();
    for (const auto& change : pending) {
        // The listener may have stopped on an earlier row (first() does).
        if (!stillListening(controller, *feed)) {
            co_return;
        }
        if (apply(*feed, change)) {
            emitRow(controller, *feed);
        }
    }
}

void start(const std::shared_ptr<Controller>& controller, const std::shared_ptr<SettingsFeed>& feed) {
    const auto client = feed->client.lock();
    try {
        requireAuthenticatedSession(client, feed->userId);
    } catch (...) {
        controller->addError(std::current_exception());
        controller->close();
        return;
    }
    try {
        const QString filter = QString::fromLatin1(SupabaseSettingsRemoteSource::kKeyColumn) +
                               QStringLiteral("=eq.") + feed->userId;
        feed->rows.clear();
        feed->pending.clear();
        feed->readStarted = false;
        feed->seeded = false;
        feed->realtime = client->realtime();
        feed->channel = client->realtimeChannel(QStringLiteral("public"),
                                                      QString::fromLatin1(SupabaseSettingsRemoteSource::kTable), filter);
        // The channel's handlers keep the controller alive while the channel exists; leaving the
        // channel (on cancel or failure) deletes them.
        feed->channel->onChange([controller, feed](const RealtimeChange& change) {
            if (controller->isClosed()) {
                return;
            }
            if (!feed->seeded) {
                feed->pending.push_back(change);
                return;
            }
            if (apply(*feed, change)) {
                emitRow(controller, *feed);
            }
        });
        feed->channel->onStatus([controller, feed](RealtimeChannelStatus status, const std::optional<QString>& message) {
            if (controller->isClosed()) {
                return;
            }
            switch (status) {
            case RealtimeChannelStatus::Subscribed:
                if (!feed->readStarted) {
                    feed->readStarted = true;
                    if (auto tasks = feed->tasks.lock()) {
                        tasks->spawn(seedFromTable(controller, feed), kSupabaseSettingsRemoteSourceTag, QStringLiteral("initial settings read"));
                    }
                }
                return;
            case RealtimeChannelStatus::ChannelError:
                endAfterFailure(controller, feed, message.value_or(QStringLiteral("channel error")));
                return;
            case RealtimeChannelStatus::TimedOut:
                endAfterFailure(controller, feed, QStringLiteral("subscription timed out"));
                return;
            case RealtimeChannelStatus::Closed:
                endAfterFailure(controller, feed, QStringLiteral("connection closed"));
                return;
            }
        });
        feed->channel->subscribe();
    } catch (...) {
        endAfterFailure(controller, feed, describeError(std::current_exception()));
    }
}

} // namespace

SupabaseSettingsRemoteSource::SupabaseSettingsRemoteSource(std::shared_ptr<HostedBackendClient> client,
                                                           std::shared_ptr<TaskScope> tasks)
    : m_client(std::move(client)), m_tasks(std::move(tasks)) {
    if (!m_tasks) {
        throw std::invalid_argument("SupabaseSettingsRemoteSource needs a task scope");
    }
}

Stream<Json> SupabaseSettingsRemoteSource::subscribeToChanges(QString userId) {
    auto controller = std::make_shared<Controller>();
    auto feed = std::make_shared<SettingsFeed>();
    feed->client = m_client;
    feed->tasks = m_tasks;
    feed->userId = std::move(userId);
    // Weak: the controller owns these callbacks, and the stream handle owns the controller.
    std::weak_ptr<Controller> weakController = controller;
    controller->setOnListen([weakController, feed] {
        if (auto strong = weakController.lock()) {
            start(strong, feed);
        }
    });
    controller->setOnCancel([feed] { leave(feed); });
    return controller->stream();
}

} // namespace qn
