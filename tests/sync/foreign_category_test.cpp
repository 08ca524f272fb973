// A server link record may name a category of another workspace than its own (a team's category on
// a personal entry, a personal one on a team entry, another team's). Written as it came, the entry
// would be filed under a category its workspace does not have. Both passes write such a record
// without the category and log the field with the entry's id; a catalogue category, or one of the
// entry's own workspace, stays.

#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kOtherTeam = QStringLiteral("ws-other");
const QString kCategoryOfTeam = QStringLiteral("cat-team");
const QString kCategoryOfPersonal = QStringLiteral("cat-personal");
const QString kCategoryOfOtherTeam = QStringLiteral("cat-other-team");
const QString kCatalogueCategory = QStringLiteral("cat-global");
const QString kFiledEntryId = QStringLiteral("filed");

struct ForeignCategoryCase {
    const char* name;
    bool fullPass;
    const QString* entryWorkspace;
    const QString* category;
    // The entry keeps the category; otherwise it is written with none.
    bool kept;
};

void PrintTo(const ForeignCategoryCase& c, std::ostream* os) { *os << c.name; }

class ForeignCategoryTest : public SyncLayerTest, public ::testing::WithParamInterface<ForeignCategoryCase> {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
        await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
        const std::pair<QString, std::optional<QString>> categories[] = {{kCategoryOfTeam, kTeam},
                                                                         {kCategoryOfPersonal, kPersonal},
                                                                         {kCategoryOfOtherTeam, kOtherTeam},
                                                                         {kCatalogueCategory, std::nullopt}};
        for (const auto& [id, workspace] : categories) {
            CategoriesCompanion row;
            row.id = id;
            row.userId = kUser;
            row.workspaceId = workspace;
            row.name = id;
            await(d->db->insert(row));
        }
        if (!GetParam().fullPass) {
            runSync(*d, true);
            clock->advance(std::chrono::minutes(1));
        }
    }

    std::unique_ptr<LayerDevice> d;
};

TEST_P(ForeignCategoryTest, TheEntryIsWrittenWithoutAnotherWorkspacesCategory) {
    const ForeignCategoryCase& c = GetParam();
    Json record = serverLink(kFiledEntryId, *c.entryWorkspace, QStringLiteral("Filed"));
    record["category_id"] = toStdString(*c.category);
    backend->putLink(record);
    clock->advance(std::chrono::minutes(1));
    SyncLogLines lines;

    runSync(*d, c.fullPass);

    const std::optional<LinkEntry> row = rowOf(*d, kFiledEntryId);
    ASSERT_TRUE(row.has_value()) << "the record was not written";
    EXPECT_EQ(row->workspaceId, std::optional<QString>(*c.entryWorkspace));
    EXPECT_EQ(row->title, QStringLiteral("Filed"));
    EXPECT_EQ(row->categoryId, c.kept ? std::optional<QString>(*c.category) : std::nullopt);
    const QString logged = QStringLiteral("Link %1: category_id %2").arg(kFiledEntryId, *c.category);
    EXPECT_EQ(lines.contains(logged), !c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ForeignCategoryTest,
    ::testing::Values(
        ForeignCategoryCase{"FullTeamCategoryOnPersonalEntry", true, &kPersonal, &kCategoryOfTeam, false},
        ForeignCategoryCase{"FullPersonalCategoryOnTeamEntry", true, &kTeam, &kCategoryOfPersonal, false},
        ForeignCategoryCase{"FullOtherTeamsCategoryOnTeamEntry", true, &kTeam, &kCategoryOfOtherTeam, false},
        ForeignCategoryCase{"FullCatalogueCategory", true, &kPersonal, &kCatalogueCategory, true},
        ForeignCategoryCase{"FullOwnWorkspacesCategory", true, &kTeam, &kCategoryOfTeam, true},
        ForeignCategoryCase{"DifferentialTeamCategoryOnPersonalEntry", false, &kPersonal, &kCategoryOfTeam, false},
        ForeignCategoryCase{"DifferentialPersonalCategoryOnTeamEntry", false, &kTeam, &kCategoryOfPersonal, false},
        ForeignCategoryCase{"DifferentialOtherTeamsCategoryOnTeamEntry", false, &kTeam, &kCategoryOfOtherTeam, false},
        ForeignCategoryCase{"DifferentialCatalogueCategory", false, &kTeam, &kCatalogueCategory, true},
        ForeignCategoryCase{"DifferentialOwnWorkspacesCategory", false, &kPersonal, &kCategoryOfPersonal, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
