/*
 * Presents the team workspaces as list rows, read by role in data() and by role name from QML.
 * follow() ties the list to the current user: it runs once at construction and again on each
 * currentUserChanged, and hands the base list a new stream or none.
 */
#include "state/workspace/workspaces_model.h"

#include "core/domain/repositories/workspace_repository.h"
#include "state/account/auth_state_notifier.h"

#include <stdexcept>

namespace qn {

WorkspacesModel::WorkspacesModel(AuthStateNotifier* authState, std::shared_ptr<WorkspaceRepository> workspaces,
                                 QObject* parent)
    : EntityListModel<WorkspaceEntity>(parent), m_authState(authState), m_workspaces(std::move(workspaces)) {
    if (!m_authState || !m_workspaces) {
        throw std::invalid_argument("WorkspacesModel: a collaborator is missing");
    }
    connect(m_authState, &AuthStateNotifier::currentUserChanged, this, &WorkspacesModel::follow);
    // The signal reports only later changes, so the user present at construction has to be taken
    // up here.
    follow();
}

WorkspacesModel::~WorkspacesModel() = default;

void WorkspacesModel::follow() {
    if (followCurrentUser(m_followed, *m_authState)) {
        // Without an authenticated user nullopt takes the place of a stream, and watchTeams() is
        // not called.
        followStream(m_followed->authenticated ? std::optional(m_workspaces->watchTeams()) : std::nullopt);
    }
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
    // An unknown count stays an invalid QVariant, distinct from a real 0, whereas a missing name
    // or role becomes an empty text.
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
