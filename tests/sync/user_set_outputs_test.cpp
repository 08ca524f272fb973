// A description the user clears and a category the user picks on an entry awaiting its run are the
// user's: the run the server finishes, met by either pass (its overlay of a finished record and the
// processing reconciler alike), does not replace them here or on the server, whatever the devices'
// clocks say against the server's. Outputs the user never touched stay the run's: a later favourite
// does not keep the old ones over a re-run's.

#include "sync/personal_workspace_reconciler.h"
#include "sync/sync_pass_support.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kEntryId = QStringLiteral("entry");
const QString kFirstRunsCategory = QStringLiteral("g-first");
const QString kUserSetRunsCategory = QStringLiteral("g-run");
const QString kUserSetPickedCategory = QStringLiteral("g-users");
const QString kTypedDescription = QStringLiteral("Typed at save");
const QString kUserSetRunsSummary = QStringLiteral("Summary of the run");
const QString kRunsDescription = QStringLiteral("Described by the run");

enum class UserSetPass { Differential, Full, SingleLinkThenDifferential };

class UserSetOutputsTest : public SyncLayerTest {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        for (const QString& id : {kFirstRunsCategory, kUserSetRunsCategory, kUserSetPickedCategory}) {
            backend->putGlobalCategory(Json{{"id", toStdString(id)}, {"canonical_key", toStdString(id)},
                                            {"translations", Json{{"de", toStdString(id)}}}});
        }
        d = layerDevice();
        await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    }

    // The entry on the server and here, in the given processing state.
    void syncedEntry(const char* state, const Json& fields = Json::object()) {
        Json record = serverLink(kEntryId, workspace, QStringLiteral("Saved"));
        record["ai_processing_state"] = state;
        record["description"] = toStdString(kTypedDescription);
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            record[it.key()] = it.value();
        }
        backend->putLink(record);
        runSync(*d, true);
        ASSERT_EQ(rowOf(*d, kEntryId)->aiProcessingState, QString::fromLatin1(state));
        clock->advance(std::chrono::minutes(1));
    }

    // The server finishes a run, stamped with the server's own clock. The run gives no description.
    void finishRunOnServer(const QString& category) {
        const std::string now = toStdString(backend->serverTime().toString(Qt::ISODateWithMs));
        backend->patchLink(kEntryId, Json{{"ai_processing_state", "completed"},
                                          {"ai_processed_at", now},
                                          {"ai_model_used", "model-s"},
                                          {"content_summary", toStdString(kUserSetRunsSummary)},
                                          {"category_id", toStdString(category)},
                                          {"updated_at", now}});
        clock->advance(std::chrono::minutes(1));
    }

    // The run finishes on the server as above, with a description of its own besides.
    void finishDescribingRunOnServer() {
        backend->patchLink(kEntryId, Json{{"description", toStdString(kRunsDescription)}});
        finishRunOnServer(kUserSetRunsCategory);
    }

    // An edit made here the way the repositories make it.
    void editHere(const LinkEntityChanges& changes) {
        const std::optional<LinkEntity> held = await(d->links->getLinkById(kEntryId, kUser));
        ASSERT_TRUE(held.has_value());
        LinkEntityChanges stamped = changes;
        stamped.updatedAt = clock->now();
        await(d->links->updateLink(held->copyWith(stamped)));
        clock->advance(std::chrono::minutes(1));
    }

    void clearDescriptionHere() {
        d->titleLock->descriptionSet.insert(kEntryId);
        editHere({.description = std::optional<QString>()});
    }

    void pickCategoryHere() {
        d->titleLock->categorySet.insert(kEntryId);
        editHere({.categoryId = std::optional<QString>(kUserSetPickedCategory)});
    }

    void pass(UserSetPass kind) {
        switch (kind) {
        case UserSetPass::Differential:
            runSync(*d, false);
            break;
        case UserSetPass::Full:
            runSync(*d, true);
            break;
        case UserSetPass::SingleLinkThenDifferential: {
            auto push = [this]() -> QCoro::Task<bool> {
                co_return co_await d->repository().pushLinkToRemoteIfOnline(kEntryId);
            };
            EXPECT_TRUE(drive(push()));
            clock->advance(std::chrono::minutes(1));
            runSync(*d, false);
            break;
        }
        }
        clock->advance(std::chrono::minutes(1));
    }

    // The finished run everywhere, with the description and category given.
    void expectEverywhere(const std::optional<QString>& description, const QString& category) {
        const std::optional<LinkEntry> row = rowOf(*d, kEntryId);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->aiProcessingState, QStringLiteral("completed"));
        EXPECT_EQ(row->contentSummary, std::optional<QString>(kUserSetRunsSummary));
        EXPECT_EQ(row->description, description);
        EXPECT_EQ(row->categoryId, std::optional<QString>(category));
        const Json server = *backend->link(kEntryId);
        EXPECT_EQ(server.value("description", Json()), description ? Json(toStdString(*description)) : Json(nullptr));
        EXPECT_EQ(server.value("category_id", Json()), Json(toStdString(category)));
        EXPECT_EQ(server.value("ai_processing_state", Json()), Json("completed"));
    }

    std::unique_ptr<LayerDevice> d;
    // The entry's workspace. The pass of the personal workspace, which goes first, reconciles a
    // team entry's finished run before the team's own pass meets its record.
    QString workspace = kPersonal;
};

// ---- a cleared description stays cleared through the finished run ----

struct ClearedDescriptionCase {
    const char* name;
    UserSetPass pass;
    // The clear goes up (by this pass) before the server finishes the run; otherwise the run
    // finishes while the clear is still unsent here.
    bool pushedBeforeRun;
    // The run writes a description of its own over the server's.
    bool runDescribes = false;
    // An entry of the team workspace.
    bool team = false;
};

void PrintTo(const ClearedDescriptionCase& c, std::ostream* os) { *os << c.name; }

class ClearedDescriptionTest : public UserSetOutputsTest,
                               public ::testing::WithParamInterface<ClearedDescriptionCase> {};

TEST_P(ClearedDescriptionTest, StaysClearedHereAndOnTheServer) {
    const ClearedDescriptionCase& c = GetParam();
    workspace = c.team ? kTeam : kPersonal;
    syncedEntry("pending");
    clearDescriptionHere();
    if (c.pushedBeforeRun) {
        pass(c.pass);
        EXPECT_TRUE(backend->link(kEntryId)->value("description", Json("absent")).is_null())
            << "the clear reaches the server while the run is awaited";
    }
    if (c.runDescribes) {
        finishDescribingRunOnServer();
    } else {
        finishRunOnServer(kUserSetRunsCategory);
    }

    pass(c.pass == UserSetPass::SingleLinkThenDifferential ? UserSetPass::Differential : c.pass);
    {
        SCOPED_TRACE("after the pass that met the run");
        expectEverywhere(std::nullopt, kUserSetRunsCategory);
    }
    pass(UserSetPass::Differential);
    SCOPED_TRACE("after the next pass");
    expectEverywhere(std::nullopt, kUserSetRunsCategory);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, ClearedDescriptionTest,
    ::testing::Values(
        ClearedDescriptionCase{"DifferentialClearSentBeforeTheRun", UserSetPass::Differential, true},
        ClearedDescriptionCase{"FullClearSentBeforeTheRun", UserSetPass::Full, true},
        ClearedDescriptionCase{"SingleLinkClearSentBeforeTheRun", UserSetPass::SingleLinkThenDifferential,
                               true},
        ClearedDescriptionCase{"DifferentialClearUnsentAtTheRun", UserSetPass::Differential, false},
        ClearedDescriptionCase{"FullClearUnsentAtTheRun", UserSetPass::Full, false},
        ClearedDescriptionCase{"DifferentialClearSentRunDescribes", UserSetPass::Differential, true, true},
        ClearedDescriptionCase{"FullClearSentRunDescribes", UserSetPass::Full, true, true},
        ClearedDescriptionCase{"DifferentialClearUnsentRunDescribes", UserSetPass::Differential, false, true},
        ClearedDescriptionCase{"FullClearUnsentRunDescribes", UserSetPass::Full, false, true},
        ClearedDescriptionCase{"TeamDifferentialClearSentRunDescribes", UserSetPass::Differential, true, true,
                               true},
        ClearedDescriptionCase{"TeamFullClearSentRunDescribes", UserSetPass::Full, true, true, true},
        ClearedDescriptionCase{"TeamDifferentialClearUnsentRunDescribes", UserSetPass::Differential, false,
                               true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a category picked here stands, whatever the clocks ----

struct PickedCategoryCase {
    const char* name;
    bool fullPass;
    // Picked after the server finished the run (the device has not met it yet); otherwise before.
    bool pickedAfterRun;
    // How far the server's clock runs ahead of the devices' (behind when negative).
    std::chrono::seconds serverAhead;
};

void PrintTo(const PickedCategoryCase& c, std::ostream* os) { *os << c.name; }

class PickedCategoryTest : public UserSetOutputsTest, public ::testing::WithParamInterface<PickedCategoryCase> {};

TEST_P(PickedCategoryTest, StandsThroughTheRunHereAndOnTheServer) {
    const PickedCategoryCase& c = GetParam();
    backend->setServerClockOffset(c.serverAhead);
    syncedEntry("pending");
    if (c.pickedAfterRun) {
        finishRunOnServer(kUserSetRunsCategory);
        pickCategoryHere();
    } else {
        pickCategoryHere();
        finishRunOnServer(kUserSetRunsCategory);
    }

    runSync(*d, c.fullPass);
    clock->advance(std::chrono::minutes(1));
    {
        SCOPED_TRACE("after the pass that met the run");
        expectEverywhere(kTypedDescription, kUserSetPickedCategory);
    }
    runSync(*d, false);
    SCOPED_TRACE("after the next pass");
    expectEverywhere(kTypedDescription, kUserSetPickedCategory);
}

constexpr std::chrono::seconds kHour{3600};
constexpr std::chrono::seconds kMinute{60};

INSTANTIATE_TEST_SUITE_P(
    Clocks, PickedCategoryTest,
    ::testing::Values(PickedCategoryCase{"DifferentialPickedBeforeTheRun", false, false, {}},
                      PickedCategoryCase{"FullPickedBeforeTheRun", true, false, {}},
                      PickedCategoryCase{"DifferentialPickedAfterTheRun", false, true, {}},
                      PickedCategoryCase{"FullPickedAfterTheRun", true, true, {}},
                      PickedCategoryCase{"DifferentialPickedAfterDevicesAnHourBehind", false, true, kHour},
                      PickedCategoryCase{"FullPickedAfterDevicesAnHourBehind", true, true, kHour},
                      PickedCategoryCase{"DifferentialPickedAfterDevicesAMinuteBehind", false, true, kMinute * 2},
                      PickedCategoryCase{"FullPickedAfterDevicesAMinuteBehind", true, true, kMinute * 2},
                      PickedCategoryCase{"DifferentialPickedAfterDevicesAnHourAhead", false, true, -kHour},
                      PickedCategoryCase{"FullPickedAfterDevicesAnHourAhead", true, true, -kHour},
                      PickedCategoryCase{"DifferentialPickedBeforeDevicesAnHourAhead", false, false, -kHour},
                      PickedCategoryCase{"FullPickedBeforeDevicesAMinuteAhead", true, false, -kMinute}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a record sent back carries no read state ----

// The run goes over a description the user typed; the pass writes the user's text over the run's
// and sends the record back. It goes without the read state the server's record carried, stamped
// with the server's clock (an hour ahead): a read toggle made here afterwards is the one that stands.
class RepushReadStateTest : public UserSetOutputsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RepushReadStateTest, ALaterToggleHereStands) {
    const bool fullPass = GetParam();
    backend->setServerClockOffset(kHour);
    syncedEntry("pending");
    d->titleLock->descriptionSet.insert(kEntryId);
    finishDescribingRunOnServer();
    runSync(*d, fullPass);
    clock->advance(std::chrono::minutes(1));
    ASSERT_EQ(backend->link(kEntryId)->value("description", Json()), Json(toStdString(kTypedDescription)));
    EXPECT_FALSE(backend->userState(kUser, kEntryId).has_value())
        << "the record sent back wrote a read state";

    ASSERT_TRUE(await(d->links->setReadState(kEntryId, true, clock->now())));
    clock->advance(std::chrono::minutes(1));
    runSync(*d, fullPass);
    runSync(*d, false);

    EXPECT_TRUE(rowOf(*d, kEntryId)->isRead);
    const std::optional<Json> state = backend->userState(kUser, kEntryId);
    ASSERT_TRUE(state.has_value());
    EXPECT_TRUE(state->value("is_read", false));
}

INSTANTIATE_TEST_SUITE_P(Clocks, RepushReadStateTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Full" : "Differential"); });

// ---- a later favourite keeps no untouched output over a re-run's ----

struct RerunFavouriteCase {
    const char* name;
    bool fullPass;
    std::chrono::seconds serverAhead;
};

void PrintTo(const RerunFavouriteCase& c, std::ostream* os) { *os << c.name; }

class RerunFavouriteTest : public UserSetOutputsTest, public ::testing::WithParamInterface<RerunFavouriteCase> {};

TEST_P(RerunFavouriteTest, TheRerunsCategoryArrives) {
    const RerunFavouriteCase& c = GetParam();
    backend->setServerClockOffset(c.serverAhead);
    syncedEntry("completed", Json{{"category_id", toStdString(kFirstRunsCategory)},
                                  {"content_summary", "Summary of the first run"}});
    // The re-run asked here reaches the server through its processing request, and the server
    // finishes it with a category of its own.
    editHere({.aiProcessingState = QStringLiteral("pending_reprocess")});
    backend->patchLink(kEntryId, Json{{"ai_processing_state", "processing"}});
    finishRunOnServer(kUserSetRunsCategory);
    // The forced call's answer brings the run's results into the row and releases the request.
    editHere({.contentSummary = std::optional<QString>(kUserSetRunsSummary),
              .categoryId = std::optional<QString>(kUserSetRunsCategory),
              .aiProcessingState = QStringLiteral("completed")});
    d->reprocessRequests->release(kEntryId);
    editHere({.isFavorite = true});

    runSync(*d, c.fullPass);
    clock->advance(std::chrono::minutes(1));
    {
        SCOPED_TRACE("after the pass that met the re-run");
        expectEverywhere(kTypedDescription, kUserSetRunsCategory);
        EXPECT_TRUE(rowOf(*d, kEntryId)->isFavorite);
        EXPECT_EQ(backend->link(kEntryId)->value("is_favorite", Json()), Json(true));
    }
    runSync(*d, false);
    SCOPED_TRACE("after the next pass");
    expectEverywhere(kTypedDescription, kUserSetRunsCategory);
}

INSTANTIATE_TEST_SUITE_P(Clocks, RerunFavouriteTest,
                         ::testing::Values(RerunFavouriteCase{"Differential", false, {}},
                                           RerunFavouriteCase{"Full", true, {}},
                                           RerunFavouriteCase{"DifferentialDevicesAnHourAhead", false, -kHour},
                                           RerunFavouriteCase{"FullDevicesAMinuteAhead", true, -kMinute},
                                           RerunFavouriteCase{"DifferentialDevicesAnHourBehind", false, kHour},
                                           RerunFavouriteCase{"FullDevicesAMinuteBehind", true, kMinute}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- what the server already held from the user stands over the run that went over it ----

struct RunOverSentCase {
    const char* name;
    bool fullPass;
    // The description is cleared here; otherwise a category is picked.
    bool clearDescription;
    // The push that gives the server the user's output back does not reach it.
    bool pushFails;
    // An entry of the team workspace.
    bool team = false;
    // How far the server's clock runs ahead of the devices' (behind when negative).
    int serverAheadSeconds = 0;
};

void PrintTo(const RunOverSentCase& c, std::ostream* os) { *os << c.name; }

class RunOverSentUserSetTest : public UserSetOutputsTest, public ::testing::WithParamInterface<RunOverSentCase> {};

TEST_P(RunOverSentUserSetTest, TheUsersOutputStandsHereAndOnTheServer) {
    const RunOverSentCase& c = GetParam();
    workspace = c.team ? kTeam : kPersonal;
    backend->setServerClockOffset(std::chrono::seconds(c.serverAheadSeconds));
    syncedEntry("pending");
    if (c.clearDescription) {
        clearDescriptionHere();
    } else {
        pickCategoryHere();
    }
    pass(UserSetPass::Differential);
    // The next pass lists the server's copy back: the cursor is past the user's edit.
    pass(UserSetPass::Differential);
    const std::optional<QString> description =
        c.clearDescription ? std::nullopt : std::optional<QString>(kRunsDescription);
    const QString category = c.clearDescription ? kUserSetRunsCategory : kUserSetPickedCategory;
    {
        const Json server = *backend->link(kEntryId);
        ASSERT_EQ(server.value("description", Json()),
                  c.clearDescription ? Json(nullptr) : Json(toStdString(kTypedDescription)));
        ASSERT_EQ(server.value("category_id", Json()),
                  c.clearDescription ? Json(nullptr) : Json(toStdString(kUserSetPickedCategory)));
        const std::optional<LinkEntry> row = rowOf(*d, kEntryId);
        ASSERT_EQ(row->aiProcessingState, QStringLiteral("pending"));
        ASSERT_TRUE(row->syncedAt.has_value());
    }
    // The row is now as the server has it: no change here when the run goes over the user's output.
    finishDescribingRunOnServer();

    if (c.pushFails) {
        backend->failAlways(QStringLiteral("POST /links/batch"), FakeFault::withStatus(500));
    }
    runSync(*d, c.fullPass);
    clock->advance(std::chrono::minutes(1));
    if (c.pushFails) {
        backend->clearFaults();
        SCOPED_TRACE("after the pass whose push failed");
        const std::optional<LinkEntry> row = rowOf(*d, kEntryId);
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->description, description);
        EXPECT_EQ(row->categoryId, std::optional<QString>(category));
        EXPECT_FALSE(row->syncedAt.has_value()) << "what the server lacks is still to be sent";
    } else {
        SCOPED_TRACE("after the pass that met the run");
        expectEverywhere(description, category);
    }
    runSync(*d, false);
    clock->advance(std::chrono::minutes(1));
    SCOPED_TRACE("after the next pass");
    expectEverywhere(description, category);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, RunOverSentUserSetTest,
    ::testing::Values(
        RunOverSentCase{"DifferentialCleared", false, true, false},
        RunOverSentCase{"DifferentialPicked", false, false, false},
        RunOverSentCase{"DifferentialPickedPushFails", false, false, true},
        RunOverSentCase{"FullClearedPushFails", true, true, true},
        RunOverSentCase{"FullPickedPushFails", true, false, true},
        RunOverSentCase{"TeamDifferentialCleared", false, true, false, true},
        RunOverSentCase{"TeamDifferentialPicked", false, false, false, true},
        RunOverSentCase{"TeamDifferentialPickedPushFails", false, false, true, true},
        RunOverSentCase{"TeamFullClearedPushFails", true, true, true, true},
        // The run's record carries the server's time, behind the devices' clocks.
        RunOverSentCase{"DifferentialPickedPushFailsServerAnHourBehind", false, false, true, false, -3600},
        RunOverSentCase{"FullClearedPushFailsServerAMinuteBehind", true, true, true, false, -60},
        RunOverSentCase{"TeamDifferentialPickedServerAnHourBehind", false, false, false, true, -3600},
        RunOverSentCase{"TeamDifferentialClearedServerAMinuteBehind", false, true, false, true, -60},
        RunOverSentCase{"DifferentialPickedServerAnHourAhead", false, false, false, false, 3600}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a fold into a row awaiting its run sends what the user cleared on it ----

struct FoldUserSetCase {
    const char* name;
    UserSetOutputs userSet;
    bool descriptionSent;
    bool categorySent;
};

void PrintTo(const FoldUserSetCase& c, std::ostream* os) { *os << c.name; }

class FoldUserSetTest : public ::testing::TestWithParam<FoldUserSetCase> {};

TEST_P(FoldUserSetTest, TheSurvivorsUserSetNullsGoAsClears) {
    const FoldUserSetCase& c = GetParam();
    LinkEntry own;
    own.id = kEntryId;
    own.aiProcessingState = QStringLiteral("pending");
    LinksCompanion survivor;
    Json merged{{"id", toStdString(kEntryId)},      {"description", nullptr},         {"category_id", nullptr},
                {"content_summary", nullptr},        {"ai_processing_state", "completed"}};
    sync_pass::keepSurvivorsOwnProcessing(survivor, merged, own, c.userSet);
    EXPECT_EQ(merged.contains("description"), c.descriptionSent);
    EXPECT_EQ(merged.contains("category_id"), c.categorySent);
    EXPECT_FALSE(merged.contains("content_summary")) << "an output nobody set stays the server's";
    EXPECT_FALSE(merged.contains("ai_processing_state"));
    EXPECT_EQ(survivor.aiProcessingState.value(), QStringLiteral("pending"));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, FoldUserSetTest,
    ::testing::Values(FoldUserSetCase{"ClearedDescription", UserSetOutputs{.description = true}, true, false},
                      FoldUserSetCase{"ClearedCategory", UserSetOutputs{.category = true}, false, true},
                      FoldUserSetCase{"Both", UserSetOutputs{.description = true, .category = true}, true, true},
                      FoldUserSetCase{"Neither", UserSetOutputs{}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
