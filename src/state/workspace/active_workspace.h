#pragma once

#include "core/domain/entities/workspace_entity.h"
#include "core/domain/repositories/stream.h"
#include "state/common/async_value.h"
#include "state/account/auth_state_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class PreferencesStore;
class TaskScope;
class WorkspaceRepository;

struct ActiveWorkspaceDeps {
    AuthStateNotifier* authState = nullptr;
    // "active_workspace_id_" + user id.
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<WorkspaceRepository> workspaces;
    // A sync at once, without the debounce (after a switch); may be empty.
    std::function<QCoro::Task<>()> triggerBackgroundSync;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
};

// The workspace the user works in, remembered per user. A guest always works in the synthetic
// personal workspace of the guest id; a signed-in user starts in the stored workspace (or the
// personal one), and the workspace on screen is watched: a team that is deleted, dissolved or left
// while it is active gives way to the personal workspace (the stored one, else the synthetic one of
// the user id) without any action of the user. Rebuilt at every change of the signed-in user. Kept
// for the run.
class ActiveWorkspace : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString workspaceId READ workspaceId NOTIFY stateChanged)
    Q_PROPERTY(QString workspaceName READ workspaceName NOTIFY stateChanged)
    Q_PROPERTY(bool isTeam READ isTeam NOTIFY stateChanged)
    Q_PROPERTY(QString role READ role NOTIFY stateChanged)

public:
    // Throws std::invalid_argument when a collaborator is missing.
    explicit ActiveWorkspace(ActiveWorkspaceDeps deps, QObject* parent = nullptr);
    ~ActiveWorkspace() override;

    const AsyncValue<WorkspaceEntity>& state() const { return m_state; }
    std::optional<WorkspaceEntity> workspace() const { return m_state.value(); }
    bool isLoading() const { return m_state.isLoading(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    QString workspaceId() const;
    QString workspaceName() const;
    bool isTeam() const;
    QString role() const;

    // Makes the workspace active and remembers it; none for a guest (nothing changes). An id that
    // is neither a live workspace nor the user's personal one fails with ValidationException
    // "Workspace not found"; every failure becomes the value's error and reaches the caller.
    QCoro::Task<std::optional<WorkspaceEntity>> switchWorkspace(QString workspaceId);

    // Resolving an id: the live workspace of that id; for the user id the stored personal workspace;
    // otherwise, when strict, ValidationException "Workspace not found"; else the synthetic personal
    // workspace of the user id.
    static QCoro::Task<WorkspaceEntity> resolveWorkspace(std::shared_ptr<WorkspaceRepository> workspaces, QString id,
                                                         QString userId, bool strict, QDateTime nowUtc);

signals:
    void stateChanged();

private:
    void rebuild();
    static QCoro::Task<> build(QPointer<ActiveWorkspace> self, quint64 generation, QString userId);
    static QCoro::Task<> handleWatchEvent(QPointer<ActiveWorkspace> self, quint64 watchGeneration,
                                          std::optional<WorkspaceEntity> event, QString watchedId, QString userId);
    void attachWatch(const QString& workspaceId, const QString& userId);
    QString storedActiveId(const QString& userId) const;
    void storeActiveIdQuietly(const QString& userId, const QString& workspaceId);
    void publish(AsyncValue<WorkspaceEntity> next);

    ActiveWorkspaceDeps m_deps;
    AsyncValue<WorkspaceEntity> m_state;
    // The user the value was built for, and the build it came from.
    std::optional<FollowedUser> m_followed;
    quint64 m_generation = 0;
    quint64 m_watchGeneration = 0;
    StreamSubscription m_watch;
};

} // namespace qn
