#pragma once

// The small workspace rules that several state holders and screens share: the synthetic personal
// workspace, the preference keys, the list scope and a link's membership in it, the destinations
// offered for a new entry or a move, where a capture is saved, and who may move a link out of its
// workspace. The personal workspace is addressed by the user id wherever no stored one is at hand.

#include "core/domain/entities/workspace_entity.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qn {

struct LinkEntity;

// The personal workspace that stands in wherever none is stored (and the guest's workspace): id and
// owner = the user id, kind "personal", no name, team size 1, created and updated at nowUtc,
// version 1, no role, no member count.
WorkspaceEntity personalWorkspaceEntity(const QString& userId, const QDateTime& nowUtc);

// "active_workspace_id_" + the user id.
QString activeWorkspacePrefsKey(const QString& userId);
// "default_save_workspace_id_" + the user id.
QString defaultSaveWorkspacePrefsKey(const QString& userId);

// Which links the link list shows: those of one workspace and, in the personal scope
// (treatNullAsPersonal), also the links without a workspace (made before workspaces existed).
struct LinkListScope {
    QString workspaceId;
    bool treatNullAsPersonal = true;

    bool operator==(const LinkListScope&) const = default;
};

// A team that is active: that team only. Otherwise the personal scope of the personal workspace's
// id, else the active workspace's id, else the user id.
LinkListScope resolveLinkListWorkspaceScope(const std::optional<WorkspaceEntity>& active,
                                                     const std::optional<WorkspaceEntity>& personal,
                                                     const QString& userId);

// A link without a workspace belongs exactly to the personal scope; a link of the scope's workspace
// belongs; in the personal scope a link whose workspace id is the user id belongs too.
bool linkBelongsToWorkspace(const LinkEntity& link, const QString& workspaceId, bool treatNullAsPersonal,
                            const QString& userId);

// The personal workspace first (the given one when it is of kind "personal", else the synthetic one
// of the user id), then the teams in their order.
QList<WorkspaceEntity> workspaceDestinationOptions(const std::optional<WorkspaceEntity>& personal,
                                                   const QList<WorkspaceEntity>& teams, const QString& userId,
                                                   const QDateTime& nowUtc);

// Where a new entry is saved by default: the stored default when it names one of the current team
// workspaces, else the user id (the guest id when nobody is signed in). Each reader runs only when
// needed.
QString resolveDefaultSaveWorkspaceIdWith(const std::function<std::optional<QString>()>& readStoredDefault,
                                          const std::function<std::optional<QString>()>& readUserId,
                                          const std::function<QList<WorkspaceEntity>()>& readTeams);

// The workspace of a new capture: the active workspace when it is a team, else the default save
// rule.
QString resolveCaptureWorkspaceIdWith(const std::function<std::optional<WorkspaceEntity>()>& readActive,
                                      const std::function<std::optional<QString>()>& readStoredDefault,
                                      const std::function<QList<WorkspaceEntity>()>& readTeams,
                                      const std::function<std::optional<QString>()>& readUserId);

// False for an empty workspace id, the user id or the personal workspace's id; true otherwise.
bool linkSourceIsTeamWorkspace(const QString& linkWorkspaceId, const std::optional<QString>& personalWorkspaceId,
                               const QString& userId);

// From a team only the owner may move a link out; from anywhere else moving is allowed. Copying is
// not restricted by this rule.
bool canMoveLinkOutOfWorkspace(const std::optional<QString>& role, bool sourceIsTeam);

} // namespace qn
