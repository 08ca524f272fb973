#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace qn {

// An invite to a team. Token, link and QR text come only with the answer to creating it.
struct TeamInviteEntity {
    QString id;
    QString workspaceId;
    std::optional<QString> token;
    std::optional<QString> deepLink;
    std::optional<QString> qrPayload;
    int maxUses = 0;
    int uses = 0;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> revokedAt;
    std::optional<QDateTime> createdAt;

    TeamInviteEntity copyWith() const { return *this; }

    // Usable on a team's settings screen: not revoked and not used up.
    bool isUsable() const { return !revokedAt.has_value() && uses < maxUses; }

    bool operator==(const TeamInviteEntity& other) const { return id == other.id; }

    QString toString() const;
};

inline size_t qHash(const TeamInviteEntity& invite, size_t seed = 0) { return qHash(invite.id, seed); }

// What a user sees of a team before joining it.
struct InvitePreviewEntity {
    QString teamName;
    std::optional<QString> inviterDisplayName;
    int memberCount = 0;
    bool isFull = false;

    bool operator==(const InvitePreviewEntity& other) const = default;
};

inline size_t qHash(const InvitePreviewEntity& preview, size_t seed = 0) {
    return qHashMulti(seed, preview.teamName, preview.inviterDisplayName.value_or(QString()),
                      preview.inviterDisplayName.has_value(), preview.memberCount, preview.isFull);
}

// Outcome of accepting an invite.
struct AcceptInviteResult {
    QString workspaceId;
    QString role = QStringLiteral("member");
    bool alreadyMember = false;

    bool operator==(const AcceptInviteResult& other) const = default;
};

inline size_t qHash(const AcceptInviteResult& result, size_t seed = 0) {
    return qHashMulti(seed, result.workspaceId, result.role, result.alreadyMember);
}

} // namespace qn

template <>
struct std::hash<qn::TeamInviteEntity> {
    size_t operator()(const qn::TeamInviteEntity& invite) const noexcept { return qHash(invite.id); }
};
template <>
struct std::hash<qn::InvitePreviewEntity> {
    size_t operator()(const qn::InvitePreviewEntity& preview) const noexcept { return qHash(preview); }
};
template <>
struct std::hash<qn::AcceptInviteResult> {
    size_t operator()(const qn::AcceptInviteResult& result) const noexcept { return qHash(result); }
};
