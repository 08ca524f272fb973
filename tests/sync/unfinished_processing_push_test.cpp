// An entry still awaiting its AI result here is edited here, and the server finishes processing it
// after the sync read its rows, just before the push arrives: whatever way the entry goes up, the
// push leaves the server's results in place, and the device has them after its next pull. A row
// whose processing finished here still sends its own values, nulls included.

#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kAwaitedId = QStringLiteral("awaited");
const QString kServerCategory = QStringLiteral("g-server");
const QString kEditedTitle = QStringLiteral("Retitled here");

enum class PushPath { DifferentialPass, FullPass, SingleLink };

struct UnfinishedPushCase {
    const char* name;
    PushPath path;
    // The row here holds a finished run of its own (the control).
    bool finishedHere;
};

void PrintTo(const UnfinishedPushCase& c, std::ostream* os) { *os << c.name; }

// What the server's processing run stores.
Json serverRun() {
    return Json{{"ai_processing_state", "completed"},
                {"ai_processed_at", "2026-01-01T11:00:00.000Z"},
                {"ai_model_used", "model-s"},
                {"content_summary", "Summary from the server"},
                {"description", "Description from the server"},
                {"category_id", toStdString(kServerCategory)},
                {"ai_tags", "alpha,beta"},
                {"content_format", "markdown"},
                {"content_access", "open"},
                {"content_language", "fr"}};
}

// The server's record still holds every result of the run.
void expectServerRun(const Json& server) {
    const Json run = serverRun();
    for (auto it = run.begin(); it != run.end(); ++it) {
        EXPECT_EQ(server[it.key()], it.value()) << it.key();
    }
}

class UnfinishedProcessingPushTest : public SyncLayerTest, public ::testing::WithParamInterface<UnfinishedPushCase> {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        backend->putGlobalCategory(Json{{"id", toStdString(kServerCategory)}, {"canonical_key", "server"},
                                        {"translations", Json{{"de", "Server"}}}});
        d = layerDevice();
        await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    }

    // The entry as this device last synced it: awaiting processing, or (the control) finished with
    // a summary of its own and no content format.
    void syncedEntry() {
        Json record = serverLink(kAwaitedId, kPersonal, QStringLiteral("Saved"));
        if (GetParam().finishedHere) {
            record["content_summary"] = "Summary held here";
            record["content_format"] = nullptr;
        } else {
            record["ai_processing_state"] = "pending";
        }
        backend->putLink(record);
        runSync(*d, true);
        ASSERT_EQ(rowOf(*d, kAwaitedId)->aiProcessingState,
                  GetParam().finishedHere ? QStringLiteral("completed") : QStringLiteral("pending"));
    }

    // The server's run lands once, as the first request carrying the entry arrives.
    void finishOnServerAsThePushArrives() {
        QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &m_hook, [this](const RecordedRequest& r) {
            if (m_finished || r.method != "POST" || !r.path.endsWith(QStringLiteral("/links/batch")) ||
                !r.body.contains(kAwaitedId.toUtf8())) {
                return;
            }
            m_finished = true;
            backend->patchLink(kAwaitedId, serverRun());
        });
    }

    void push() {
        switch (GetParam().path) {
        case PushPath::DifferentialPass:
            runSync(*d, false);
            break;
        case PushPath::FullPass:
            runSync(*d, true);
            break;
        case PushPath::SingleLink: {
            auto run = [this]() -> QCoro::Task<bool> {
                co_return co_await d->repository().pushLinkToRemoteIfOnline(kAwaitedId);
            };
            EXPECT_TRUE(drive(run()));
            break;
        }
        }
    }

    std::unique_ptr<LayerDevice> d;
    QObject m_hook;
    bool m_finished = false;
};

TEST_P(UnfinishedProcessingPushTest, APushLeavesTheServersResultsAndTheNextPullBringsThem) {
    syncedEntry();
    clock->advance(std::chrono::minutes(1));
    const std::optional<LinkEntity> held = await(d->links->getLinkById(kAwaitedId, kUser));
    ASSERT_TRUE(held.has_value());
    await(d->links->updateLink(held->copyWith({.title = kEditedTitle, .updatedAt = clock->now()})));
    finishOnServerAsThePushArrives();

    push();

    ASSERT_TRUE(m_finished) << "the edit went up";
    const Json server = *backend->link(kAwaitedId);
    EXPECT_EQ(server["title"], toStdString(kEditedTitle));
    const Json run = serverRun();
    if (GetParam().finishedHere) {
        EXPECT_EQ(server["content_summary"], "Summary held here");
        EXPECT_TRUE(server["content_format"].is_null()) << "a finished row sends its own null";
    } else {
        expectServerRun(server);
    }

    clock->advance(std::chrono::minutes(1));
    runSync(*d, false);
    const std::optional<LinkEntry> row = rowOf(*d, kAwaitedId);
    EXPECT_EQ(row->title, kEditedTitle);
    EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
    if (GetParam().finishedHere) {
        EXPECT_EQ(row->contentSummary, std::optional<QString>(QStringLiteral("Summary held here")));
        EXPECT_FALSE(row->contentFormat);
        return;
    }
    const auto text = [&run](const char* key) {
        return std::optional<QString>(toQString(run[key].get<std::string>()));
    };
    EXPECT_EQ(row->contentSummary, text("content_summary"));
    EXPECT_EQ(row->description, text("description"));
    EXPECT_EQ(row->categoryId, text("category_id"));
    EXPECT_EQ(row->aiTags, text("ai_tags"));
    EXPECT_EQ(row->contentFormat, text("content_format"));
    EXPECT_EQ(row->contentAccess, text("content_access"));
    EXPECT_EQ(row->contentLanguage, text("content_language"));
    EXPECT_EQ(row->aiModelUsed, text("ai_model_used"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnfinishedProcessingPushTest,
    ::testing::Values(UnfinishedPushCase{"DifferentialPass", PushPath::DifferentialPass, false},
                      UnfinishedPushCase{"FullPass", PushPath::FullPass, false},
                      UnfinishedPushCase{"SingleLink", PushPath::SingleLink, false},
                      UnfinishedPushCase{"DifferentialPassFinishedHere", PushPath::DifferentialPass, true},
                      UnfinishedPushCase{"FullPassFinishedHere", PushPath::FullPass, true},
                      UnfinishedPushCase{"SingleLinkFinishedHere", PushPath::SingleLink, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy saved here of a page the server holds awaiting its run is folded into the server's link by
// a full pass; the merged record goes up, made of the server's record as the pass read it. The run
// the server finishes before that push arrives stays: neither its results nor its state are sent
// back as they were read.
TEST_F(SyncLayerTest, AFullPassFoldPushedAfterTheServerFinishedLeavesTheRun) {
    std::unique_ptr<LayerDevice> d = layerDevice();
    await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    Json original = serverLink(QStringLiteral("original"), kPersonal, QStringLiteral("Saved"));
    original["ai_processing_state"] = "pending";
    original["content_hash"] = "same-page";
    backend->putLink(original);
    clock->advance(std::chrono::minutes(1));
    LinksCompanion copy = layerLink(QStringLiteral("copy"), kPersonal, QStringLiteral("Saved again here"));
    copy.contentHash = std::optional<QString>(QStringLiteral("same-page"));
    copy.aiProcessingState = QStringLiteral("none");
    await(d->db->insert(copy));
    d->titleLock->locked.insert(QStringLiteral("copy")); // the title was typed
    bool finished = false;
    QObject hook;
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &hook, [&](const RecordedRequest& r) {
        if (!finished && r.method == "POST" && r.path.endsWith(QStringLiteral("/links/batch")) &&
            r.body.contains("original")) {
            finished = true;
            backend->patchLink(QStringLiteral("original"), serverRun());
        }
    });

    runSync(*d, true);

    ASSERT_TRUE(finished) << "the fold went up";
    const Json server = *backend->link(QStringLiteral("original"));
    EXPECT_EQ(server["title"], "Saved again here");
    expectServerRun(server);
    EXPECT_FALSE(rowOf(*d, QStringLiteral("copy")));
    clock->advance(std::chrono::minutes(1));
    runSync(*d, false);
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("original"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(row->contentSummary, std::optional<QString>(QStringLiteral("Summary from the server")));
}

// A copy saved here is pushed alone and dropped by the server as a duplicate of an entry this device
// holds awaiting its run; the copy folds into that entry here. The survivor still awaits its run:
// when the server finishes it while the next pass is out, the pass's push of the merged entry leaves
// the run, and the device takes it.
TEST_F(SyncLayerTest, AnEntryAwaitingItsRunKeepsAwaitingItWhenACopyFoldsIntoIt) {
    std::unique_ptr<LayerDevice> d = layerDevice();
    await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    Json original = serverLink(QStringLiteral("original"), kPersonal, QStringLiteral("Saved"));
    original["ai_processing_state"] = "pending";
    original["content_hash"] = "same-page";
    backend->putLink(original);
    runSync(*d, true);
    clock->advance(std::chrono::minutes(1));
    LinksCompanion copy = layerLink(QStringLiteral("copy"), kPersonal, QStringLiteral("Saved again here"));
    copy.contentHash = std::optional<QString>(QStringLiteral("same-page"));
    copy.aiProcessingState = QStringLiteral("none");
    await(d->db->insert(copy));
    d->titleLock->locked.insert(QStringLiteral("copy")); // the title was typed
    auto pushCopy = [&d]() -> QCoro::Task<bool> {
        co_return co_await d->repository().pushLinkToRemoteIfOnline(QStringLiteral("copy"));
    };
    drive(pushCopy());
    ASSERT_FALSE(rowOf(*d, QStringLiteral("copy"))) << "the copy folded into the entry";
    EXPECT_EQ(rowOf(*d, QStringLiteral("original"))->aiProcessingState, QStringLiteral("pending"));

    bool finished = false;
    QObject hook;
    QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &hook, [&](const RecordedRequest& r) {
        if (!finished && r.method == "POST" && r.path.endsWith(QStringLiteral("/links/batch")) &&
            r.body.contains("original")) {
            finished = true;
            backend->patchLink(QStringLiteral("original"), serverRun());
        }
    });
    clock->advance(std::chrono::minutes(1));
    runSync(*d, false);

    ASSERT_TRUE(finished) << "the merged entry went up";
    const Json server = *backend->link(QStringLiteral("original"));
    EXPECT_EQ(server["title"], "Saved again here");
    expectServerRun(server);
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("original"));
    EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(row->contentSummary, std::optional<QString>(QStringLiteral("Summary from the server")));
}

// The user edits an entry here and saves the same page again offline. The full pass keeps the
// entry's own record (its edit wins) and folds the copy into it; the differential pass sends both,
// and folds the copy the server drops as a duplicate into the entry. The entry keeps its own processing
// columns: one awaiting its run still awaits it, so the merged record leaves the run the server
// finishes before it arrives and the pass heals the entry from it; one finished here keeps its
// run's state, time and model; both keep their body hash and edited mark.
struct FoldIntoOwnRowCase {
    const char* name;
    bool fullPass;
    bool awaitingRun;
};

void PrintTo(const FoldIntoOwnRowCase& c, std::ostream* os) { *os << c.name; }

class FoldIntoOwnRowTest : public SyncLayerTest, public ::testing::WithParamInterface<FoldIntoOwnRowCase> {};

TEST_P(FoldIntoOwnRowTest, TheSurvivorKeepsItsOwnProcessing) {
    const bool awaiting = GetParam().awaitingRun;
    std::unique_ptr<LayerDevice> d = layerDevice();
    await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    Json original = serverLink(QStringLiteral("original"), kPersonal, QStringLiteral("Saved"));
    original["content_hash"] = "same-page";
    original["ai_processing_state"] = awaiting ? "pending" : "completed";
    if (!awaiting) {
        original["content_summary"] = "Summary held here";
    }
    backend->putLink(original);
    runSync(*d, true);
    LinksCompanion own;
    own.bodyHash = std::optional<QString>(QStringLiteral("body-1"));
    own.contentEdited = true;
    if (!awaiting) {
        own.aiProcessedAt = std::optional<QDateTime>(clock->now().toUTC());
        own.aiModelUsed = std::optional<QString>(QStringLiteral("model-here"));
    }
    await(d->db->update(own, QStringLiteral("id = ?"), {QStringLiteral("original")}));
    const LinkEntry before = *rowOf(*d, QStringLiteral("original"));
    clock->advance(std::chrono::minutes(1));
    LinksCompanion retitled;
    retitled.title = QStringLiteral("Retitled here");
    editLocal(*d->db, QStringLiteral("original"), retitled);
    clock->advance(std::chrono::seconds(30));
    LinksCompanion copy = layerLink(QStringLiteral("copy"), kPersonal, QStringLiteral("Saved again here"));
    copy.contentHash = std::optional<QString>(QStringLiteral("same-page"));
    copy.aiProcessingState = QStringLiteral("none");
    await(d->db->insert(copy));
    d->titleLock->locked.insert(QStringLiteral("copy")); // the title was typed
    bool finished = false;
    QObject hook;
    if (awaiting) {
        QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &hook, [&](const RecordedRequest& r) {
            if (!finished && r.method == "POST" && r.path.endsWith(QStringLiteral("/links/batch")) &&
                r.body.contains("original")) {
                finished = true;
                backend->patchLink(QStringLiteral("original"), serverRun());
            }
        });
    }

    runSync(*d, GetParam().fullPass);

    ASSERT_FALSE(rowOf(*d, QStringLiteral("copy"))) << "the copy folded into the entry";
    const std::optional<LinkEntry> row = rowOf(*d, QStringLiteral("original"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->bodyHash, before.bodyHash);
    EXPECT_EQ(row->contentEdited, before.contentEdited);
    const Json server = *backend->link(QStringLiteral("original"));
    EXPECT_EQ(server["title"], "Saved again here");
    if (!awaiting) {
        EXPECT_EQ(row->aiProcessingState, before.aiProcessingState);
        EXPECT_EQ(row->aiProcessedAt, before.aiProcessedAt);
        EXPECT_EQ(row->aiModelUsed, before.aiModelUsed);
        EXPECT_EQ(row->contentSummary, std::optional<QString>(QStringLiteral("Summary held here")));
        return;
    }
    // Still awaited after the fold, the run is healed by the same pass from the server's record.
    ASSERT_TRUE(finished) << "the merged entry went up";
    expectServerRun(server);
    EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
    EXPECT_EQ(row->contentSummary, std::optional<QString>(QStringLiteral("Summary from the server")));
    EXPECT_EQ(row->aiModelUsed, std::optional<QString>(QStringLiteral("model-s")));
}

INSTANTIATE_TEST_SUITE_P(Survivors, FoldIntoOwnRowTest,
                         ::testing::Values(FoldIntoOwnRowCase{"FullPassAwaitingItsRun", true, true},
                                           FoldIntoOwnRowCase{"FullPassFinishedHere", true, false},
                                           FoldIntoOwnRowCase{"DifferentialPassAwaitingItsRun", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
