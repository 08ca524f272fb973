#pragma once

#include "core/domain/entities/team_invite_entity.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

namespace qn {

class AuthStateNotifier;
class Clock;
class InviteRepository;
class TaskScope;

// A team's invites for the team settings screen: listing them and creating new invite links. A
// guest gets an empty list and no invite, without a request. A failure is kept as the state's error
// and reaches the caller.
//
// Made for one team (with its clock and the run's tasks), it also keeps the invite the screen hands
// out: listed once when the screen opens, created when a share needs one, forgotten when the role
// of new invites changes.
class InviteFlowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString lastInviteDeepLink READ lastInviteDeepLink NOTIFY stateChanged)
    Q_PROPERTY(bool inviteAsCoOwner READ inviteAsCoOwner WRITE setInviteAsCoOwner NOTIFY inviteChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY inviteChanged)
    Q_PROPERTY(bool hasActiveInvite READ hasActiveInvite NOTIFY inviteChanged)
    Q_PROPERTY(int inviteDaysLeft READ inviteDaysLeft NOTIFY inviteChanged)
    Q_PROPERTY(int inviteUses READ inviteUses NOTIFY inviteChanged)
    Q_PROPERTY(int inviteMaxUses READ inviteMaxUses NOTIFY inviteChanged)

public:
    InviteFlowController(std::shared_ptr<InviteRepository> invites, AuthStateNotifier* authState,
                         QObject* parent = nullptr);
    InviteFlowController(std::shared_ptr<InviteRepository> invites, AuthStateNotifier* authState, QString workspaceId,
                         std::shared_ptr<Clock> clock, std::shared_ptr<TaskScope> tasks, QObject* parent = nullptr);

    // The last failure (the thrown value itself), or none.
    const std::exception_ptr& error() const { return m_error; }
    const std::optional<TeamInviteEntity>& lastCreatedInvite() const { return m_lastCreatedInvite; }
    bool hasError() const { return static_cast<bool>(m_error); }
    QString errorText() const;
    QString lastInviteDeepLink() const;

    QCoro::Task<QList<TeamInviteEntity>> listInvites(QString workspaceId);
    // role: "owner" or "member". The invite allows 20 uses.
    QCoro::Task<std::optional<TeamInviteEntity>> createInvite(QString workspaceId, QString role);

    // ---- the team's invite to hand out ----
    const QString& workspaceId() const { return m_workspaceId; }
    bool inviteAsCoOwner() const { return m_inviteAsCoOwner; }
    // Forgets the active invite: the next share creates one with the new role.
    void setInviteAsCoOwner(bool coOwner);
    // The team's invites are being listed.
    bool loading() const { return m_inviteLoading; }
    bool hasActiveInvite() const { return m_activeInvite.has_value(); }
    int inviteDaysLeft() const;
    int inviteUses() const { return m_activeInvite ? m_activeInvite->uses : 0; }
    int inviteMaxUses() const { return m_activeInvite ? m_activeInvite->maxUses : 0; }
    const std::optional<TeamInviteEntity>& activeInvite() const { return m_activeInvite; }

    // Lists the team's invites once and takes the first usable one as the active invite (a failure
    // leaves none).
    Q_INVOKABLE void loadInvitesOnce();
    QCoro::Task<> refreshInvites();
    // The link of an invite that may be handed out: the active one while it has uses left and has
    // not expired, else a new one (which becomes the active invite). Fails when none can be made.
    QCoro::Task<QString> ensureInviteLink();

signals:
    void stateChanged();
    void inviteChanged();

private:
    void setActiveInvite(std::optional<TeamInviteEntity> invite);
    bool isGuest() const;
    void setError(std::exception_ptr error);
    // The call's result; its failure is kept as the error (which is cleared first) and rethrown.
    template <typename T>
    QCoro::Task<T> recordingFailure(QCoro::Task<T> call);

    std::shared_ptr<InviteRepository> m_invites;
    QPointer<AuthStateNotifier> m_authState;
    std::exception_ptr m_error;
    std::optional<TeamInviteEntity> m_lastCreatedInvite;
    QString m_workspaceId;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TaskScope> m_tasks;
    std::optional<TeamInviteEntity> m_activeInvite;
    bool m_inviteAsCoOwner = false;
    bool m_inviteLoading = false;
    bool m_invitesRequested = false;
    // Counts changes of the invite choice: a creation answered after the switch changed is dropped.
    quint64 m_inviteGeneration = 0;
};

} // namespace qn
