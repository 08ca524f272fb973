/*
 * Works out which workspace a new entry is saved to, and whether an existing entry can leave the
 * one it is in. Workspaces and session data are read afresh on each call; the object itself keeps
 * the pinned target with its team flag, the source id and the member model. resolveIfNeeded() pins
 * the default target until something is chosen, and choose() replaces it. For an existing entry,
 * setSource() must come before followSourceMembers(), because the source id decides which member
 * list is loaded for sourceRole(). The setters emit nothing: changed() follows the member model.
 */
#include "state/editor/link_editor_target.h"

#include "core/utils/clock.h"
#include "state/common/session_scope.h"
#include "state/team/team_members_model.h"
#include "state/workspace/workspace_rules.h"

#include <QVariantMap>

namespace qn {

LinkEditorTarget::LinkEditorTarget(Deps deps, QObject* parent) : QObject(parent), m_deps(std::move(deps)) {}

QString LinkEditorTarget::selectedWorkspaceId() const {
    return m_selected ? *m_selected : m_deps.resolveCaptureWorkspaceId();
}

QVariantList LinkEditorTarget::workspaceOptions() const {
    QVariantList options;
    const std::optional<QList<WorkspaceEntity>> teams = m_deps.teamWorkspaces();
    // Without a team list there are no options at all, not even the personal workspace.
    if (!teams) {
        return options;
    }
    for (const WorkspaceEntity& w : workspaceDestinationOptions(m_deps.personalWorkspace(), *teams,
                                                                m_deps.session->userId(), m_deps.clock->now().toUTC())) {
        options.append(QVariantMap{{QStringLiteral("id"), w.id},
                                   {QStringLiteral("name"), w.name.value_or(QString())},
                                   {QStringLiteral("kind"), w.kind}});
    }
    return options;
}

bool LinkEditorTarget::isGuest() const { return m_deps.session->isGuest(); }

bool LinkEditorTarget::workspacesLoading() const {
    // A failed load is over: the field shows nothing rather than a progress strip for ever.
    return !m_deps.teamWorkspaces().has_value() && !m_deps.session->teamWorkspacesFailed();
}

bool LinkEditorTarget::resolveIfNeeded() {
    // The target waits for the team list (the default save workspace must be one of them), or for
    // its failure: then the capture workspace resolves without it, and the team flag still
    // follows the id the editor sets.
    if (m_selected || (!m_deps.teamWorkspaces() && !m_deps.session->teamWorkspacesFailed())) {
        return false;
    }
    const QString resolved = m_deps.resolveCaptureWorkspaceId();
    // An empty id is not pinned: m_selected stays unset, so a later call tries again.
    if (resolved.isEmpty()) {
        return false;
    }
    m_selected = resolved;
    // The personal workspace is recognised by the user id: for user u1, the target u1 gives false
    // and t7 gives true.
    m_isTeamTarget = resolved != m_deps.session->userId();
    return true;
}

// The id is taken even when it is not among the options, and the result is then false.
// m_isTeamTarget is left alone; setTeamTarget() changes it.
bool LinkEditorTarget::choose(const QString& workspaceId) {
    bool team = false;
    for (const QVariant& option : workspaceOptions()) {
        const QVariantMap w = option.toMap();
        if (w.value(QStringLiteral("id")).toString() == workspaceId) {
            team = w.value(QStringLiteral("kind")).toString() == QLatin1String("team");
        }
    }
    m_selected = workspaceId;
    return team;
}

void LinkEditorTarget::setSource(const std::optional<QString>& workspaceId) { m_source = workspaceId; }

bool LinkEditorTarget::sourceIsTeam() const {
    const std::optional<WorkspaceEntity> personal = m_deps.personalWorkspace();
    return linkSourceIsTeamWorkspace(sourceWorkspaceId(), personal ? std::optional<QString>(personal->id) : std::nullopt,
                                     m_deps.session->userId());
}

bool LinkEditorTarget::hasMoveTarget() const {
    if (!m_source || workspacesLoading()) {
        return false;
    }
    const QString source = sourceWorkspaceId();
    for (const QVariant& option : workspaceOptions()) {
        if (option.toMap().value(QStringLiteral("id")).toString() != source) {
            return true;
        }
    }
    return false;
}

QString LinkEditorTarget::sourceRole() const {
    if (!m_members) {
        return QString();
    }
    const QString userId = m_deps.session->userId();
    for (const TeamMemberEntity& member : m_members->items()) {
        if (member.userId == userId) {
            return member.role;
        }
    }
    return QString();
}

bool LinkEditorTarget::mayMove(const QString& role, bool online) const {
    // An empty role is passed as none, so the rule can tell an unknown role from a real one.
    return online && canMoveLinkOutOfWorkspace(role.isEmpty() ? std::nullopt : std::optional<QString>(role),
                                               sourceIsTeam());
}

void LinkEditorTarget::followSourceMembers() {
    const QString source = sourceWorkspaceId();
    // A model that already follows this source is kept, so repeated calls do not load the list
    // again.
    if (!m_deps.teamMembers || !sourceIsTeam() || (m_members && m_members->property("workspaceId") == source)) {
        return;
    }
    delete m_members;
    m_members = m_deps.teamMembers(source, this);
    // The factory may give null; sourceRole() then returns an empty string and the next call here
    // tries again.
    if (m_members) {
        connect(m_members, &EntityListModelBase::stateChanged, this, &LinkEditorTarget::changed);
    }
}

} // namespace qn
