/*
 * Writes each faked call as a text line into a string list that may be shared. When a test gives
 * both fakes the same list, the lines show the order of calls across the two repositories, which
 * separate counters could not. Results are canned, and a preset exception is thrown only after the
 * call has been written down.
 */
#pragma once

#include "core/domain/repositories/invite_repository.h"
#include "core/domain/repositories/workspace_repository.h"

#include <QStringList>

#include <stdexcept>

namespace qn::test {

// Records the calls the team use cases make, in order, into a shared journal.
class FakeWorkspaceRepository : public WorkspaceRepository {
public:
    explicit FakeWorkspaceRepository(std::shared_ptr<QStringList> journal = std::make_shared<QStringList>())
        : journal(std::move(journal)) {}

    std::shared_ptr<QStringList> journal;
    std::exception_ptr refreshError;

    QCoro::Task<> refreshFromRemote(bool bypassCache) override {
        // Written before the error check, so a failed refresh still appears in the journal.
        journal->append(bypassCache ? QStringLiteral("refreshFromRemote(bypassCache=true)")
                                    : QStringLiteral("refreshFromRemote(bypassCache=false)"));
        if (refreshError) {
            std::rethrow_exception(refreshError);
        }
        co_return;
    }
    QCoro::Task<WorkspaceEntity> createTeam(QString name) override {
        journal->append(QStringLiteral("createTeam(") + name + QStringLiteral(")"));
        WorkspaceEntity team;
        // The id is fixed and the team is not stored, so every call answers team-1 and only the
        // name follows the argument.
        team.id = QStringLiteral("team-1");
        team.kind = QStringLiteral("team");
        team.name = name;
        co_return team;
    }
    QCoro::Task<> removeMember(QString workspaceId, QString userId) override {
        // The arguments are joined without a space, as in removeMember(team-1,u2), and
        // expectations must match that text exactly.
        journal->append(QStringLiteral("removeMember(") + workspaceId + QStringLiteral(",") + userId +
                        QStringLiteral(")"));
        co_return;
    }

    Stream<QList<WorkspaceEntity>> watchTeams() override { throw unused(); }
    Stream<std::optional<WorkspaceEntity>> watchWorkspace(QString) override { throw unused(); }
    Stream<std::optional<WorkspaceEntity>> watchPersonalWorkspace(QString) override { throw unused(); }
    QCoro::Task<std::optional<WorkspaceEntity>> getWorkspace(QString) override { throw unused(); }
    QCoro::Task<std::optional<WorkspaceEntity>> getPersonalWorkspace(QString) override { throw unused(); }
    Stream<QList<TeamMemberEntity>> watchMembers(QString) override { throw unused(); }
    QCoro::Task<> deleteTeam(QString) override { throw unused(); }
    QCoro::Task<WorkspaceDissolveProgress> dissolveTeam(QString) override { throw unused(); }

private:
    static std::logic_error unused() { return std::logic_error("FakeWorkspaceRepository: operation not faked"); }
};

// Journals invite acceptance in the same format. The journal has no default here, so the test must
// supply one, normally the list the workspace fake writes to.
class FakeInviteRepository : public InviteRepository {
public:
    explicit FakeInviteRepository(std::shared_ptr<QStringList> journal) : journal(std::move(journal)) {}

    std::shared_ptr<QStringList> journal;
    // The answer for every token until a test replaces it; the token itself only reaches the
    // journal.
    AcceptInviteResult acceptResult{QStringLiteral("team-9"), QStringLiteral("member"), false};
    std::exception_ptr acceptError;

    QCoro::Task<AcceptInviteResult> acceptByToken(QString token) override {
        journal->append(QStringLiteral("acceptByToken(") + token + QStringLiteral(")"));
        // The journal line is already written at this point, so a rejected token still leaves its
        // trace.
        if (acceptError) {
            std::rethrow_exception(acceptError);
        }
        // A copy: QCoro's return_value moves from any non-const lvalue given to co_return.
        co_return AcceptInviteResult(acceptResult);
    }

    QCoro::Task<TeamInviteEntity> createInvite(QString, QString) override { throw unused(); }
    QCoro::Task<QList<TeamInviteEntity>> listInvites(QString) override { throw unused(); }
    QCoro::Task<InvitePreviewEntity> previewByToken(QString) override { throw unused(); }

private:
    static std::logic_error unused() { return std::logic_error("FakeInviteRepository: operation not faked"); }
};

} // namespace qn::test
