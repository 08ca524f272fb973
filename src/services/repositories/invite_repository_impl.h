#pragma once

#include "core/domain/repositories/invite_repository.h"

#include <memory>

namespace qn {

class AuthRepository;
class MobileInviteRemoteSource;

// Team invites, straight to the server. Everything but the preview needs a signed-in user.
class InviteRepositoryImpl final : public InviteRepository {
public:
    InviteRepositoryImpl(std::shared_ptr<MobileInviteRemoteSource> remote, std::shared_ptr<AuthRepository> auth);

    QCoro::Task<TeamInviteEntity> createInvite(QString workspaceId, QString role) override;
    QCoro::Task<QList<TeamInviteEntity>> listInvites(QString workspaceId) override;
    QCoro::Task<InvitePreviewEntity> previewByToken(QString token) override;
    QCoro::Task<AcceptInviteResult> acceptByToken(QString token) override;

private:
    std::shared_ptr<MobileInviteRemoteSource> m_remote;
    std::shared_ptr<AuthRepository> m_auth;
};

} // namespace qn
