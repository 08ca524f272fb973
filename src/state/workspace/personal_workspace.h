#pragma once

#include "core/domain/entities/workspace_entity.h"
#include "core/domain/repositories/stream.h"
#include "state/common/async_value.h"
#include "state/account/auth_state_notifier.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qn {

class Clock;
class WorkspaceRepository;

// The user's personal workspace as stored, followed live; the synthetic personal workspace of the
// user id stands in while none is stored, and a guest always has the synthetic one of the guest id.
// Follows the signed-in user.
class PersonalWorkspace : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString workspaceId READ workspaceId NOTIFY stateChanged)

public:
    PersonalWorkspace(AuthStateNotifier* authState, std::shared_ptr<WorkspaceRepository> workspaces,
                      std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~PersonalWorkspace() override;

    const AsyncValue<WorkspaceEntity>& state() const { return m_state; }
    std::optional<WorkspaceEntity> workspace() const { return m_state.value(); }
    bool isLoading() const { return m_state.isLoading(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    QString workspaceId() const { return m_state.hasValue() ? m_state.value()->id : QString(); }

signals:
    void stateChanged();

private:
    void follow();
    void publish(AsyncValue<WorkspaceEntity> next);

    AuthStateNotifier* m_authState;
    std::shared_ptr<WorkspaceRepository> m_workspaces;
    std::shared_ptr<Clock> m_clock;
    AsyncValue<WorkspaceEntity> m_state;
    std::optional<FollowedUser> m_followed;
    StreamSubscription m_subscription;
};

} // namespace qn
