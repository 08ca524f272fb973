#include "core/domain/usecases/resolve_category_id.h"

#include "core/domain/fakes/fake_category_repository.h"
#include "support/await.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

CategoryEntity category(const char* id, const char* name, std::optional<QString> workspaceId = std::nullopt) {
    return CategoryEntity{QString::fromLatin1(id), std::move(workspaceId), QString::fromLatin1(name), std::nullopt,
                          std::nullopt, 0};
}

struct MatchCase {
    const char* name;
    const char* query;
    std::optional<QString> expectedId;
};

class MatchCategoryInWorkspace : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchCategoryInWorkspace, MatchesCatalogueCategoriesByTrimmedName) {
    const QList<CategoryEntity> categories{
        category("team-tech", "Tech", QStringLiteral("team-1")),
        category("tech", " Tech "),
        category("tech-2", "tech"),
        category("empty-ws", "Food", QString()),
    };
    const auto match = matchCategoryInWorkspace(categories, QString::fromLatin1(GetParam().query));
    EXPECT_EQ(match ? std::optional<QString>(match->id) : std::nullopt, GetParam().expectedId);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchCategoryInWorkspace,
    ::testing::Values(MatchCase{"firstCatalogueMatch", "TECH", QStringLiteral("tech")},
                      MatchCase{"paddedQuery", "  tech\t", QStringLiteral("tech")},
                      MatchCase{"emptyWorkspaceIsCatalogue", "food", QStringLiteral("empty-ws")},
                      MatchCase{"blank", "   ", std::nullopt}, MatchCase{"unknown", "Travel", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class ResolveCategoryIdTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeCategoryRepository> categories = std::make_shared<test::FakeCategoryRepository>();

    void SetUp() override {
        categories->categories = {category("team-news", "News", QStringLiteral("team-1")), category("news", "News"),
                                  category("tech", "Tech")};
    }

    std::optional<QString> resolve(std::optional<QString> name, std::optional<QString> id) {
        return test::awaitTask(resolveEnrichmentCategoryId(categories, name, id, QStringLiteral("u1")));
    }
};

TEST_F(ResolveCategoryIdTest, KnownSuggestedIdWins) {
    EXPECT_EQ(resolve(QStringLiteral("News"), QStringLiteral("tech")), QStringLiteral("tech"));
    EXPECT_EQ(categories->watchCalls, 0);
}

TEST_F(ResolveCategoryIdTest, UnknownIdFallsBackToTheCatalogueName) {
    EXPECT_EQ(resolve(QStringLiteral("  nEWs "), QStringLiteral("missing")), QStringLiteral("news"));
    EXPECT_TRUE(categories->lastCountIncludeNullWorkspace);
}

TEST_F(ResolveCategoryIdTest, NothingToGoOnGivesNone) {
    EXPECT_EQ(resolve(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(resolve(QString(), QString()), std::nullopt);
    EXPECT_EQ(resolve(QStringLiteral("Travel"), std::nullopt), std::nullopt);
}

} // namespace
} // namespace qn
