/*
 * Offers team invites behind an interface whose implementation combines the API client with a
 * clock. Listing and creating work on a workspace, while previewing and accepting need only the
 * invite's token.
 */
#pragma once

#include "backend/network/mobile_api_client.h"
#include "core/utils/clock.h"
#include "core/domain/entities/team_invite_entity.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace qn {

// Team invites. Failures are not wrapped.
class MobileInviteRemoteSource {
public:
    virtual ~MobileInviteRemoteSource() = default;
    virtual QCoro::Task<std::vector<TeamInviteEntity>> listInvites(QString workspaceId) = 0;
    // The returned entity carries the token, deep link and QR payload, which listInvites leaves
    // unset.
    virtual QCoro::Task<TeamInviteEntity> createInvite(QString workspaceId, QString role) = 0;
    virtual QCoro::Task<InvitePreviewEntity> previewByToken(QString token) = 0;
    // The caller names no workspace; the result tells which one the token led to, and whether the
    // user was already a member.
    virtual QCoro::Task<AcceptInviteResult> acceptByToken(QString token) = 0;
};

class MobileInviteRemoteSourceImpl : public MobileInviteRemoteSource {
public:
    // A new invite admits this many people, whatever the server allows.
    static constexpr int kCreatedInviteMaxUses = 20;

    explicit MobileInviteRemoteSourceImpl(std::shared_ptr<MobileApiClient> client,
                                          std::shared_ptr<Clock> clock);

    QCoro::Task<std::vector<TeamInviteEntity>> listInvites(QString workspaceId) override;
    QCoro::Task<TeamInviteEntity> createInvite(QString workspaceId, QString role) override;
    QCoro::Task<InvitePreviewEntity> previewByToken(QString token) override;
    QCoro::Task<AcceptInviteResult> acceptByToken(QString token) override;

private:
    std::shared_ptr<MobileApiClient> m_client;
    // Needed only by createInvite, for the new invite's createdAt.
    std::shared_ptr<Clock> m_clock;
};

} // namespace qn
