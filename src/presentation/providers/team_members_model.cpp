#include "presentation/providers/team_members_model.h"

#include "domain/repositories/workspace_repository.h"
#include "presentation/providers/auth_state_notifier.h"
#include "presentation/providers/state_errors.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

TeamMembersModel::TeamMembersModel(QString workspaceId, AuthStateNotifier* authState,
                                   std::shared_ptr<WorkspaceRepository> workspaces, QObject* parent)
    : AsyncListModel<TeamMemberEntity>(parent),
      m_workspaceId(std::move(workspaceId)),
      m_authState(authState),
      m_workspaces(std::move(workspaces)) {
    if (!m_authState || !m_workspaces) {
        throw std::invalid_argument("TeamMembersModel: a collaborator is missing");
    }
    connect(m_authState, &AuthStateNotifier::currentUserChanged, this, &TeamMembersModel::follow);
    follow();
}

TeamMembersModel::~TeamMembersModel() = default;

void TeamMembersModel::follow() {
    const std::optional<UserEntity> user = m_authState->currentUser();
    const QString userId = isAuthenticatedUser(user) ? user->id : kGuestUserId;
    if (m_followedUserId == userId) {
        return;
    }
    m_followedUserId = userId;
    m_subscription.cancel();
    if (!isAuthenticatedUser(user)) {
        apply(AsyncValue<QList<TeamMemberEntity>>::data({}));
        return;
    }
    apply(state().reloading());
    QPointer<TeamMembersModel> self(this);
    m_subscription = m_workspaces->watchMembers(m_workspaceId)
                         .listen(
                             [self](const QList<TeamMemberEntity>& members) {
                                 if (self) {
                                     self->apply(self->state().withValue(members));
                                 }
                             },
                             [self](std::exception_ptr error) {
                                 if (self) {
                                     self->apply(self->state().withError(error, stateErrorMessage(error)));
                                 }
                             });
}

QVariant TeamMembersModel::data(const QModelIndex& index, int role) const {
    if (!isValidRow(index)) {
        return {};
    }
    const TeamMemberEntity& member = itemAt(index.row());
    switch (role) {
    case UserIdRole: return member.userId;
    case RoleRole: return member.role;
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
