#pragma once

#include "core/domain/entities/sync_status_entity.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/stream.h"
#include "state/common/async_value.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class SyncRepository;

// The sync status the screens show (the home screen's progress line, the profile's sync block) and
// the link-health scheduler reads. For a signed-in user it follows the sync repository's status
// stream (the stored last sync times first, then every status the engine publishes); for the guest
// or nobody it holds the one idle status. It starts over at every change of user, loading again
// without the former user's status.
class SyncStatusState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY statusChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY statusChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY statusChanged)
    Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY statusChanged)
    Q_PROPERTY(QDateTime lastSyncAt READ lastSyncAt NOTIFY statusChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
public:
    // users: the sign-in state's stream (the current user at once, then every change).
    SyncStatusState(Stream<std::optional<UserEntity>> users,
                    std::function<std::shared_ptr<SyncRepository>()> syncRepository, QObject* parent = nullptr);

    const AsyncValue<SyncStatusEntity>& status() const { return m_status; }
    bool loading() const { return m_status.isLoading(); }
    bool hasValue() const { return m_status.hasValue(); }
    bool syncing() const { return m_status.hasValue() && m_status.value()->isSyncing; }
    double progress() const;
    QString phase() const;
    QDateTime lastSyncAt() const;
    // The status's own error message, else the stream's failure.
    bool hasError() const { return !errorText().isEmpty(); }
    QString errorText() const;

signals:
    void statusChanged();

private:
    void follow(const std::optional<UserEntity>& user);
    void publish(AsyncValue<SyncStatusEntity> status);

    std::function<std::shared_ptr<SyncRepository>()> m_syncRepository;
    StreamSubscription m_users;
    StreamSubscription m_statuses;
    // The account user followed now (none for the guest or nobody); unset before the first user.
    std::optional<std::optional<QString>> m_followed;
    AsyncValue<SyncStatusEntity> m_status;
};

} // namespace qn
