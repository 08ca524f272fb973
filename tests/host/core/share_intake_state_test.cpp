/*
 * Tests the slot that holds shared items until the library takes them, and the handler that fills
 * it. storeShareItem puts items in; they come out as the answer to getInitialMedia or through the
 * sink given to listen(), which cancel() detaches. Both ways draw on the same waiting items, so
 * the order of the calls decides what comes out where, and a reset removes only what was fetched
 * or emitted before. The script table runs such orders step by step, and the single tests look at
 * sinks that call back into the slot.
 */
#include "host/core/share_intake_state.h"

#include "fake_file_system.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

using Status = MethodResult::Status;

class ShareIntakeStateTest : public ::testing::Test {
protected:
    // Every sink made here appends to the same list, so an item emitted again after a second
    // listen would show up as a duplicate.
    ShareIntakeState::Sink sink() {
        return [this](const std::string& item) { events.push_back(item); };
    }
    MethodResult initialMedia() { return state.handleMethod("getInitialMedia"); }

    ShareIntakeState state;
    std::vector<std::string> events;
};

// ---- items that arrive before the library listens wait, in order, until it takes them ------------

// One step a line: "store:<item>", "get" (getInitialMedia), "reset", "listen", "cancel".
struct SlotScriptCase {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> events;
    // One entry for each "get" step, nullopt where no initial item was there to answer with.
    std::vector<std::optional<std::string>> answers;
};

class ShareIntakeQueueTest : public ::testing::TestWithParam<SlotScriptCase> {};

TEST_P(ShareIntakeQueueTest, LosesNoItem) {
    ShareIntakeState state;
    std::vector<std::string> events;
    std::vector<std::optional<std::string>> answers;
    for (const std::string& step : GetParam().steps) {
        // With position 0, rfind compares only at the start, so this is a prefix test. "store:"
        // has six characters, and "store:a" therefore stores "a".
        if (step.rfind("store:", 0) == 0) {
            state.storeShareItem(step.substr(6));
        } else if (step == "get") {
            answers.push_back(state.handleMethod("getInitialMedia").value);
        } else if (step == "reset") {
            EXPECT_EQ(state.handleMethod("reset"), (MethodResult{Status::success, std::nullopt}));
        } else if (step == "listen") {
            state.listen([&events](const std::string& item) { events.push_back(item); });
        } else if (step == "cancel") {
            state.cancel();
        } else {
            // FAIL also leaves the test, so a misspelt step cannot pass as one that does nothing.
            FAIL() << "unknown step " << step;
        }
    }
    EXPECT_EQ(events, GetParam().events);
    EXPECT_EQ(answers, GetParam().answers);
}

using Answers = std::vector<std::optional<std::string>>;
// In the first script "get" answers a, the reset removes just a, and listen still finds b to emit;
// the second reset takes b, so the last "get" has no answer. In the second script no reset lies
// between "get" and "listen", so a is answered and emitted as well. Where b arrives between the
// fetch and the reset, it moves up and becomes the next initial item.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ShareIntakeQueueTest,
    ::testing::Values(
        // The library's own order: the cold start fetches and resets, then its listen arrives.
        SlotScriptCase{"TwoStartsBeforeTheLibraryListens",
                       {"store:a", "store:b", "get", "reset", "listen", "reset", "get"},
                       {"b"},
                       Answers{"a", std::nullopt}},
        SlotScriptCase{"ListenBeforeTheResetEmitsEveryItem",
                       {"store:a", "store:b", "store:c", "get", "listen", "reset", "get"},
                       {"a", "b", "c"},
                       Answers{"a", std::nullopt}},
        SlotScriptCase{"OneStartPerFileInOrder",
                       {"store:1", "store:2", "store:3", "store:4", "store:5", "listen"},
                       {"1", "2", "3", "4", "5"},
                       {}},
        SlotScriptCase{"FetchedAgainUntilReset", {"store:a", "get", "get", "reset", "get"}, {}, Answers{"a", "a", std::nullopt}},
        // A reset takes only what the library has seen.
        SlotScriptCase{"AnItemArrivingAfterTheFetchOutlivesTheReset",
                       {"store:a", "get", "store:b", "reset", "get", "listen"},
                       {"b"},
                       Answers{"a", "b"}},
        SlotScriptCase{"ResetWithNothingFetchedTakesNothing", {"store:a", "reset", "get"}, {}, Answers{"a"}},
        SlotScriptCase{"AfterCancelItemsWaitBehindEachOther",
                       {"listen", "store:a", "cancel", "store:b", "store:c", "listen", "store:d"},
                       {"a", "b", "c", "d"},
                       {}},
        SlotScriptCase{"NothingStoredNothingEmitted", {"get", "listen", "reset", "get"}, {}, Answers{std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// The sink stores x while listen is still handing out the waiting items. x has to join the end of
// the queue: emitting it at once would put it before b, which arrived earlier.
TEST_F(ShareIntakeStateTest, AnItemStoredByTheSinkComesAfterTheWaitingOnes) {
    state.storeShareItem("a");
    state.storeShareItem("b");
    state.listen([this](const std::string& item) {
        events.push_back(item);
        if (item == "a") {
            state.storeShareItem("x");
        }
    });
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "x"}));
}

TEST_F(ShareIntakeStateTest, ListenEmitsTheUndeliveredItemOnce) {
    state.storeShareItem("a");
    state.listen(sink());
    EXPECT_EQ(events, std::vector<std::string>{"a"});
    EXPECT_TRUE(state.delivered());
    state.cancel();
    // The delivery is remembered beyond the cancel, so a new listener does not get the same item a
    // second time.
    state.listen(sink());
    EXPECT_EQ(events, std::vector<std::string>{"a"});
    // Still the initial item: the library answers the cold start and the stream both, and tells
    // the repetition apart itself.
    EXPECT_EQ(initialMedia().value, "a");
}

// Items that arrive while a sink is attached go straight to it and do not become the initial item,
// so getInitialMedia has no answer here. latest() follows the newest item either way.
TEST_F(ShareIntakeStateTest, WhileListeningEveryItemIsEmittedAndTheInitialOneStays) {
    state.listen(sink());
    state.storeShareItem("a");
    state.storeShareItem("b");
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(initialMedia().value, std::nullopt);
    EXPECT_EQ(state.latest(), "b");
}

TEST_F(ShareIntakeStateTest, AfterCancelItemsWaitForTheNextListen) {
    state.listen(sink());
    state.cancel();
    state.storeShareItem("a");
    EXPECT_TRUE(events.empty());
    // Asking for the initial item does not take it out of the queue, so the next listen still
    // emits it.
    EXPECT_EQ(initialMedia().value, "a");
    state.listen(sink());
    EXPECT_EQ(events, std::vector<std::string>{"a"});
}

// Method names are compared exactly, so "Reset" is not "reset". If it were taken as one after a
// fetch, the item would be gone.
TEST_F(ShareIntakeStateTest, UnknownMethodsAreNotImplementedAndChangeNothing) {
    state.storeShareItem("a");
    for (const char* method : {"getLatestMedia", "", "GETINITIALMEDIA", "Reset"}) {
        EXPECT_EQ(state.handleMethod(method), (MethodResult{Status::notImplemented, std::nullopt})) << method;
    }
    EXPECT_EQ(initialMedia().value, "a");
}

// The reset arrives while listen is still inside the sink call, so it changes the waiting items in
// the middle of their delivery. An emitted item counts as seen: the reset removes it although
// nothing fetched it, and latest() is empty afterwards.
TEST_F(ShareIntakeStateTest, ASinkThatResetsWhileItRunsIsSafe) {
    state.storeShareItem("a");
    state.listen([this](const std::string& item) {
        events.push_back(item);
        state.handleMethod("reset");
    });
    EXPECT_EQ(events, std::vector<std::string>{"a"});
    EXPECT_EQ(state.latest(), std::nullopt);
}

// The file exists in the fake, so its JSON lands in the slot; the join address reaches the
// callback unchanged; the relative name reaches neither. The returned kind tells the caller which
// way the argument went.
TEST(ShareArgumentHandlerTest, ItemsGoToTheSlotAddressesToTheRouterTheRestNowhere) {
    FakeFileSystem files;
    files.addFile("/f.txt");
    ShareIntakeState state;
    std::vector<std::string> opened;
    ShareArgumentHandler handler(state, files, [&](const std::string& address) { opened.push_back(address); });

    EXPECT_EQ(handler.handleShareArgument("/f.txt"), Classified::Kind::item);
    EXPECT_EQ(handler.handleShareArgument("quorvelin://join/T"), Classified::Kind::address);
    EXPECT_EQ(handler.handleShareArgument("notes.txt"), Classified::Kind::nothing);
    EXPECT_EQ(state.initial(), R"([{"path":"/f.txt","type":"file"}])");
    EXPECT_EQ(opened, std::vector<std::string>{"quorvelin://join/T"});
}

} // namespace
} // namespace qn::host
