// An entry whose AI run finished, sent back to processing here, meets sync passes before its forced
// processing call reaches the server: the server still holds the finished run the request replaces.
// No pass, reconciler or write of another device's edit brings that run back; the entry awaits its
// run until the server answered the request, and then the server's new run comes in.

#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kRerunEntryId = QStringLiteral("rerun");
const QString kOldSummary = QStringLiteral("Summary of the old run");
const QString kNewSummary = QStringLiteral("Summary of the new run");

struct AskedRerunCase {
    const char* name;
    bool fullPass;
    // Another device edits the entry's title on the server meanwhile (its record wins the pass).
    bool editedElsewhere;
    // The forced call failed here with a retryable error before the pass.
    bool callFailed;
};

void PrintTo(const AskedRerunCase& c, std::ostream* os) { *os << c.name; }

class AskedRerunTest : public SyncLayerTest, public ::testing::WithParamInterface<AskedRerunCase> {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
        Json record = serverLink(kRerunEntryId, kPersonal, QStringLiteral("Saved"));
        record["content_summary"] = toStdString(kOldSummary);
        record["ai_processed_at"] = "2026-01-01T10:00:00.000Z";
        record["ai_model_used"] = "model-old";
        backend->putLink(record);
        runSync(*d, true);
        ASSERT_EQ(rowOf(*d, kRerunEntryId)->contentSummary, std::optional<QString>(kOldSummary));
        clock->advance(std::chrono::minutes(1));
    }

    // What the detail's re-run action writes.
    void askRerun() {
        const std::optional<LinkEntity> held = await(d->links->getLinkById(kRerunEntryId, kUser));
        ASSERT_TRUE(held.has_value());
        LinkEntityChanges changes{.description = std::optional<QString>(),
                                  .contentSummary = std::optional<QString>(),
                                  .aiTags = std::optional<QString>(),
                                  .updatedAt = clock->now(),
                                  .rawInformation = std::optional<QString>(),
                                  .aiProcessingState = QStringLiteral("pending_reprocess"),
                                  .aiProcessedAt = std::optional<QDateTime>(),
                                  .aiModelUsed = std::optional<QString>(),
                                  .contentHash = std::optional<QString>(),
                                  .aiProcessingError = std::optional<QString>()};
        ASSERT_TRUE(await(d->links->updateLink(held->copyWith(changes))));
        clock->advance(std::chrono::minutes(1));
    }

    void failCallHere() {
        const std::optional<LinkEntity> held = await(d->links->getLinkById(kRerunEntryId, kUser));
        ASSERT_TRUE(held.has_value());
        ASSERT_TRUE(await(d->links->updateLink(
            held->copyWith({.updatedAt = clock->now(),
                            .aiProcessingState = QStringLiteral("failed"),
                            .aiProcessingError = std::optional<QString>(QStringLiteral("retry:server:500"))}))));
        clock->advance(std::chrono::minutes(1));
    }

    void expectAwaiting(const QString& state) {
        const std::optional<LinkEntry> row = rowOf(*d, kRerunEntryId);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->aiProcessingState, state);
        EXPECT_EQ(row->contentSummary, std::nullopt);
        EXPECT_EQ(row->aiModelUsed, std::nullopt);
        EXPECT_TRUE(d->reprocessRequests->isSet(kRerunEntryId));
    }

    std::unique_ptr<LayerDevice> d;
};

TEST_P(AskedRerunTest, TheReplacedRunNeverComesBackAndTheNewOneDoes) {
    const AskedRerunCase& c = GetParam();
    askRerun();
    const QString awaiting = c.callFailed ? QStringLiteral("failed") : QStringLiteral("pending_reprocess");
    if (c.callFailed) {
        failCallHere();
    }
    if (c.editedElsewhere) {
        const std::string now = toStdString(clock->now().toUTC().toString(Qt::ISODateWithMs));
        backend->patchLink(kRerunEntryId, Json{{"title", "Edited elsewhere"}, {"version", 9}, {"updated_at", now}});
        clock->advance(std::chrono::minutes(1));
    }

    runSync(*d, c.fullPass);
    {
        SCOPED_TRACE("after the pass that met the old run");
        expectAwaiting(awaiting);
        if (c.editedElsewhere) {
            EXPECT_EQ(rowOf(*d, kRerunEntryId)->title, QStringLiteral("Edited elsewhere"));
        }
    }
    clock->advance(std::chrono::minutes(1));
    runSync(*d, false);
    {
        SCOPED_TRACE("after the next pass, the entry sent");
        expectAwaiting(awaiting);
    }

    // The server runs the forced call and answers it.
    clock->advance(std::chrono::minutes(1));
    const std::string now = toStdString(clock->now().toUTC().toString(Qt::ISODateWithMs));
    backend->patchLink(kRerunEntryId, Json{{"ai_processing_state", "completed"},
                                           {"content_summary", toStdString(kNewSummary)},
                                           {"ai_model_used", "model-new"},
                                           {"ai_processed_at", now},
                                           {"updated_at", now}});
    d->reprocessRequests->release(kRerunEntryId);
    clock->advance(std::chrono::minutes(1));
    runSync(*d, c.fullPass);
    const std::optional<LinkEntry> row = rowOf(*d, kRerunEntryId);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->contentSummary, std::optional<QString>(kNewSummary));
    EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
}

INSTANTIATE_TEST_SUITE_P(
    Passes, AskedRerunTest,
    ::testing::Values(AskedRerunCase{"Differential", false, false, false},
                      AskedRerunCase{"Full", true, false, false},
                      AskedRerunCase{"DifferentialEditedElsewhere", false, true, false},
                      AskedRerunCase{"FullEditedElsewhere", true, true, false},
                      AskedRerunCase{"DifferentialAfterAFailedCall", false, false, true},
                      AskedRerunCase{"FullAfterAFailedCall", true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The user moves the entry to the team workspace before the request reached the server: the
// server's answer to the move carries the run the request replaces, and the entry still awaits its
// re-run, there and after the next pass.
TEST_F(AskedRerunTest, AMoveBeforeTheRequestReachedTheServerKeepsItAsked) {
    askRerun();
    ASSERT_EQ(await(d->links->moveLink(kRerunEntryId, kTeam, nullptr, false)), kRerunEntryId);
    {
        SCOPED_TRACE("after the move");
        expectAwaiting(QStringLiteral("pending_reprocess"));
        EXPECT_EQ(rowOf(*d, kRerunEntryId)->workspaceId, std::optional<QString>(kTeam));
    }
    clock->advance(std::chrono::minutes(1));
    runSync(*d, false);
    SCOPED_TRACE("after the next pass");
    expectAwaiting(QStringLiteral("pending_reprocess"));
}

} // namespace
} // namespace qn::test
