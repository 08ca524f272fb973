#include "host/core/share_intake_state.h"

#include "fake_file_system.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

using Status = MethodResult::Status;

class ShareIntakeStateTest : public ::testing::Test {
protected:
    ShareIntakeState::Sink sink() {
        return [this](const std::string& item) { events.push_back(item); };
    }
    MethodResult initialMedia() { return state.handleMethod("getInitialMedia"); }

    ShareIntakeState state;
    std::vector<std::string> events;
};

TEST_F(ShareIntakeStateTest, WithoutListenerTheLastItemWaitsAndIsFetchedAgainUntilReset) {
    state.storeShareItem("a");
    state.storeShareItem("b");
    EXPECT_EQ(initialMedia(), (MethodResult{Status::success, "b"}));
    EXPECT_EQ(initialMedia(), (MethodResult{Status::success, "b"}));
    EXPECT_EQ(state.handleMethod("reset"), (MethodResult{Status::success, std::nullopt}));
    EXPECT_EQ(initialMedia(), (MethodResult{Status::success, std::nullopt}));
    state.listen(sink());
    EXPECT_TRUE(events.empty());
}

TEST_F(ShareIntakeStateTest, ListenEmitsTheUndeliveredItemOnce) {
    state.storeShareItem("a");
    state.listen(sink());
    EXPECT_EQ(events, std::vector<std::string>{"a"});
    EXPECT_TRUE(state.delivered());
    state.cancel();
    state.listen(sink());
    EXPECT_EQ(events, std::vector<std::string>{"a"});
    // Still the initial item: the library answers the cold start and the stream both, and tells
    // the repetition apart itself.
    EXPECT_EQ(initialMedia().value, "a");
}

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
    EXPECT_EQ(initialMedia().value, "a");
    state.listen(sink());
    EXPECT_EQ(events, std::vector<std::string>{"a"});
}

TEST_F(ShareIntakeStateTest, UnknownMethodsAreNotImplementedAndChangeNothing) {
    state.storeShareItem("a");
    for (const char* method : {"getLatestMedia", "", "GETINITIALMEDIA", "Reset"}) {
        EXPECT_EQ(state.handleMethod(method), (MethodResult{Status::notImplemented, std::nullopt})) << method;
    }
    EXPECT_EQ(initialMedia().value, "a");
}

TEST_F(ShareIntakeStateTest, ASinkThatResetsWhileItRunsIsSafe) {
    state.storeShareItem("a");
    state.listen([this](const std::string& item) {
        events.push_back(item);
        state.handleMethod("reset");
    });
    EXPECT_EQ(events, std::vector<std::string>{"a"});
    EXPECT_EQ(state.latest(), std::nullopt);
}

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
