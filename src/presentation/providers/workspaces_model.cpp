#include "presentation/providers/workspaces_model.h"

#include "domain/repositories/workspace_repository.h"
#include "presentation/providers/auth_state_notifier.h"
#include "presentation/providers/state_errors.h"

#include <QPointer>

#include <stdexcept>

namespace qn {

WorkspacesModel::WorkspacesModel(AuthStateNotifier* authState, std::shared_ptr<WorkspaceRepository> workspaces,
                                 QObject* parent)
    : AsyncListModel<WorkspaceEntity>(parent), m_authState(authState), m_workspaces(std::move(workspaces)) {
    if (!m_authState || !m_workspaces) {
        throw std::invalid_argument("WorkspacesModel: a collaborator is missing");
    }
    connect(m_authState, &AuthStateNotifier::currentUserChanged, this, &WorkspacesModel::follow);
    follow();
}

WorkspacesModel::~WorkspacesModel() = default;

void WorkspacesModel::follow() {
    const std::optional<UserEntity> user = m_authState->currentUser();
    const QString userId = isAuthenticatedUser(user) ? user->id : kGuestUserId;
    if (m_followedUserId == userId) {
        return;
    }
    m_followedUserId = userId;
    m_subscription.cancel();
    if (!isAuthenticatedUser(user)) {
        apply(AsyncValue<QList<WorkspaceEntity>>::data({}));
        return;
    }
    apply(state().reloading());
    QPointer<WorkspacesModel> self(this);
    m_subscription = m_workspaces->watchTeams().listen(
        [self](const QList<WorkspaceEntity>& teams) {
            if (self) {
                self->apply(self->state().withValue(teams));
            }
        },
        [self](std::exception_ptr error) {
            if (self) {
                self->apply(self->state().withError(error, stateErrorMessage(error)));
            }
        });
}

QVariant WorkspacesModel::data(const QModelIndex& index, int role) const {
    if (!isValidRow(index)) {
        return {};
    }
    const WorkspaceEntity& team = itemAt(index.row());
    switch (role) {
    case IdRole: return team.id;
    case Qt::DisplayRole:
    case NameRole: return team.name.value_or(QString());
    case RoleRole: return team.role.value_or(QString());
    case MemberCountRole: return team.memberCount ? QVariant(*team.memberCount) : QVariant();
    case MaxTeamSizeRole: return team.maxTeamSize;
    case OwnerIdRole: return team.ownerId;
    default: return {};
    }
}

QHash<int, QByteArray> WorkspacesModel::roleNames() const {
    return {{IdRole, "workspaceId"},       {NameRole, "name"},           {RoleRole, "role"},
            {MemberCountRole, "memberCount"}, {MaxTeamSizeRole, "maxTeamSize"}, {OwnerIdRole, "ownerId"}};
}

} // namespace qn
