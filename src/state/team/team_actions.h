#pragma once

// The team actions: creating a team (which then becomes the active workspace), switching the
// active workspace, removing a member, leaving or deleting a team, and starting its dissolve. Made for the screen that asks
// (`AppState.teamActions(screen)`).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcoroqmltask.h>
#include <qcoro/qcorotask.h>

#include <memory>

namespace qn {

class ActiveWorkspace;
class AuthStateNotifier;
class TaskScope;
class WorkspaceDissolveController;
class WorkspaceRepository;

struct TeamActionsDeps {
    QPointer<AuthStateNotifier> auth;
    QPointer<ActiveWorkspace> activeWorkspace;
    std::shared_ptr<WorkspaceRepository> workspaces;
    std::shared_ptr<TaskScope> tasks;
};

class TeamActions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit TeamActions(TeamActionsDeps deps, QObject* parent = nullptr);

    // A team creation is under way.
    bool busy() const { return m_busy; }

    // Creates the team (the name is trimmed; a blank one fails) and makes it the active workspace;
    // answers {id, name} of the team. A second call while one runs fails at once.
    QCoro::Task<QVariantMap> createTeam(QString name);
    Q_INVOKABLE QCoro::QmlTask createTeamAsync(const QString& name);
    QCoro::Task<> switchWorkspace(QString workspaceId);
    Q_INVOKABLE QCoro::QmlTask switchWorkspaceAsync(const QString& workspaceId);
    QCoro::Task<> removeMember(QString workspaceId, QString userId);
    // The owner deletes the team; a member leaves it (nothing happens without a signed-in user).
    QCoro::Task<> deleteOrLeave(QString workspaceId, bool owner);
    // Runs the team's dissolve in its run-wide controller without waiting for it.
    void startDissolve(WorkspaceDissolveController* controller);

signals:
    void busyChanged();

private:
    TeamActionsDeps m_deps;
    bool m_busy = false;
};

} // namespace qn
