/*
 * Exercises the state behind an entry's detail screen: reading the entry, acting on it, re-reading
 * it while it is processed, and laying a translation over it. One family object hands out the
 * detail, the actions and the translation for an entry id, shares them between the screens that
 * ask, and releases them when the last of those screens is destroyed. Actions write through the
 * repository to the fixture's database, and the tests read the row back to see what was stored.
 * Sync and processing are replaced by callbacks that only record their calls, and the clock moves
 * only when a test advances it.
 */
#include "state/detail/link_detail.h"
#include "state/detail/open_link_original_url_notifier.h"

#include "services/processing/processing_queue_service.h"

#include "state/state_fixture.h"
#include "support/log_lines.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::kUserA;

// The entry id used in nearly every test here; the fake server's paths repeat it as plain text.
const QString L1 = QStringLiteral("l1");

class LinkDetailTest : public test::StateTest {
protected:
    // The base fixture has to come first, because the session, links, clock and tasks handed over
    // below are taken from it.
    void SetUp() override {
        StateTest::SetUp();
        signIn(kUserA);
        // The first callback tells the queue which ids are waiting, the second processes one of
        // them. Processing only notes the id and reports success, so the stored entry keeps
        // whatever state the action gave it.
        queue = ProcessingQueueService::create(
            [this]() -> QCoro::Task<QStringList> {
                // The coroutine returns its own copy, which later changes to the member by a test
                // can't affect.
                const QStringList ids = pendingIds;
                co_return ids;
            },
            [this](QString linkId) -> QCoro::Task<bool> {
                processed << linkId;
                co_return true;
            });
        LinkDetailFamilies::Deps deps;
        deps.session = session.get();
        deps.links = links;
        deps.clock = clock;
        deps.tasks = tasks;
        deps.processingQueue = queue;
        // Counts requests for a sync without running one, so a test can tell an action that
        // changed something from one that did not.
        deps.triggerSync = [this]() -> QCoro::Task<> {
            ++syncTriggers;
            co_return;
        };
        families = std::make_unique<LinkDetailFamilies>(std::move(deps));
    }
    // The families use the queue and the base fixture's objects, so they go first; the queue is
    // disposed of before the base is torn down.
    void TearDown() override {
        families.reset();
        queue->dispose();
        StateTest::TearDown();
    }

    // Looked up afresh at each call, with the fixture's screen as holder. While that screen lives
    // the same object comes back, so calls can be chained on detail() without keeping a reference.
    LinkDetail& detail() { return *families->linkDetail(L1, &screen); }
    LinkDetailActionsNotifier& actions() { return *families->linkDetailActions(L1, &screen); }
    // The entry as stored now.
    LinkEntity stored() { return *await(links->getLinkById(L1, kUserA)); }
    // A value alone is not enough, since an entry keeps its old value while it is read again;
    // loading must have ended as well.
    bool loaded(LinkDetail& d) { return test::pumpUntil([&] { return d.hasValue() && !d.loading(); }); }

    std::shared_ptr<ProcessingQueueService> queue;
    // What the queue is told is waiting. Empty by default, so a trigger then finds nothing to
    // process.
    QStringList pendingIds;
    QStringList processed;
    int syncTriggers = 0;
    // The screen that holds the entry's state.
    QObject screen;
    std::unique_ptr<LinkDetailFamilies> families;
};

TEST_F(LinkDetailTest, TheEntryIsReadForItsOwnerAndAgainForAnotherUser) {
    save(entry(L1, kUserA, std::nullopt));
    ASSERT_TRUE(loaded(detail()));
    EXPECT_TRUE(detail().exists());
    EXPECT_EQ(detail().linkMap().value(QStringLiteral("title")), QStringLiteral("Title l1"));
    // The same id and the same screen give the very same object, not an equal one.
    EXPECT_EQ(families->linkDetail(L1, &screen), &detail());

    signIn(QStringLiteral("user-b"));
    // The former user's entry is not kept on screen while the new read runs.
    EXPECT_FALSE(detail().exists());
    // The read for the other user also ends with a value, and that value is "no such entry": the
    // row still exists but belongs to the first user.
    ASSERT_TRUE(loaded(detail()));
    EXPECT_FALSE(detail().exists());
}

TEST_F(LinkDetailTest, EveryEntryOpenedIsReleasedWithTheScreensThatHeldIt) {
    constexpr int kOpened = 100;
    std::vector<std::unique_ptr<QObject>> screens;
    for (int i = 0; i < kOpened; ++i) {
        const QString id = QStringLiteral("l%1").arg(i);
        screens.push_back(std::make_unique<QObject>());
        families->linkDetail(id, screens.back().get());
        families->linkDetailActions(id, screens.back().get());
        families->detailTranslation(id, screens.back().get());
    }
    // liveCount() counts entries, not objects: 100 ids are 100, although each has three objects.
    EXPECT_EQ(families->liveCount(), kOpened);
    // findChildren() searches recursively, so exactly 300 also shows that the three objects per
    // entry create no further QObject children under the families.
    EXPECT_EQ(families->findChildren<QObject*>().size(), 3 * kOpened);

    // A second screen on the same entry shares its objects and keeps them past the first.
    QObject second;
    EXPECT_EQ(families->linkDetail(QStringLiteral("l0"), &second), families->linkDetail(QStringLiteral("l0"), screens[0].get()));
    // Destroying the 100 screens releases 99 entries at once, before the event loop runs. Only l0
    // remains, held by the second screen.
    screens.clear();
    EXPECT_EQ(families->liveCount(), 1);
    // A QPointer turns null if its object is deleted, so a premature release would show up here
    // and not as a read of freed memory.
    QPointer<LinkDetail> kept = families->linkDetail(QStringLiteral("l0"), &second);
    EXPECT_TRUE(test::pumpUntil([&] { return kept->hasValue() && !kept->loading(); }));

    families->invalidate(QStringLiteral("l1")); // released: nothing is made again
    EXPECT_EQ(families->liveCount(), 1);
}

TEST_F(LinkDetailTest, AReleasedEntryIsMadeAfreshForTheNextScreen) {
    save(entry(L1, kUserA, std::nullopt));
    QPointer<LinkDetail> first;
    {
        // Stands for a screen that is closed at the end of this block; its destruction is what
        // releases the entry.
        QObject opened;
        first = families->linkDetail(L1, &opened);
        ASSERT_TRUE(loaded(*first));
    }
    // Checked directly after the block: the release does not wait for the event loop.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(families->liveCount(), 0);
    ASSERT_TRUE(loaded(detail()));
    EXPECT_TRUE(detail().exists());
}

TEST_F(LinkDetailTest, MarkingAReadEntryWritesNothingAndStartsNoSync) {
    LinkEntity link = entry(L1, kUserA, std::nullopt);
    save(link);
    await(actions().markRead());
    EXPECT_TRUE(stored().isRead);
    // readAt comes from the fixture's clock and can therefore be compared for equality.
    EXPECT_EQ(stored().readAt, now());
    EXPECT_EQ(syncTriggers, 1);

    // Counting begins after the first markRead(), whose update is wanted; from here on a single
    // UPDATE on links would be one too many.
    const auto writes = countStatements(QStringLiteral("UPDATE links"));
    ASSERT_TRUE(loaded(detail()));
    await(actions().markRead());
    EXPECT_EQ(writes->load(), 0);
    EXPECT_EQ(syncTriggers, 1);
}

TEST_F(LinkDetailTest, FavouriteOfAMissingEntryLeavesTheStateAndDeleteReportsWhyItFailed) {
    // The entry was never saved here, so the toggle has nothing to change and may not even report
    // that it is loading.
    QSignalSpy spy(&actions(), &LinkDetailActionsNotifier::stateChanged);
    await(actions().toggleFavorite());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(syncTriggers, 0);

    // Unlike the toggle, a delete of a missing entry is an error: the call returns false and the
    // reason stays in the actions' state.
    EXPECT_FALSE(await(actions().deleteLink()));
    EXPECT_TRUE(actions().hasError());
    EXPECT_EQ(actions().errorText(), QStringLiteral("Link l1 was not deletable by user-a"));

    save(entry(L1, kUserA, std::nullopt));
    // The row was saved behind the detail's back, so it is made to read again before the favourite
    // is toggled.
    detail().invalidate();
    ASSERT_TRUE(loaded(detail()));
    await(actions().toggleFavorite());
    EXPECT_EQ(actions().status(), LinkDetailActionsNotifier::Status::done);
    EXPECT_TRUE(stored().isFavorite);
    EXPECT_TRUE(await(actions().deleteLink()));
    EXPECT_FALSE(actions().hasError());
    // One for the favourite and one for the delete that succeeded. The failed delete asked for no
    // sync.
    EXPECT_EQ(syncTriggers, 2);
}

// A delete says that it starts before anything is written (a list that shows the entry is told
// before it loses it), and that it failed when the entry stays.
struct DeleteNoticeCase {
    // Whether the entry exists before the delete, and whether the delete should then report a
    // failure.
    const char* name;
    bool stored;
    bool failed;
};
// GoogleTest finds this function by its name and argument type and prints the case's name with it,
// where it would otherwise dump the struct's bytes.
void PrintTo(const DeleteNoticeCase& c, std::ostream* os) { *os << c.name; }

class LinkDetailDeleteNoticeTest : public LinkDetailTest, public ::testing::WithParamInterface<DeleteNoticeCase> {};

TEST_P(LinkDetailDeleteNoticeTest, SaysItStartsAndWhetherItFailed) {
    const DeleteNoticeCase& c = GetParam();
    if (c.stored) {
        save(entry(L1, kUserA, std::nullopt));
    }
    // Both spies are connected before the delete begins, since the first signal is sent during the
    // call itself.
    QSignalSpy started(&actions(), &LinkDetailActionsNotifier::deleteStarted);
    QSignalSpy failed(&actions(), &LinkDetailActionsNotifier::deleteFailed);
    // A QCoro task runs at once up to its first suspension, without being awaited. Keeping the
    // task unawaited lets the next check see what was signalled by then.
    QCoro::Task<bool> deleting = actions().deleteLink();
    EXPECT_EQ(started.count(), 1) << "not said before the write";
    // A task can't be copied, so it is moved into await(). The signal for the start must not be
    // repeated when the delete completes.
    EXPECT_EQ(await(std::move(deleting)), !c.failed);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(failed.count(), c.failed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Deletes, LinkDetailDeleteNoticeTest,
                         ::testing::Values(DeleteNoticeCase{"OfAStoredEntry", true, false},
                                           DeleteNoticeCase{"OfAMissingEntry", false, true}),
                         [](const ::testing::TestParamInfo<DeleteNoticeCase>& info) {
                             return std::string(info.param.name);
                         });

// The language before, the text given and the language stored afterwards, where nullopt means that
// none is set. changes tells whether the call should have any effect at all.
struct LanguageCase {
    const char* name;
    std::optional<const char*> current;
    const char* given;
    std::optional<const char*> stored;
    bool changes;
};

class ContentLanguageCases : public LinkDetailTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(ContentLanguageCases, IsTrimmedAndLowerCasedAndAnUnchangedValueDoesNothing) {
    const LanguageCase& c = GetParam();
    LinkEntity link = entry(L1, kUserA, std::nullopt);
    if (c.current) {
        link.contentLanguage = QString::fromLatin1(*c.current);
    }
    // Marks the entry as already synchronised, so the test can see whether the change takes that
    // mark away.
    link.syncedAt = now();
    save(link);
    server.setDefault("POST", api("/links/l1/language"), ok(Json{{"data", Json::object()}}));
    QSignalSpy spy(&actions(), &LinkDetailActionsNotifier::stateChanged);

    await(actions().setContentLanguage(QString::fromLatin1(c.given)));

    const std::optional<QString> expected =
        c.stored ? std::optional<QString>(QString::fromLatin1(*c.stored)) : std::nullopt;
    EXPECT_EQ(stored().contentLanguage, expected);
    // A real change has four effects: one sync request, two state signals, a cleared syncedAt and
    // one request to the server. An unchanged value has none of them.
    EXPECT_EQ(syncTriggers, c.changes ? 1 : 0);
    EXPECT_EQ(spy.count(), c.changes ? 2 : 0);
    EXPECT_EQ(stored().syncedAt.has_value(), !c.changes);
    EXPECT_EQ(server.requestsTo(api("/links/l1/language")).size(), c.changes ? 1 : 0);
}

// "  EN " is trimmed and lower-cased to "en". An empty text clears a stored "de". Blanks with
// nothing stored also reduce to "none", which equals the current value, so that case does nothing.
INSTANTIATE_TEST_SUITE_P(Languages, ContentLanguageCases,
                         ::testing::Values(LanguageCase{"Capitals", std::nullopt, "  EN ", "en", true},
                                           LanguageCase{"Clears", "de", "", std::nullopt, true},
                                           LanguageCase{"Same", "en", "en", "en", false},
                                           LanguageCase{"BlankWhenNone", std::nullopt, "  ", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkDetailTest, AServerFailureOfTheLanguageIsIgnored) {
    save(entry(L1, kUserA, std::nullopt));
    // The server refuses the language, yet the local value is kept, no error is shown and the sync
    // is still requested.
    server.setDefault("POST", api("/links/l1/language"), apiError(400, "Unsupported language"));
    await(actions().setContentLanguage(QStringLiteral("fr")));
    EXPECT_EQ(stored().contentLanguage, QStringLiteral("fr"));
    EXPECT_FALSE(actions().hasError());
    EXPECT_EQ(syncTriggers, 1);
}

// An entry that has been through processing, with its results filled in so that clearing them can
// be seen. Pass nullopt for a note, which has no address to fetch its text from again.
LinkEntity processedEntry(std::optional<QString> url) {
    LinkEntity link = test::StateTest::entry(L1, kUserA, std::nullopt);
    link.url = std::move(url);
    link.description = QStringLiteral("The text");
    link.contentSummary = QStringLiteral("Summary");
    link.contentHash = QStringLiteral("hash-1");
    link.aiTags = QStringLiteral("a,b");
    link.rawInformation = QStringLiteral("raw");
    link.aiModelUsed = QStringLiteral("model");
    link.aiProcessingState = QStringLiteral("completed");
    return link;
}

TEST_F(LinkDetailTest, ProcessingAWebLinkAgainClearsWhatProcessingGivesBack) {
    save(processedEntry(QStringLiteral("https://example.org/a")));
    // Without a waiting id the triggered queue would have nothing to hand to the processing
    // callback.
    pendingIds = {L1};
    test::LogLines log;
    EXPECT_TRUE(await(actions().reProcess()));
    // The id reached the callback through the queue, so reProcess() both stored the new state and
    // started the queue.
    EXPECT_EQ(processed, QStringList{L1});
    const LinkEntity link = stored();
    // The state stays like this because the recording callback never finishes the work. The fields
    // checked below are those cleared for a web link.
    EXPECT_EQ(link.aiProcessingState, QStringLiteral("pending_reprocess"));
    EXPECT_FALSE(link.description);
    EXPECT_FALSE(link.contentHash);
    EXPECT_FALSE(link.contentSummary);
    EXPECT_FALSE(link.rawInformation);
    EXPECT_FALSE(link.aiTags);
    EXPECT_EQ(syncTriggers, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[ReProcess] ▶ reProcess START for l1")));
    EXPECT_TRUE(log.contains(QStringLiteral("  Current state: aiProcessingState=completed, contentHash=hash-1, "
                                            "hasDescription=true, hasSummary=true")));
    EXPECT_TRUE(log.contains(QStringLiteral("  Queue state before trigger: QueueState.idle")));
    EXPECT_TRUE(log.contains(QStringLiteral("◀ reProcess DONE for l1")));
}

TEST_F(LinkDetailTest, ProcessingANoteAgainKeepsItsTextAndDuplicateKey) {
    save(processedEntry(std::nullopt));
    EXPECT_TRUE(await(actions().reProcess()));
    const LinkEntity link = stored();
    EXPECT_EQ(link.aiProcessingState, QStringLiteral("pending_reprocess"));
    // A note's text was typed by hand and can't be fetched again, so it survives together with its
    // hash. Only the derived fields, such as the summary, are cleared.
    EXPECT_EQ(link.description, QStringLiteral("The text"));
    EXPECT_EQ(link.contentHash, QStringLiteral("hash-1"));
    EXPECT_FALSE(link.contentSummary);
    EXPECT_FALSE(link.rawInformation);
}

TEST_F(LinkDetailTest, ProcessingAMissingEntryAgainGivesFalse) {
    test::LogLines log;
    EXPECT_FALSE(await(actions().reProcess()));
    EXPECT_TRUE(log.contains(QStringLiteral("Link not found: l1")));
    // The early way out must end the loading state too, or the screen would stay busy.
    EXPECT_FALSE(actions().loading());
}

TEST_F(LinkDetailTest, TheScreenReReadsEvery2SecondsUntilProcessingEnds) {
    LinkEntity link = entry(L1, kUserA, std::nullopt);
    link.aiProcessingState = QStringLiteral("processing");
    save(link);
    ASSERT_TRUE(loaded(detail()));
    // Having the entry loaded is not enough to start the timer; the screen must also ask for
    // refreshing.
    EXPECT_EQ(clock->pendingCount(), 0);
    detail().setRefreshWhileOpen(true);
    ASSERT_TRUE(clock->armed(LinkDetail::kRefreshInterval));

    QSignalSpy reads(&detail(), &LinkDetail::invalidated);
    // Written past the detail object, as background processing would do it, so only the next timed
    // read can pick up "partial".
    await(links->updateLink(stored().copyWith({.aiProcessingState = QStringLiteral("partial")})));
    // Moves the clock by exactly one interval, which fires the timer once.
    clock->advance(LinkDetail::kRefreshInterval);
    EXPECT_EQ(reads.count(), 1);
    // The entry stays on screen while it is read again.
    EXPECT_TRUE(detail().exists());
    ASSERT_TRUE(test::pumpUntil([&] { return !detail().loading(); }));
    EXPECT_EQ(detail().entity()->aiProcessingState, QStringLiteral("partial"));
    // "partial" ends the processing, so no further read is scheduled after this one.
    EXPECT_FALSE(clock->hasPending(LinkDetail::kRefreshInterval));
}

TEST_F(LinkDetailTest, APrivateEntryInStateNoneIsNotReRead) {
    LinkEntity link = entry(L1, kUserA, std::nullopt);
    // The same entry is polled while it is not private and no longer once it is; with no entry at
    // all there is nothing to poll.
    EXPECT_TRUE(LinkDetail::shouldPollLinkDetailWhileOpen(link));
    link.isPrivate = true;
    EXPECT_FALSE(LinkDetail::shouldPollLinkDetailWhileOpen(link));
    EXPECT_FALSE(LinkDetail::shouldPollLinkDetailWhileOpen(std::nullopt));
    save(link);
    ASSERT_TRUE(loaded(detail()));
    detail().setRefreshWhileOpen(true);
    // The rule holds for the running object too: asking for refreshing arms no timer.
    EXPECT_EQ(clock->pendingCount(), 0);
}

// ---- translation -------------------------------------------------------------------------------

class DetailTranslationTest : public LinkDetailTest {
protected:
    // The entry's bodyHash "b1" is what decides later whether a translation fits: an answer for
    // "b1" is current, one for another hash is stale.
    void SetUp() override {
        LinkDetailTest::SetUp();
        LinkEntity link = entry(L1, kUserA, std::nullopt);
        link.bodyHash = QStringLiteral("b1");
        link.description = QStringLiteral("Body");
        save(link);
        translation = families->detailTranslation(L1, &owner);
    }
    // The server's translation into German for a given body. It contains a title but no
    // description, so the entry's own description should stay in place.
    static Json answer(const char* bodyHash, const char* title) {
        return Json{{"locale", "de"}, {"body_hash", bodyHash}, {"title", title}, {"source_language", "en"}};
    }

    // Holds the translation, apart from the screen that holds the detail and the actions.
    QObject owner;
    // Not owned here; it stays valid while the owner and the families live.
    DetailTranslationNotifier* translation = nullptr;
};

TEST_F(DetailTranslationTest, AStaleStoredTranslationIsNotUsedAndAFreshOneIsShownUntilTheBodyChanges) {
    server.enqueue("POST", api("/links/l1/translation"), ok(answer("old", "Alt")));
    // Stores a translation made for the body "old". The entry's hash is "b1", so the toggle below
    // must pass it over and ask the server a second time.
    await(links->requestTranslation(L1, QStringLiteral("de")));
    server.enqueue("POST", api("/links/l1/translation"), ok(answer("b1", "Titel")));

    await(translation->toggle(stored(), QStringLiteral("de")));
    EXPECT_EQ(server.requestsTo(api("/links/l1/translation")).size(), 2);
    EXPECT_TRUE(translation->isShowing());
    EXPECT_EQ(translation->title(), QStringLiteral("Titel"));
    // apply() returns an altered copy for display; the stored entry keeps its own title.
    LinkEntity shown = translation->state().apply(stored());
    EXPECT_EQ(shown.title, QStringLiteral("Titel"));
    EXPECT_EQ(shown.description, QStringLiteral("Body"));

    LinkEntity changed = stored();
    changed.bodyHash = QStringLiteral("b2");
    // With the hash "b2" the translation for "b1" no longer fits, so the original title comes back
    // although the overlay is still switched on.
    EXPECT_EQ(translation->state().apply(changed).title, QStringLiteral("Title l1"));

    await(translation->toggle(stored(), QStringLiteral("de")));
    EXPECT_FALSE(translation->isShowing());
    // Stored now: the next toggle asks no server.
    await(translation->toggle(stored(), QStringLiteral("de")));
    EXPECT_TRUE(translation->isShowing());
    // Two in all: the stale answer and its replacement. Switching off and on again added none.
    EXPECT_EQ(server.requestsTo(api("/links/l1/translation")).size(), 2);
}

TEST_F(DetailTranslationTest, SameLanguageSetsTheContentLanguageInsteadOfAnError) {
    // The server says that the text is already in the language asked for. This is treated as
    // knowledge about the entry and stored as its content language, with no overlay and no
    // exception.
    server.enqueue("POST", api("/links/l1/translation"),
                   test::FakeResponse::json(409, Json{{"error", {{"code", "same_language"}, {"message", "Same"}}}}));
    server.setDefault("POST", api("/links/l1/language"), ok(Json{{"data", Json::object()}}));
    await(translation->toggle(stored(), QStringLiteral("de")));
    EXPECT_FALSE(translation->isShowing());
    EXPECT_FALSE(translation->busy());
    EXPECT_EQ(stored().contentLanguage, QStringLiteral("de"));
}

TEST_F(DetailTranslationTest, AnyOtherFailureEndsTheLoadingAndReachesTheCaller) {
    // Another error code is passed on to the caller, but the busy flag must be reset first, or the
    // button would stay blocked.
    server.enqueue("POST", api("/links/l1/translation"),
                   test::FakeResponse::json(400, Json{{"error", {{"code", "boom"}, {"message", "Refused"}}}}));
    EXPECT_ANY_THROW(await(translation->toggle(stored(), QStringLiteral("de"))));
    EXPECT_FALSE(translation->busy());

    // A failing read of the stored translations ends the same way, so the toggle works again.
    const LinkEntity link = stored();
    db().close();
    EXPECT_ANY_THROW(await(translation->toggle(link, QStringLiteral("de"))));
    EXPECT_FALSE(translation->busy());
    // The whole state is compared, so nothing of the failed attempt may be left behind.
    EXPECT_EQ(translation->state(), DetailTranslation::idle());
}

TEST_F(DetailTranslationTest, AContentLanguageChangeSwitchesTheOverlayOffAndApplyCachedNeverAsks) {
    server.enqueue("POST", api("/links/l1/translation"), ok(answer("b1", "Titel")));
    // Puts the German translation in storage with the only translation request this test allows.
    await(links->requestTranslation(L1, QStringLiteral("de")));
    await(translation->applyCached(stored(), QStringLiteral("de")));
    EXPECT_TRUE(translation->isShowing());
    // Showing already: nothing to apply.
    await(translation->applyCached(stored(), QStringLiteral("fr")));
    EXPECT_EQ(translation->title(), QStringLiteral("Titel"));

    server.setDefault("POST", api("/links/l1/language"), ok(Json{{"data", Json::object()}}));
    // The change is made through the actions object, and the translation object for the same entry
    // has to react to it.
    await(actions().setContentLanguage(QStringLiteral("it")));
    EXPECT_FALSE(translation->isShowing());
    // Now nothing is showing and no French translation is stored, so the call ends without an
    // overlay and, as the count below shows, without a request.
    await(translation->applyCached(stored(), QStringLiteral("fr")));
    EXPECT_FALSE(translation->isShowing());
    EXPECT_EQ(server.requestsTo(api("/links/l1/translation")).size(), 1);
}

// claim() hands out rising numbers, and only the holder of the newest may set the address. A
// screen that was replaced can therefore still call setUrl() late without overwriting its
// successor's address.
TEST(OpenLinkOriginalUrlNotifierTest, OnlyTheLatestClaimSetsTheTrimmedAddress) {
    OpenLinkOriginalUrlNotifier notifier;
    const int first = notifier.claim();
    const int second = notifier.claim();
    EXPECT_EQ(second, first + 1);
    notifier.setUrl(second, QStringLiteral("  https://a.example/  "));
    EXPECT_EQ(notifier.url(), QStringLiteral("https://a.example/"));
    notifier.setUrl(first, QStringLiteral("https://stale.example/"));
    EXPECT_EQ(notifier.url(), QStringLiteral("https://a.example/"));
    QSignalSpy spy(&notifier, &OpenLinkOriginalUrlNotifier::urlChanged);
    // The same address again is no change and sends no signal.
    notifier.setUrl(second, QStringLiteral("https://a.example/"));
    EXPECT_EQ(spy.count(), 0);
    // Only blanks are left empty by trimming, and that is stored as "no address" and not as an
    // empty string.
    notifier.setUrl(second, QStringLiteral("   "));
    EXPECT_FALSE(notifier.url());
}

} // namespace
} // namespace qn
