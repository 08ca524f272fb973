// An entry awaiting its AI result here, whose run the server finishes, while the user chooses its
// category here (after the run finished, or before it, unsent). The pass that meets both lays the
// run's results over the entry: the category the user chose stays whatever the run gave and
// whenever it was chosen. Summary and state come from the run either way, here and on the server.

#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kAwaitedEntryId = QStringLiteral("awaited");
const QString kRunsCategory = QStringLiteral("g-run");
const QString kUsersCategory = QStringLiteral("g-users");
const QString kRunsSummary = QStringLiteral("Summary of the run");

struct FinishedRunCase {
    const char* name;
    bool fullPass;
    // The user chooses the category after the server finished the run; otherwise before (unsent).
    bool chosenAfterRun;
    // The run gives a category of its own; otherwise none.
    bool runPicksCategory;
    // The category the entry ends with, here and on the server.
    const QString* expected;
};

void PrintTo(const FinishedRunCase& c, std::ostream* os) { *os << c.name; }

class FinishedRunOverlayTest : public SyncLayerTest, public ::testing::WithParamInterface<FinishedRunCase> {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        for (const QString& id : {kRunsCategory, kUsersCategory}) {
            backend->putGlobalCategory(Json{{"id", toStdString(id)}, {"canonical_key", toStdString(id)},
                                            {"translations", Json{{"de", toStdString(id)}}}});
        }
        d = layerDevice();
        await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
        Json record = serverLink(kAwaitedEntryId, kPersonal, QStringLiteral("Saved"));
        record["ai_processing_state"] = "pending";
        backend->putLink(record);
        runSync(*d, true);
        ASSERT_EQ(rowOf(*d, kAwaitedEntryId)->aiProcessingState, QStringLiteral("pending"));
        clock->advance(std::chrono::minutes(1));
    }

    void finishRunOnServer() {
        const std::string now = toStdString(clock->now().toUTC().toString(Qt::ISODateWithMs));
        backend->patchLink(kAwaitedEntryId, Json{{"ai_processing_state", "completed"},
                                          {"ai_processed_at", now},
                                          {"ai_model_used", "model-s"},
                                          {"content_summary", toStdString(kRunsSummary)},
                                          {"category_id", GetParam().runPicksCategory ? Json(toStdString(kRunsCategory))
                                                                                      : Json(nullptr)},
                                          {"updated_at", now}});
        clock->advance(std::chrono::minutes(1));
    }

    void chooseCategoryHere() {
        const std::optional<LinkEntity> held = await(d->links->getLinkById(kAwaitedEntryId, kUser));
        ASSERT_TRUE(held.has_value());
        d->titleLock->categorySet.insert(kAwaitedEntryId);
        await(d->links->updateLink(
            held->copyWith({.categoryId = std::optional<QString>(kUsersCategory), .updatedAt = clock->now()})));
        clock->advance(std::chrono::minutes(1));
    }

    void expectEntryEverywhere(const QString& category) {
        const std::optional<LinkEntry> row = rowOf(*d, kAwaitedEntryId);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->categoryId, std::optional<QString>(category));
        EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
        EXPECT_EQ(row->contentSummary, std::optional<QString>(kRunsSummary));
        const Json server = *backend->link(kAwaitedEntryId);
        EXPECT_EQ(server.value("category_id", Json()), Json(toStdString(category)));
        EXPECT_EQ(server.value("content_summary", Json()), Json(toStdString(kRunsSummary)));
        EXPECT_EQ(server.value("ai_processing_state", Json()), Json("completed"));
    }

    std::unique_ptr<LayerDevice> d;
};

TEST_P(FinishedRunOverlayTest, TheRunsResultsComeAndTheUsersCategoryStays) {
    const FinishedRunCase& c = GetParam();
    if (c.chosenAfterRun) {
        finishRunOnServer();
        chooseCategoryHere();
    } else {
        chooseCategoryHere();
        finishRunOnServer();
    }

    runSync(*d, c.fullPass);
    {
        SCOPED_TRACE("after the pass that met the run");
        expectEntryEverywhere(*c.expected);
    }

    clock->advance(std::chrono::minutes(1));
    runSync(*d, false);
    SCOPED_TRACE("after the next pass");
    expectEntryEverywhere(*c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, FinishedRunOverlayTest,
    ::testing::Values(
        FinishedRunCase{"DifferentialChosenAfterARunWithoutCategory", false, true, false, &kUsersCategory},
        FinishedRunCase{"DifferentialChosenAfterARunWithACategory", false, true, true, &kUsersCategory},
        FinishedRunCase{"DifferentialChosenBeforeARunWithoutCategory", false, false, false, &kUsersCategory},
        FinishedRunCase{"DifferentialChosenBeforeARunWithACategory", false, false, true, &kUsersCategory},
        FinishedRunCase{"FullChosenAfterARunWithoutCategory", true, true, false, &kUsersCategory},
        FinishedRunCase{"FullChosenAfterARunWithACategory", true, true, true, &kUsersCategory},
        FinishedRunCase{"FullChosenBeforeARunWithoutCategory", true, false, false, &kUsersCategory},
        FinishedRunCase{"FullChosenBeforeARunWithACategory", true, false, true, &kUsersCategory}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
