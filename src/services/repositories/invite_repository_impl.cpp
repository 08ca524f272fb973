/*
 * Carries each invite call to the remote source through a free coroutine, which the public methods
 * start with copies of the shared pointers. Creating, listing and accepting first wait for the
 * signed-in user check; the preview goes straight to the remote. Failures of the remote call pass
 * through rethrowAsNetwork with a message naming the operation.
 */
#include "services/repositories/invite_repository_impl.h"

#include "backend/remote/mobile_invite_remote_source.h"
#include "services/repositories/repository_errors.h"

#include <stdexcept>

namespace qn {

namespace {

using Remote = std::shared_ptr<MobileInviteRemoteSource>;
using InviteRepositoryImplAuth = std::shared_ptr<AuthRepository>;

// Takes its arguments by value: they live in the coroutine frame, so a suspended call stays valid
// even if the repository is destroyed meanwhile.
QCoro::Task<TeamInviteEntity> createImpl(Remote remote, InviteRepositoryImplAuth auth, QString workspaceId, QString role) {
    // Awaited outside the try, so a failed sign-in check reaches the caller as it was thrown, not
    // as a failed invite call.
    co_await requireSignedInUser(auth);
    try {
        // The co_await has to stay inside the try: returning the remote's task unawaited would let
        // its failure bypass the catch.
        co_return co_await remote->createInvite(workspaceId, role);
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to create invite"));
    }
}

QCoro::Task<QList<TeamInviteEntity>> listImpl(Remote remote, InviteRepositoryImplAuth auth, QString workspaceId) {
    co_await requireSignedInUser(auth);
    try {
        const std::vector<TeamInviteEntity> invites = co_await remote->listInvites(workspaceId);
        // The remote answers with a std::vector; its elements are copied in order, and an empty
        // answer gives an empty list.
        co_return QList<TeamInviteEntity>(invites.begin(), invites.end());
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to list invites"));
    }
}

QCoro::Task<InvitePreviewEntity> previewImpl(Remote remote, QString token) {
    try {
        co_return co_await remote->previewByToken(token);
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to preview invite"));
    }
}

QCoro::Task<AcceptInviteResult> acceptImpl(Remote remote, InviteRepositoryImplAuth auth, QString token) {
    co_await requireSignedInUser(auth);
    try {
        co_return co_await remote->acceptByToken(token);
    } catch (...) {
        rethrowAsNetwork(std::current_exception(), QStringLiteral("Failed to accept invite"));
    }
}

} // namespace

InviteRepositoryImpl::InviteRepositoryImpl(std::shared_ptr<MobileInviteRemoteSource> remote,
                                           std::shared_ptr<AuthRepository> auth)
    : m_remote(std::move(remote)), m_auth(std::move(auth)) {
    // Tests the member, since the parameter has been moved from and is null by now.
    if (!m_remote) {
        throw std::invalid_argument("InviteRepositoryImpl: the invite remote source is required");
    }
}

QCoro::Task<TeamInviteEntity> InviteRepositoryImpl::createInvite(QString workspaceId, QString role) {
    return createImpl(m_remote, m_auth, std::move(workspaceId), std::move(role));
}

QCoro::Task<QList<TeamInviteEntity>> InviteRepositoryImpl::listInvites(QString workspaceId) {
    return listImpl(m_remote, m_auth, std::move(workspaceId));
}

QCoro::Task<InvitePreviewEntity> InviteRepositoryImpl::previewByToken(QString token) {
    return previewImpl(m_remote, std::move(token));
}

QCoro::Task<AcceptInviteResult> InviteRepositoryImpl::acceptByToken(QString token) {
    return acceptImpl(m_remote, m_auth, std::move(token));
}

} // namespace qn
