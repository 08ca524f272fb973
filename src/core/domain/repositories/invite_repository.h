#pragma once

#include "core/domain/entities/team_invite_entity.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qn {

class InviteRepository {
public:
    virtual ~InviteRepository() = default;

    // The new invite, with token, link and QR text.
    virtual QCoro::Task<TeamInviteEntity> createInvite(QString workspaceId, QString role) = 0;
    virtual QCoro::Task<QList<TeamInviteEntity>> listInvites(QString workspaceId) = 0;
    // Needs no sign-in.
    virtual QCoro::Task<InvitePreviewEntity> previewByToken(QString token) = 0;
    virtual QCoro::Task<AcceptInviteResult> acceptByToken(QString token) = 0;
};

} // namespace qn
