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
class InviteRepository;

// A team's invites for the team settings screen: listing them and creating new invite links. A
// guest gets an empty list and no invite, without a request. A failure is kept as the state's error
// and reaches the caller. Kept for the run.
class InviteFlowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString lastInviteDeepLink READ lastInviteDeepLink NOTIFY stateChanged)

public:
    InviteFlowController(std::shared_ptr<InviteRepository> invites, AuthStateNotifier* authState,
                         QObject* parent = nullptr);

    // The last failure (the thrown value itself), or none.
    const std::exception_ptr& error() const { return m_error; }
    const std::optional<TeamInviteEntity>& lastCreatedInvite() const { return m_lastCreatedInvite; }
    bool hasError() const { return static_cast<bool>(m_error); }
    QString errorText() const;
    QString lastInviteDeepLink() const;

    QCoro::Task<QList<TeamInviteEntity>> listInvites(QString workspaceId);
    // role: "owner" or "member". The invite allows 20 uses.
    QCoro::Task<std::optional<TeamInviteEntity>> createInvite(QString workspaceId, QString role);

signals:
    void stateChanged();

private:
    bool isGuest() const;
    void setError(std::exception_ptr error);
    // The call's result; its failure is kept as the error (which is cleared first) and rethrown.
    template <typename T>
    QCoro::Task<T> recordingFailure(QCoro::Task<T> call);

    std::shared_ptr<InviteRepository> m_invites;
    QPointer<AuthStateNotifier> m_authState;
    std::exception_ptr m_error;
    std::optional<TeamInviteEntity> m_lastCreatedInvite;
};

} // namespace qn
