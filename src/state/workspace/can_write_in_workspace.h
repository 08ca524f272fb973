#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace qn {

class AuthStateNotifier;
class PersonalWorkspace;
class TeamMembersModel;

// Whether the signed-in user may write in one workspace, derived from the workspace's member list
// and the user's personal workspace: nobody signed in may not; in the user's own personal workspace
// the user may; while the member list has no current value (loading, reloading or failed) the user
// may; otherwise a member may unless the member's role is "viewer", and someone who is not a member
// may not.
class CanWriteInWorkspace : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canWrite READ canWrite NOTIFY canWriteChanged)

public:
    // members: the member list of the workspace; personal: the user's personal workspace.
    CanWriteInWorkspace(AuthStateNotifier* authState, TeamMembersModel* members, PersonalWorkspace* personal,
                        QObject* parent = nullptr);

    bool canWrite() const { return m_canWrite; }
    // The rule on the current values.
    bool evaluate() const;

signals:
    void canWriteChanged();

private:
    void update();

    QPointer<AuthStateNotifier> m_authState;
    QPointer<TeamMembersModel> m_members;
    QPointer<PersonalWorkspace> m_personal;
    bool m_canWrite = false;
};

} // namespace qn
