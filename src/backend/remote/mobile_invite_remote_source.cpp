/*
 * Translates the client's invite answers into domain entities. Listing and creating fill the same
 * entity type from different answers, so each leaves some fields at their defaults: a listed
 * invite gets no token, deep link or QR payload, and a created one no revokedAt.
 */
#include "backend/remote/mobile_invite_remote_source.h"

namespace qn {

// The clock passes through requireClock before it is stored, as createInvite uses it without a
// check of its own.
MobileInviteRemoteSourceImpl::MobileInviteRemoteSourceImpl(std::shared_ptr<MobileApiClient> client,
                                                           std::shared_ptr<Clock> clock)
    : m_client(std::move(client)), m_clock(requireClock(clock, "MobileInviteRemoteSource")) {}

QCoro::Task<std::vector<TeamInviteEntity>> MobileInviteRemoteSourceImpl::listInvites(QString workspaceId) {
    const std::vector<MobileInviteListItem> items = co_await m_client->listTeamInvites(workspaceId);
    std::vector<TeamInviteEntity> invites;
    invites.reserve(items.size());
    for (const MobileInviteListItem& item : items) {
        TeamInviteEntity invite;
        invite.id = item.id;
        // Comes from the argument, so each entity carries the workspace that was asked for.
        invite.workspaceId = workspaceId;
        invite.maxUses = static_cast<int>(item.maxUses);
        invite.uses = static_cast<int>(item.uses);
        invite.expiresAt = item.expiresAt;
        invite.revokedAt = item.revokedAt;
        invite.createdAt = item.createdAt;
        invites.push_back(std::move(invite));
    }
    co_return invites;
}

QCoro::Task<TeamInviteEntity> MobileInviteRemoteSourceImpl::createInvite(QString workspaceId, QString role) {
    const MobileCreateInviteResponse answer = co_await m_client->createTeamInvite(workspaceId, role);
    TeamInviteEntity invite;
    invite.id = answer.inviteId;
    invite.workspaceId = workspaceId;
    invite.token = answer.token;
    invite.deepLink = answer.deepLink;
    invite.qrPayload = answer.qrPayload;
    // Set locally, as the create request carries only the workspace and role. A new invite shows 0
    // of 20 uses, while listInvites reports the server's own counts.
    invite.maxUses = kCreatedInviteMaxUses;
    invite.uses = 0;
    invite.expiresAt = answer.expiresAt;
    // This device's time in UTC, so it can differ from the createdAt that listInvites later
    // returns.
    invite.createdAt = m_clock->now().toUTC();
    co_return invite;
}

QCoro::Task<InvitePreviewEntity> MobileInviteRemoteSourceImpl::previewByToken(QString token) {
    const MobileInvitePreview preview = co_await m_client->previewInvite(token);
    // Filled by position: the order here must follow the entity's own.
    co_return InvitePreviewEntity{preview.teamName, preview.inviterDisplayName, static_cast<int>(preview.memberCount),
                                  preview.isFull};
}

QCoro::Task<AcceptInviteResult> MobileInviteRemoteSourceImpl::acceptByToken(QString token) {
    const MobileAcceptInviteResponse answer = co_await m_client->acceptInvite(token);
    co_return AcceptInviteResult{answer.workspaceId, answer.role, answer.alreadyMember};
}

} // namespace qn
