#include "core/domain/usecases/accept_invite.h"
#include "core/domain/usecases/capture_privacy.h"
#include "core/domain/usecases/create_team.h"
#include "core/domain/usecases/leave_team.h"

#include "core/errors/app_exception.h"
#include "core/domain/fakes/fake_workspace_repository.h"
#include "support/await.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

class TeamUseCasesTest : public ::testing::Test {
protected:
    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    std::shared_ptr<test::FakeWorkspaceRepository> workspaces = std::make_shared<test::FakeWorkspaceRepository>(journal);
    std::shared_ptr<test::FakeInviteRepository> invites = std::make_shared<test::FakeInviteRepository>(journal);
};

TEST_F(TeamUseCasesTest, AcceptInviteRefreshesTeamsPastTheCache) {
    AcceptInvite useCase(invites, workspaces);
    const AcceptInviteResult result = test::awaitTask(useCase.call(QStringLiteral("tok")));
    EXPECT_EQ(result, invites->acceptResult);
    EXPECT_EQ(*journal, QStringList({QStringLiteral("acceptByToken(tok)"),
                                     QStringLiteral("refreshFromRemote(bypassCache=true)")}));
}

TEST_F(TeamUseCasesTest, FailedAcceptDoesNotRefresh) {
    invites->acceptError = std::make_exception_ptr(NetworkException(QStringLiteral("Failed to accept invite")));
    AcceptInvite useCase(invites, workspaces);
    EXPECT_THROW(test::awaitTask(useCase.call(QStringLiteral("tok"))), NetworkException);
    EXPECT_EQ(*journal, QStringList{QStringLiteral("acceptByToken(tok)")});
}

TEST_F(TeamUseCasesTest, CreateTeamTrimsTheName) {
    CreateTeam useCase(workspaces);
    const WorkspaceEntity team = test::awaitTask(useCase.call(QStringLiteral("  Crew ")));
    EXPECT_EQ(team.name, QStringLiteral("Crew"));
    EXPECT_EQ(*journal, QStringList{QStringLiteral("createTeam(Crew)")});
}

TEST_F(TeamUseCasesTest, CreateTeamRejectsABlankName) {
    CreateTeam useCase(workspaces);
    try {
        test::awaitTask(useCase.call(QStringLiteral(" \t ")));
        FAIL() << "accepted a blank name";
    } catch (const ValidationException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Team name must not be empty"));
    }
    EXPECT_TRUE(journal->isEmpty());
}

TEST_F(TeamUseCasesTest, LeaveTeamPassesIdsUntrimmed) {
    LeaveTeam useCase(workspaces);
    test::awaitTask(useCase.call(QStringLiteral(" t1"), QStringLiteral("u1 ")));
    EXPECT_EQ(*journal, QStringList{QStringLiteral("removeMember( t1,u1 )")});
}

class LeaveTeamBlankIds : public TeamUseCasesTest,
                          public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(LeaveTeamBlankIds, AreRejected) {
    LeaveTeam useCase(workspaces);
    try {
        test::awaitTask(
            useCase.call(QString::fromLatin1(GetParam().first), QString::fromLatin1(GetParam().second)));
        FAIL() << "accepted blank ids";
    } catch (const ValidationException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Team and user id are required"));
    }
    EXPECT_TRUE(journal->isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaveTeamBlankIds,
                         ::testing::Values(std::pair{"", "u1"}, std::pair{"t1", "  "}, std::pair{" ", ""}));

struct PrivacyCase {
    const char* sourceType;
    bool expected;
};

class CapturePrivacyTest : public ::testing::TestWithParam<PrivacyCase> {};

TEST_P(CapturePrivacyTest, FilesAndLinksTakeTheirOwnDefault) {
    // Files default private, links default public: the answer tells which default was used.
    EXPECT_EQ(CapturePrivacy::initialIsPrivateFor(QString::fromLatin1(GetParam().sourceType), true, false),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CapturePrivacyTest,
                         ::testing::Values(PrivacyCase{"document_pdf", true}, PrivacyCase{"document_text", true},
                                           PrivacyCase{"document_markdown", true}, PrivacyCase{"image", true},
                                           PrivacyCase{"manual", false}, PrivacyCase{"video", false},
                                           PrivacyCase{"Image", false}));

} // namespace
} // namespace qn
