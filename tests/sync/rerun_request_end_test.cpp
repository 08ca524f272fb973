// A re-run asked here meets the server through the real layer: a description the user typed stands
// through a second ask, and a request that ended without an answer (its call refused for good) lets
// the server's finished run in, while no record going up, held or failed, empties the server's run.

#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kRerunEndEntry = QStringLiteral("asked");
const QString kRerunEndOldSummary = QStringLiteral("Summary of the old run");
const QString kRerunEndOtherSummary = QStringLiteral("Summary of a run asked elsewhere");
const QString kRerunEndTyped = QStringLiteral("Typed by the user");

enum class RerunEndPass { differential, full, singleLinkPush };

class RerunRequestLayerTest : public SyncLayerTest {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
        Json record = serverLink(kRerunEndEntry, kPersonal, QStringLiteral("Saved"));
        record["url"] = "https://example.com/asked";
        record["content_summary"] = toStdString(kRerunEndOldSummary);
        record["description"] = "Described by the old run";
        record["ai_processing_state"] = "completed";
        record["ai_processed_at"] = "2026-01-01T10:00:00.000Z";
        backend->putLink(record);
        runSync(*d, true);
        ASSERT_EQ(rowOf(*d, kRerunEndEntry)->contentSummary, std::optional<QString>(kRerunEndOldSummary));
        clock->advance(std::chrono::minutes(1));
    }

    LinkEntity held() {
        const std::optional<LinkEntity> entry = await(d->links->getLinkById(kRerunEndEntry, kUser));
        EXPECT_TRUE(entry.has_value());
        return entry.value_or(LinkEntity{});
    }

    // The editor's save of a typed description: the field is the user's from now on.
    void typeDescription() {
        d->userSetFields->mark(UserSetField::description, kRerunEndEntry);
        d->titleLock->descriptionSet.insert(kRerunEndEntry);
        ASSERT_TRUE(await(d->links->updateLink(held().copyWith(
            {.description = std::optional<QString>(kRerunEndTyped), .updatedAt = clock->now()}))));
        clock->advance(std::chrono::seconds(10));
    }

    // What each way of asking a re-run writes for a web link.
    void askRerun() {
        ASSERT_TRUE(await(
            d->links->askRerun(held().copyWith({.description = std::optional<QString>(),
                                                .contentSummary = std::optional<QString>(),
                                                .aiTags = std::optional<QString>(),
                                                .updatedAt = clock->now(),
                                                .rawInformation = std::optional<QString>(),
                                                .aiProcessingState = QStringLiteral("pending_reprocess"),
                                                .aiProcessedAt = std::optional<QDateTime>(),
                                                .aiModelUsed = std::optional<QString>(),
                                                .contentHash = std::optional<QString>(),
                                                .aiProcessingError = std::optional<QString>()}))));
        clock->advance(std::chrono::seconds(10));
    }

    // The processing call failed; a refusal for good ends the request (as the processing callbacks
    // do once the failure is written).
    void failCall(const QString& error) {
        ASSERT_TRUE(await(
            d->links->updateLink(held().copyWith({.updatedAt = clock->now(),
                                                  .aiProcessingState = QStringLiteral("failed"),
                                                  .aiProcessingError = std::optional<QString>(error)}))));
        if (error.startsWith(QLatin1String("noretry:"))) {
            d->reprocessRequests->release(kRerunEndEntry);
        }
        clock->advance(std::chrono::seconds(10));
    }

    void pass(RerunEndPass kind) {
        if (kind == RerunEndPass::singleLinkPush) {
            drive(d->repository().pushLinkToRemoteIfOnline(kRerunEndEntry));
        } else {
            runSync(*d, kind == RerunEndPass::full);
        }
        clock->advance(std::chrono::seconds(10));
    }

    QString serverText(const char* key) {
        const std::optional<Json> record = backend->link(kRerunEndEntry);
        const Json value = record ? record->value(key, Json()) : Json();
        return value.is_string() ? toQString(value.get<std::string>()) : QString();
    }

    std::unique_ptr<LayerDevice> d;
};

// A description typed here, then a re-run asked twice: again after its call failed, or while the
// first ask waits. The typed description stands here and on the server.
struct SecondAskCase {
    const char* name;
    bool afterAFailedCall;
    RerunEndPass pass;
};

class SecondAskTest : public RerunRequestLayerTest, public ::testing::WithParamInterface<SecondAskCase> {};

TEST_P(SecondAskTest, KeepsTheDescriptionTheUserTyped) {
    const SecondAskCase& c = GetParam();
    typeDescription();
    askRerun();
    if (c.afterAFailedCall) {
        failCall(QStringLiteral("retry:server:500"));
    }
    askRerun();
    ASSERT_TRUE(d->reprocessRequests->isSet(kRerunEndEntry));
    EXPECT_EQ(rowOf(*d, kRerunEndEntry)->description, std::optional<QString>(kRerunEndTyped));
    pass(c.pass);
    pass(RerunEndPass::differential);
    EXPECT_EQ(rowOf(*d, kRerunEndEntry)->description, std::optional<QString>(kRerunEndTyped));
    EXPECT_EQ(serverText("description"), kRerunEndTyped);
}

INSTANTIATE_TEST_SUITE_P(
    Asks, SecondAskTest,
    ::testing::Values(SecondAskCase{"AfterAFailedCallDifferential", true, RerunEndPass::differential},
                      SecondAskCase{"AfterAFailedCallFull", true, RerunEndPass::full},
                      SecondAskCase{"AfterAFailedCallSingleLinkPush", true, RerunEndPass::singleLinkPush},
                      SecondAskCase{"WhileTheFirstWaitsDifferential", false, RerunEndPass::differential},
                      SecondAskCase{"WhileTheFirstWaitsFull", false, RerunEndPass::full},
                      SecondAskCase{"WhileTheFirstWaitsSingleLinkPush", false, RerunEndPass::singleLinkPush}),
    [](const auto& info) { return std::string(info.param.name); });

// A re-run asked here and sent; its call then fails, refused for good (the request ends) or to be
// tried again (the request holds). Another device's run finishes on the server meanwhile, and the
// user here marks the entry a favourite. No record this device sends empties the server's run; once
// the request ended, the server's run shows here too.
struct EndedRequestCase {
    const char* name;
    bool refusedForGood;
    RerunEndPass pass;
    // A pass sent the ask before the call failed.
    bool sentFirst = false;
};

class EndedRequestTest : public RerunRequestLayerTest,
                         public ::testing::WithParamInterface<EndedRequestCase> {};

TEST_P(EndedRequestTest, NoEmptiedOutputGoesUpAndTheServersRunShowsOnceItEnded) {
    const EndedRequestCase& c = GetParam();
    askRerun();
    if (c.sentFirst) {
        pass(RerunEndPass::differential);
    }
    failCall(c.refusedForGood ? QStringLiteral("noretry:http:404:Not found")
                              : QStringLiteral("retry:server:500"));
    const std::string now = toStdString(backend->serverTime().toString(Qt::ISODateWithMs));
    backend->patchLink(kRerunEndEntry, Json{{"ai_processing_state", "completed"},
                                            {"content_summary", toStdString(kRerunEndOtherSummary)},
                                            {"description", "Described by a run asked elsewhere"},
                                            {"ai_processed_at", now},
                                            {"updated_at", now}});
    clock->advance(std::chrono::seconds(10));
    pass(c.pass);
    ASSERT_TRUE(
        await(d->links->updateLink(held().copyWith({.isFavorite = true, .updatedAt = clock->now()}))));
    clock->advance(std::chrono::seconds(10));
    pass(c.pass);
    pass(RerunEndPass::differential);
    pass(RerunEndPass::differential);

    EXPECT_EQ(serverText("content_summary"), kRerunEndOtherSummary);
    EXPECT_EQ(serverText("description"), QStringLiteral("Described by a run asked elsewhere"));
    EXPECT_TRUE(backend->link(kRerunEndEntry)->value("is_favorite", false));
    const std::optional<LinkEntry> row = rowOf(*d, kRerunEndEntry);
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(row->isFavorite);
    if (c.refusedForGood) {
        EXPECT_EQ(row->contentSummary, std::optional<QString>(kRerunEndOtherSummary));
    } else {
        // Still held: the run this device asked to replace stays out here.
        EXPECT_EQ(row->contentSummary, std::nullopt);
        EXPECT_TRUE(d->reprocessRequests->isSet(kRerunEndEntry));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndedRequestTest,
    ::testing::Values(
        EndedRequestCase{"RefusedForGoodAfterTheAskWasSent", true, RerunEndPass::differential, true},
        EndedRequestCase{"RefusedForGoodDifferential", true, RerunEndPass::differential},
        EndedRequestCase{"RefusedForGoodFull", true, RerunEndPass::full},
        EndedRequestCase{"RefusedForGoodSingleLinkPush", true, RerunEndPass::singleLinkPush},
        EndedRequestCase{"HeldAfterARetryableFailureDifferential", false, RerunEndPass::differential},
        EndedRequestCase{"HeldAfterARetryableFailureFull", false, RerunEndPass::full},
        EndedRequestCase{"HeldAfterARetryableFailureSingleLinkPush", false, RerunEndPass::singleLinkPush}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
