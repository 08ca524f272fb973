#pragma once

#include "core/domain/entities/team_member_entity.h"
#include "state/common/entity_list_model.h"
#include "state/account/auth_state_notifier.h"

#include <QString>

#include <memory>
#include <optional>

namespace qn {

class WorkspaceRepository;

// The members of one workspace as stored, followed live; making it starts a refresh of the members
// from the server. Empty for a guest. Follows the signed-in user.
class TeamMembersModel : public QN_ENTITY_LIST_MODEL(TeamMemberEntity) {
    Q_OBJECT
    Q_PROPERTY(QString workspaceId READ workspaceId CONSTANT)

public:
    enum Role { UserIdRole = Qt::UserRole + 1, RoleRole, DisplayNameRole, SecondaryLabelRole, JoinedAtRole };

    TeamMembersModel(QString workspaceId, AuthStateNotifier* authState, std::shared_ptr<WorkspaceRepository> workspaces,
                     QObject* parent = nullptr);
    ~TeamMembersModel() override;

    const QString& workspaceId() const { return m_workspaceId; }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void follow();

    QString m_workspaceId;
    AuthStateNotifier* m_authState;
    std::shared_ptr<WorkspaceRepository> m_workspaces;
    std::optional<FollowedUser> m_followed;
};

} // namespace qn
