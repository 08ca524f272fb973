/*
 * Checks what happens to a shared page: a duplicate in the same workspace is reported, anything
 * else is saved as a pending entry and then either pushed or left to the processing hook. The link
 * fake supplies stored entries and failures, and the two id lists in the fixture show where the
 * entry went. Most tests pass an empty hook, which leads straight to the push.
 */
#include "core/domain/usecases/create_link_from_share.h"

#include "core/errors/app_exception.h"
#include "core/domain/fakes/fake_link_repository.h"
#include "support/await.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <QUuid>

namespace qn {
namespace {

class CreateLinkFromShareTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeLinkRepository> links = std::make_shared<test::FakeLinkRepository>();
    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    QStringList pushed;
    QStringList handedOver;

    CreateLinkFromShare::PushCallback pushCallback() {
        // The callback finishes without suspending, so an id is in the list as soon as the use
        // case has called it.
        return [this](QString id) -> QCoro::Task<> {
            pushed.append(id);
            co_return;
        };
    }

    static CreateLinkFromShareRequest request() {
        CreateLinkFromShareRequest r;
        r.userId = QStringLiteral("u1");
        r.workspaceId = QStringLiteral("w1");
        r.url = QStringLiteral("https://example.com/a");
        r.title = QStringLiteral("Shared page");
        r.description = QStringLiteral("why");
        r.sourceType = QStringLiteral("share");
        // The same hash as in existing(), so whether a request counts as a duplicate depends only
        // on the workspace given there.
        r.contentHash = QStringLiteral("hash-a");
        return r;
    }

    LinkEntity existing(const QString& id, const QString& workspaceId) {
        LinkEntity link;
        link.id = id;
        link.userId = QStringLiteral("u1");
        link.workspaceId = workspaceId;
        link.title = QStringLiteral("Saved before");
        link.contentHash = QStringLiteral("hash-a");
        // Inserted straight into the map, not through saveLink, so saveOrder stays empty and lists
        // only what the use case saves.
        links->links.insert(id, link);
        return link;
    }
};

TEST_F(CreateLinkFromShareTest, SavesANewPendingEntryAndPushesIt) {
    CreateLinkFromShare useCase(links, pushCallback(), {}, clock, tasks);
    const auto result = test::awaitTask(useCase.call(request()));

    // The result is a variant; get_if gives null for another alternative, and the assertion stops
    // the test before the pointer is used.
    const auto* saved = std::get_if<CreateLinkSaved>(&result);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->title, QStringLiteral("Shared page"));
    ASSERT_TRUE(links->links.contains(saved->id));
    const LinkEntity link = links->links.value(saved->id);
    // The id is not known in advance, so the test checks only that it is a random, version 4 UUID.
    EXPECT_EQ(QUuid::fromString(link.id).version(), QUuid::Random);
    EXPECT_EQ(link.userId, QStringLiteral("u1"));
    EXPECT_EQ(link.workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(link.url, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(link.description, QStringLiteral("why"));
    EXPECT_EQ(link.sourceType, QStringLiteral("share"));
    EXPECT_EQ(link.contentHash, QStringLiteral("hash-a"));
    EXPECT_EQ(link.aiProcessingState, QStringLiteral("pending"));
    EXPECT_FALSE(link.isFavorite);
    EXPECT_FALSE(link.isRead);
    EXPECT_FALSE(link.isPrivate);
    // Both times are compared with the injected clock, so the use case must take them from there
    // and not from the system time.
    EXPECT_EQ(link.createdAt, clock->now());
    EXPECT_EQ(link.updatedAt, clock->now());
    EXPECT_FALSE(link.categoryId.has_value());
    EXPECT_TRUE(link.tags.isEmpty());
    EXPECT_EQ(pushed, QStringList{saved->id});
}

TEST_F(CreateLinkFromShareTest, SameHashInTheWorkspaceIsADuplicate) {
    existing(QStringLiteral("old"), QStringLiteral("w1"));
    CreateLinkFromShare useCase(links, pushCallback(), {}, clock, tasks);
    const auto result = test::awaitTask(useCase.call(request()));

    const auto* duplicate = std::get_if<CreateLinkDuplicate>(&result);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(duplicate->existing.id, QStringLiteral("old"));
    // A duplicate must neither be written again nor pushed.
    EXPECT_TRUE(links->saveOrder.isEmpty());
    EXPECT_TRUE(pushed.isEmpty());
}

TEST_F(CreateLinkFromShareTest, SameHashInAnotherWorkspaceIsSavedAsNew) {
    // The user and the hash are the same and only the workspace differs, so this fails if the
    // lookup is made without the workspace.
    existing(QStringLiteral("old"), QStringLiteral("w2"));
    CreateLinkFromShare useCase(links, pushCallback(), {}, clock, tasks);
    const auto result = test::awaitTask(useCase.call(request()));
    EXPECT_TRUE(std::holds_alternative<CreateLinkSaved>(result));
    EXPECT_EQ(links->saveOrder.size(), 1);
}

TEST_F(CreateLinkFromShareTest, WithoutHashNoLookupIsMade) {
    CreateLinkFromShare useCase(links, pushCallback(), {}, clock, tasks);
    auto r = request();
    // Without a hash there is nothing to compare, so the use case must skip the lookup and save
    // directly.
    r.contentHash.reset();
    test::awaitTask(useCase.call(r));
    EXPECT_EQ(links->findCalls, 0);
    EXPECT_EQ(links->saveOrder.size(), 1);
}

TEST_F(CreateLinkFromShareTest, FailingLookupStillSaves) {
    // The duplicate check is a courtesy: when it fails, the page is still saved, at the risk of a
    // second copy.
    links->findError = std::make_exception_ptr(DatabaseException(QStringLiteral("Failed to find link by content hash")));
    CreateLinkFromShare useCase(links, pushCallback(), {}, clock, tasks);
    const auto result = test::awaitTask(useCase.call(request()));
    EXPECT_TRUE(std::holds_alternative<CreateLinkSaved>(result));
    EXPECT_EQ(links->saveOrder.size(), 1);
}

TEST_F(CreateLinkFromShareTest, FailingSavePropagatesAndPushesNothing) {
    // Unlike the lookup, a failing save has to reach the caller, and no id may be pushed for an
    // entry that was not stored.
    links->saveError = std::make_exception_ptr(DatabaseException(QStringLiteral("Failed to save link")));
    CreateLinkFromShare useCase(links, pushCallback(), {}, clock, tasks);
    EXPECT_THROW(test::awaitTask(useCase.call(request())), DatabaseException);
    EXPECT_TRUE(pushed.isEmpty());
}

TEST_F(CreateLinkFromShareTest, PrivateShareIsPushedAndNeverHandedToProcessing) {
    CreateLinkFromShare useCase(
        links, pushCallback(),
        [this](QString id) -> QCoro::Task<bool> {
            handedOver.append(id);
            // This hook would accept any entry. If a private one were handed to it, the push would
            // be withheld and both expectations would fail.
            co_return true;
        },
        clock, tasks);
    auto r = request();
    r.isPrivate = true;
    const auto result = test::awaitTask(useCase.call(r));
    EXPECT_EQ(pushed, QStringList{std::get<CreateLinkSaved>(result).id});
    EXPECT_TRUE(handedOver.isEmpty());
}

TEST_F(CreateLinkFromShareTest, PushWaitsForTheHooksAnswer) {
    // The test holds the hook's answer back through this stream, which makes the time between the
    // save and the answer observable.
    auto answer = std::make_shared<StreamController<bool>>();
    CreateLinkFromShare useCase(
        links, pushCallback(),
        [this, answer](QString id) -> QCoro::Task<bool> {
            handedOver.append(id);
            // Kept as a local so that the stream lives in the coroutine while it is suspended on
            // first().
            const Stream<bool> stream = answer->stream();
            co_return co_await stream.first();
        },
        clock, tasks);
    // The call returns although the hook is still waiting, which shows that its answer is handled
    // apart from the result.
    const auto result = test::awaitTask(useCase.call(request()));
    const QString id = std::get<CreateLinkSaved>(result).id;
    EXPECT_EQ(handedOver, QStringList{id});
    EXPECT_TRUE(pushed.isEmpty()) << "the call must not wait for, nor pre-empt, the hook";
    // false means the hook did not take the entry. The waiting coroutine resumes during this call,
    // so the push can be checked on the next line without further waiting.
    answer->add(false);
    EXPECT_EQ(pushed, QStringList{id});
}

enum class HookOutcome { taken, declined, fails };

// Adds a parameter to the fixture above, so the same request can be run against each outcome.
class CreateLinkHookOutcome : public CreateLinkFromShareTest, public ::testing::WithParamInterface<HookOutcome> {};

TEST_P(CreateLinkHookOutcome, PushesOnlyWhenProcessingDidNotTakeTheEntry) {
    const HookOutcome outcome = GetParam();
    CreateLinkFromShare useCase(
        links, pushCallback(),
        [outcome](QString) -> QCoro::Task<bool> {
            if (outcome == HookOutcome::fails) {
                // Thrown inside the coroutine, so the error is carried by the task and meets the
                // use case when it awaits the hook.
                throw std::runtime_error("hook failed");
            }
            co_return outcome == HookOutcome::taken;
        },
        clock, tasks);
    test::awaitTask(useCase.call(request()));
    // A failing hook counts like one that declined: taken gives 0 pushes, declined and fails give
    // 1 each, so an error in processing does not keep the entry from being pushed.
    EXPECT_EQ(pushed.size(), outcome == HookOutcome::taken ? 0 : 1);
}

// Supplies the parameter values; the test above runs once for each of them.
INSTANTIATE_TEST_SUITE_P(Outcomes, CreateLinkHookOutcome,
                         ::testing::Values(HookOutcome::taken, HookOutcome::declined, HookOutcome::fails));

} // namespace
} // namespace qn
