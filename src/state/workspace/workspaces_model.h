#pragma once

#include "core/domain/entities/workspace_entity.h"
#include "state/common/entity_list_model.h"
#include "state/account/auth_state_notifier.h"

#include <QString>

#include <memory>
#include <optional>

namespace qn {

class WorkspaceRepository;

// The user's team workspaces as stored, ordered by name, each with the cached role and member
// count, followed live; making it starts a refresh of the team list from the server. Empty for a
// guest. Follows the signed-in user.
class WorkspacesModel : public QN_ENTITY_LIST_MODEL(WorkspaceEntity) {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, RoleRole, MemberCountRole, MaxTeamSizeRole, OwnerIdRole };

    WorkspacesModel(AuthStateNotifier* authState, std::shared_ptr<WorkspaceRepository> workspaces,
                    QObject* parent = nullptr);
    ~WorkspacesModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void follow();

    AuthStateNotifier* m_authState;
    std::shared_ptr<WorkspaceRepository> m_workspaces;
    std::optional<FollowedUser> m_followed;
};

} // namespace qn
