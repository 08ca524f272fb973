/*
 * Keeps a list model in step with the signed-in user's view of one workspace's members. The
 * user-changed signal leads to follow, which swaps the stream feeding the base model's rows; data
 * and roleNames then expose these rows to views.
 */
#include "state/team/team_members_model.h"

#include "core/domain/repositories/workspace_repository.h"
#include "state/account/auth_state_notifier.h"

#include <stdexcept>

namespace qn {

TeamMembersModel::TeamMembersModel(QString workspaceId, AuthStateNotifier* authState,
                                   std::shared_ptr<WorkspaceRepository> workspaces, QObject* parent)
    : EntityListModel<TeamMemberEntity>(parent),
      m_workspaceId(std::move(workspaceId)),
      m_authState(authState),
      m_workspaces(std::move(workspaces)) {
    // Must come before the connect and the first follow, since both dereference these pointers
    // unchecked.
    if (!m_authState || !m_workspaces) {
        throw std::invalid_argument("TeamMembersModel: a collaborator is missing");
    }
    connect(m_authState, &AuthStateNotifier::currentUserChanged, this, &TeamMembersModel::follow);
    // The signal reports later changes only, so the user present at construction is picked up by
    // hand.
    follow();
}

TeamMembersModel::~TeamMembersModel() = default;

void TeamMembersModel::follow() {
    if (followCurrentUser(m_followed, *m_authState)) {
        // Without an authenticated user no stream is passed on, and the repository is not asked
        // for members.
        followStream(m_followed->authenticated ? std::optional(m_workspaces->watchMembers(m_workspaceId)) : std::nullopt);
    }
}

QVariant TeamMembersModel::data(const QModelIndex& index, int role) const {
    if (!isValidRow(index)) {
        return {};
    }
    const TeamMemberEntity& member = itemAt(index.row());
    switch (role) {
    case UserIdRole: return member.userId;
    case RoleRole: return member.role;
    // Plain Qt views that ask for the display role get the same text as QML's displayName.
    case Qt::DisplayRole:
    case DisplayNameRole: return member.displayName.value_or(QString());
    case SecondaryLabelRole: return member.secondaryLabel.value_or(QString());
    case JoinedAtRole: return member.joinedAt;
    default: return {};
    }
}

QHash<int, QByteArray> TeamMembersModel::roleNames() const {
    return {{UserIdRole, "userId"},
            {RoleRole, "role"},
            {DisplayNameRole, "displayName"},
            {SecondaryLabelRole, "secondaryLabel"},
            {JoinedAtRole, "joinedAt"}};
}

} // namespace qn
