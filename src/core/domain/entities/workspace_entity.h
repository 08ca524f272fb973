#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace qn {

// A personal workspace (id = owner's user id) or a team.
struct WorkspaceEntity {
    QString id;
    QString kind;
    std::optional<QString> name;
    QString ownerId;
    int maxTeamSize = 1;
    bool isDeleted = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    int version = 1;
    std::optional<QString> role;
    std::optional<int> memberCount;

    // The personal workspace of a user as the client builds it before the server knows it.
    static WorkspaceEntity personal(const QString& userId, const QDateTime& nowUtc);
    // A team from the server's team list. The list does not name the owner, so the owner is known
    // only when the signed-in user is it.
    static WorkspaceEntity fromTeamList(const QString& id, const QString& name, int maxTeamSize,
                                        const QString& role, std::optional<int> memberCount,
                                        const QDateTime& createdAt, const QString& signedInUserId);

    bool isTeam() const { return kind == QLatin1String("team"); }
    bool isPersonal() const { return kind == QLatin1String("personal"); }

    bool operator==(const WorkspaceEntity& other) const { return id == other.id; }

    QString toString() const;
};

inline size_t qHash(const WorkspaceEntity& workspace, size_t seed = 0) { return qHash(workspace.id, seed); }

// State of a team dissolve job on the server; "done" ends the job.
struct WorkspaceDissolveProgress {
    QString status;
    int done = 0;
    int total = 0;

    bool operator==(const WorkspaceDissolveProgress& other) const = default;
};

inline size_t qHash(const WorkspaceDissolveProgress& progress, size_t seed = 0) {
    return qHashMulti(seed, progress.status, progress.done, progress.total);
}

} // namespace qn

template <>
struct std::hash<qn::WorkspaceEntity> {
    size_t operator()(const qn::WorkspaceEntity& workspace) const noexcept { return qHash(workspace.id); }
};
template <>
struct std::hash<qn::WorkspaceDissolveProgress> {
    size_t operator()(const qn::WorkspaceDissolveProgress& progress) const noexcept { return qHash(progress); }
};
