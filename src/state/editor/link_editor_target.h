#pragma once

// Where the link editor's entry goes and where it comes from. Add mode: the target workspace (the
// one the user chose, else the capture workspace resolved once the teams are known) and the choices.
// Edit mode: the entry's workspace, whether that is a team, the user's role there, and whether
// another workspace is there to move the entry to.

#include "core/domain/entities/workspace_entity.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class SessionScope;
class TeamMembersModel;

class LinkEditorTarget : public QObject {
    Q_OBJECT

public:
    struct Deps {
        SessionScope* session = nullptr;
        std::shared_ptr<Clock> clock;
        // Where a new entry goes by default (active team, else the default save team, else the user id).
        std::function<QString()> resolveCaptureWorkspaceId;
        // The personal workspace and the teams as loaded (none / empty while they load).
        std::function<std::optional<WorkspaceEntity>()> personalWorkspace;
        std::function<std::optional<QList<WorkspaceEntity>>()> teamWorkspaces;
        // The member list of a team (owned by `parent`); optional: without it no role is known.
        std::function<TeamMembersModel*(QString workspaceId, QObject* parent)> teamMembers;
    };

    LinkEditorTarget(Deps deps, QObject* parent);

    // ---- add mode ----
    // The target shown: the chosen (or resolved) one, else the capture workspace as it resolves now.
    QString selectedWorkspaceId() const;
    // The chosen or resolved target, none before either.
    const std::optional<QString>& chosenWorkspaceId() const { return m_selected; }
    bool isTeamTarget() const { return m_isTeamTarget; }
    void setTeamTarget(bool team) { m_isTeamTarget = team; }
    // [{id, name, kind}]
    QVariantList workspaceOptions() const;
    bool isGuest() const;
    bool workspacesLoading() const;
    // Resolves the target once the teams are known (or failed to load): true when it did now.
    bool resolveIfNeeded();
    // The user chose a workspace: true when it is a team.
    bool choose(const QString& workspaceId);

    // ---- edit mode ----
    // The entry's workspace (its user id without one); "" before the entry is there.
    void setSource(const std::optional<QString>& workspaceId);
    QString sourceWorkspaceId() const { return m_source.value_or(QString()); }
    bool sourceIsTeam() const;
    bool hasMoveTarget() const;
    // The user's role in the entry's team ("" while the members load or when not listed).
    QString sourceRole() const;
    bool mayMove(const QString& role, bool online) const;
    // Follows the member list of the entry's team, when it is one.
    void followSourceMembers();

signals:
    void changed();

private:
    Deps m_deps;
    std::optional<QString> m_selected;
    bool m_isTeamTarget = false;
    std::optional<QString> m_source;
    TeamMembersModel* m_members = nullptr;
};

} // namespace qn
