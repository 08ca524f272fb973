#include "core/domain/usecases/resolve_tag_ids.h"

#include "core/errors/app_exception.h"
#include "core/domain/fakes/fake_tag_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qn {
namespace {

class ResolveTagIdsTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeTagRepository> tags = std::make_shared<test::FakeTagRepository>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();

    void addTag(const QString& id, const QString& name, std::optional<QString> workspaceId = QStringLiteral("w1")) {
        tags->tags.append(TagEntity{id, QStringLiteral("u1"), name, clock->now(), std::move(workspaceId), 0});
    }

    QStringList resolve(const QStringList& names, bool includeLegacy = false) {
        return test::awaitTask(
            resolveOrCreateTagIds(tags, QStringLiteral("u1"), QStringLiteral("w1"), names, includeLegacy, clock));
    }
};

TEST_F(ResolveTagIdsTest, BlankAndRepeatedNamesGiveOneNewTag) {
    const QStringList ids = resolve({QStringLiteral(" News"), QStringLiteral("news"), QString()});
    ASSERT_EQ(ids.size(), 1);
    ASSERT_EQ(tags->tags.size(), 1);
    const TagEntity& created = tags->tags.first();
    EXPECT_EQ(created.id, ids.first());
    EXPECT_EQ(created.name, QStringLiteral("News"));
    EXPECT_EQ(created.userId, QStringLiteral("u1"));
    EXPECT_EQ(created.workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(created.createdAt, clock->now());
    EXPECT_EQ(created.linkCount, 0);
}

TEST_F(ResolveTagIdsTest, MatchesExistingTagsExactlyIgnoringCaseInOrder) {
    addTag(QStringLiteral("t-letter"), QStringLiteral("Newsletter"));
    addTag(QStringLiteral("t-news"), QStringLiteral("NEWS"));
    const QStringList ids = resolve({QStringLiteral("Sport"), QStringLiteral("news ")});
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids[1], QStringLiteral("t-news")) << "a tag that merely contains the name must not match";
    EXPECT_EQ(tags->saveCalls, 1);
    EXPECT_EQ(tags->tags.last().name, QStringLiteral("Sport"));
    EXPECT_EQ(ids[0], tags->tags.last().id);
}

TEST_F(ResolveTagIdsTest, LegacyTagsWithoutWorkspaceCountOnlyWithTheFlag) {
    addTag(QStringLiteral("legacy"), QStringLiteral("Old"), std::nullopt);
    EXPECT_EQ(resolve({QStringLiteral("old")}, true), QStringList{QStringLiteral("legacy")});
    const QStringList ids = resolve({QStringLiteral("old")}, false);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_NE(ids.first(), QStringLiteral("legacy"));
}

TEST_F(ResolveTagIdsTest, UniqueConflictTakesTheOtherWritersTag) {
    tags->onSave = [this](const TagEntity& tag) -> QString {
        // Another writer got there first with the same name.
        addTag(QStringLiteral("winner"), tag.name);
        throw DatabaseException(QStringLiteral("Failed to save tag"),
                                std::make_exception_ptr(std::runtime_error("UNIQUE constraint failed: tags.name")));
    };
    EXPECT_EQ(resolve({QStringLiteral("Race")}), QStringList{QStringLiteral("winner")});
}

TEST_F(ResolveTagIdsTest, UniqueConflictWithoutAWinnerPropagates) {
    tags->onSave = [](const TagEntity&) -> QString {
        throw DatabaseException(QStringLiteral("Failed to save tag: unique index"));
    };
    EXPECT_THROW(resolve({QStringLiteral("Race")}), DatabaseException);
    EXPECT_EQ(tags->searchCalls, 2);
}

TEST_F(ResolveTagIdsTest, OtherSaveFailuresPropagateWithoutASecondSearch) {
    tags->onSave = [](const TagEntity&) -> QString {
        throw DatabaseException(QStringLiteral("Failed to save tag"),
                                std::make_exception_ptr(std::runtime_error("disk I/O error")));
    };
    EXPECT_THROW(resolve({QStringLiteral("Race")}), DatabaseException);
    EXPECT_EQ(tags->searchCalls, 1);

    tags->onSave = [](const TagEntity&) -> QString { throw std::runtime_error("UNIQUE but not a database error"); };
    EXPECT_THROW(resolve({QStringLiteral("Race")}), std::runtime_error);
}

struct LegacyScopeCase {
    const char* name;
    std::optional<QString> active;
    bool expected;
};

class IncludeLegacyNullTags : public ::testing::TestWithParam<LegacyScopeCase> {};

TEST_P(IncludeLegacyNullTags, PersonalScopeOwnsTagsWithoutWorkspace) {
    EXPECT_EQ(includeLegacyNullTags(GetParam().active, QStringLiteral("u1")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IncludeLegacyNullTags,
                         ::testing::Values(LegacyScopeCase{"none", std::nullopt, true},
                                           LegacyScopeCase{"empty", QString(), true},
                                           LegacyScopeCase{"personal", QStringLiteral("u1"), true},
                                           LegacyScopeCase{"team", QStringLiteral("team-1"), false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
