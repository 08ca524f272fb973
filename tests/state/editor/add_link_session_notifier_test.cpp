/*
 * Drives one add-link session through its life cycle and checks the returned outcome, the state,
 * the log text and the discarded file paths at each step. A request on an idle session becomes
 * active and navigating; confirmOpened ends the navigation, registerEditor marks the editor open,
 * and claimOpen ties a prefill to it. Later requests are ignored, queued or answered with a
 * replacement, depending on their identity key and on whether the editor is open and dirty.
 * Closing releases the active prefill and then unregisters the editor, which moves the oldest
 * waiting prefill forward.
 */
#include "state/editor/add_link_session_notifier.h"

#include "support/log_lines.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qn {
namespace {

PendingAddLinkPrefill urlPrefill(const QString& url) {
    PendingAddLinkPrefill prefill;
    prefill.url = url;
    prefill.sourceType = QStringLiteral("share_intent");
    return prefill;
}

// Without a url the identity key falls back to the path. ownsMediaFile is set because only an
// owned copy may reach the discard callback.
PendingAddLinkPrefill mediaPrefill(const QString& path, std::optional<QString> url = std::nullopt) {
    PendingAddLinkPrefill prefill;
    prefill.url = std::move(url);
    prefill.mediaPath = path;
    prefill.ownsMediaFile = true;
    return prefill;
}

TEST(PendingAddLinkPrefillTest, IdentityKeyPrefersAddressThenFileThenText) {
    // The address is trimmed and lower-cased, so shares that differ only in case or outer spaces
    // get the same key. Title and description below are trimmed too but keep their case, and a url
    // of blanks counts as no url at all.
    EXPECT_EQ(urlPrefill(QStringLiteral("  HTTPS://Example.com/A ")).identityKey(),
              QStringLiteral("url:https://example.com/a"));
    EXPECT_EQ(mediaPrefill(QStringLiteral(" media/x.png ")).identityKey(), QStringLiteral("media:media/x.png"));
    PendingAddLinkPrefill text;
    text.title = QStringLiteral(" Title ");
    text.description = QStringLiteral(" Body ");
    EXPECT_EQ(text.identityKey(), QStringLiteral("text:Title|Body"));
    PendingAddLinkPrefill blank;
    blank.url = QStringLiteral("   ");
    EXPECT_EQ(blank.identityKey(), QStringLiteral("manual:empty"));
}

class AddLinkSessionTest : public ::testing::Test {
protected:
    std::vector<QString> discarded;
    // The callback writes to discarded through this, so discarded is declared first: members are
    // destroyed in reverse order, and the list outlives the session.
    AddLinkSessionNotifier session{[this](const QString& path) { discarded.push_back(path); }};
    test::LogLines log;
    const PendingAddLinkPrefill a = urlPrefill(QStringLiteral("https://a.example"));
    const PendingAddLinkPrefill b = urlPrefill(QStringLiteral("https://b.example"));
    const PendingAddLinkPrefill c = urlPrefill(QStringLiteral("https://c.example"));

    // The add-link editor for the active prefill is open (the root view pushed it).
    void openEditorFor(const PendingAddLinkPrefill& prefill) {
        // ASSERT_EQ returns from this helper only, so the calling test continues after a failure
        // here.
        ASSERT_EQ(session.request(prefill), AddLinkIntakeOutcome::opened);
        session.confirmOpened();
        session.registerEditor();
        session.claimOpen(prefill);
    }
    // The editor closes the way it does: release, then unregister.
    std::optional<PendingAddLinkPrefill> closeEditor() {
        // The promoted prefill has to be taken from release, since unregisterEditor hands nothing
        // back here.
        auto next = session.release();
        session.unregisterEditor();
        return next;
    }
};


TEST_F(AddLinkSessionTest, RequestOpensWhenIdle) {
    QSignalSpy changes(&session, &AddLinkSessionNotifier::stateChanged);
    EXPECT_EQ(session.request(a), AddLinkIntakeOutcome::opened);
    EXPECT_EQ(session.state().active, a);
    EXPECT_TRUE(session.isNavigating());
    // Setting the active prefill and starting the navigation are announced together, in one
    // signal.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[AddLinkSession] session.request OPENED key=url:https://a.example url=https://a.example")));
}

TEST_F(AddLinkSessionTest, TheActiveKeyIsIgnoredEvenWhileTheEditorIsDirty) {
    openEditorFor(a);
    session.setEditorDirty();
    // Trimmed and lower-cased, this address gives the key of a. The match with the active key wins
    // over the dirty editor, which would otherwise send the request to the queue.
    EXPECT_EQ(session.request(urlPrefill(QStringLiteral("HTTPS://A.EXAMPLE "))), AddLinkIntakeOutcome::ignoredDuplicate);
    EXPECT_TRUE(log.contains(QStringLiteral("session.request IGNORED_DUP (active) key=url:https://a.example")));
    EXPECT_EQ(session.queueLength(), 0);
}

TEST_F(AddLinkSessionTest, TheSameShareThreeTimesWhileEditingQueuesOnceAndIgnoresTwice) {
    openEditorFor(a);
    session.setEditorDirty();
    EXPECT_EQ(session.request(b), AddLinkIntakeOutcome::queued);
    EXPECT_EQ(session.request(b), AddLinkIntakeOutcome::ignoredDuplicate);
    EXPECT_EQ(session.request(b), AddLinkIntakeOutcome::ignoredDuplicate);
    EXPECT_EQ(session.queueLength(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("session.request QUEUED key=url:https://b.example url=https://b.example "
                                            "queueLen=1 active=url:https://a.example")));
    // The first b enters the queue; the second and third match its key there, not the active one,
    // hence two lines with the queue reason.
    EXPECT_EQ(log.count(QStringLiteral("IGNORED_DUP (queue)")), 2);
}

TEST_F(AddLinkSessionTest, AnUntouchedEditorGivesWayWithoutAChangeOfState) {
    openEditorFor(a);
    const AddLinkSessionState before = session.state();
    // The session only reports that the editor may be replaced. It neither stores b nor drops a,
    // so the caller must close the editor and request b again.
    EXPECT_EQ(session.request(b), AddLinkIntakeOutcome::replaceUnchanged);
    EXPECT_EQ(session.state(), before);
}

TEST_F(AddLinkSessionTest, ARequestWhileTheEditorIsStillOpeningIsQueued) {
    ASSERT_EQ(session.request(a), AddLinkIntakeOutcome::opened);
    EXPECT_EQ(session.request(b), AddLinkIntakeOutcome::queued);
    session.confirmOpened();
    // The navigation is over, but no editor is registered yet, so there is nothing to replace and
    // c joins b in the queue.
    EXPECT_EQ(session.request(c), AddLinkIntakeOutcome::queued);
    EXPECT_EQ(session.queueLength(), 2);
}

TEST_F(AddLinkSessionTest, ReleasePromotesTheOldestQueuedPrefill) {
    openEditorFor(a);
    session.setEditorDirty();
    session.request(b);
    session.request(c);
    // release is called without unregisterEditor to show that it marks the editor closed by
    // itself. The promoted b starts navigating at once and leaves only c queued.
    const auto next = session.release();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, b);
    EXPECT_EQ(session.state().active, b);
    EXPECT_TRUE(session.isNavigating());
    EXPECT_FALSE(session.editorOpen());
    EXPECT_EQ(session.queueLength(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("session.release PROMOTE released=url:https://a.example "
                                            "next=url:https://b.example url=https://b.example queueLeft=1")));
}

TEST_F(AddLinkSessionTest, ReleaseWithNothingQueuedClearsTheSession) {
    openEditorFor(a);
    EXPECT_EQ(closeEditor(), std::nullopt);
    // Comparing the whole state also catches a navigation or editor flag left set, which a look at
    // the active prefill would miss.
    EXPECT_EQ(session.state(), AddLinkSessionState{});
    EXPECT_TRUE(log.contains(QStringLiteral("session.release CLEAR released=url:https://a.example")));
}

TEST_F(AddLinkSessionTest, ReleaseOnAnIdleSessionDoesNothing) {
    QSignalSpy changes(&session, &AddLinkSessionNotifier::stateChanged);
    EXPECT_EQ(session.release(), std::nullopt);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(AddLinkSessionTest, ClaimOpenKeepsAnActivePrefill) {
    ASSERT_EQ(session.request(a), AddLinkIntakeOutcome::opened);
    // The claim for b does not displace a, yet it still ends the navigation, as an editor has
    // evidently arrived.
    session.claimOpen(b);
    EXPECT_EQ(session.state().active, a);
    EXPECT_FALSE(session.isNavigating());
    EXPECT_TRUE(log.contains(QStringLiteral("session.claimOpen KEEP_ACTIVE incoming=url:https://b.example "
                                            "active=url:https://a.example (incoming prefill NOT applied to session)")));
}

TEST_F(AddLinkSessionTest, AnEditorPushedDirectlyClaimsItsPrefill) {
    // No request came first, so there is no active prefill and the claim fills the empty place.
    session.registerEditor();
    session.claimOpen(a);
    EXPECT_EQ(session.state().active, a);
    EXPECT_TRUE(session.editorOpen());
    EXPECT_TRUE(log.contains(QStringLiteral("session.claimOpen SET key=url:https://a.example url=https://a.example")));
}

TEST_F(AddLinkSessionTest, SetEditorDirtyNeedsAnOpenEditor) {
    session.setEditorDirty();
    EXPECT_FALSE(session.editorDirty());
    session.registerEditor();
    session.setEditorDirty();
    EXPECT_TRUE(session.editorDirty());
    // Unregistering resets the dirty flag together with the open flag, so the next editor starts
    // untouched.
    session.unregisterEditor();
    EXPECT_FALSE(session.editorOpen());
    EXPECT_FALSE(session.editorDirty());
}

TEST_F(AddLinkSessionTest, ConfirmOpenedOnlyEndsANavigation) {
    QSignalSpy changes(&session, &AddLinkSessionNotifier::stateChanged);
    session.confirmOpened();
    EXPECT_EQ(changes.count(), 0);
    session.request(a);
    session.confirmOpened();
    EXPECT_FALSE(session.isNavigating());
    EXPECT_TRUE(log.contains(QStringLiteral("session.confirmOpened key=url:https://a.example")));
}

// The replacement of an untouched editor, as the root view runs it: abandon, close, request again.
TEST_F(AddLinkSessionTest, ReplacingAnUntouchedEditorKeepsWhatWasQueuedBehindIt) {
    ASSERT_EQ(session.request(a), AddLinkIntakeOutcome::opened);
    ASSERT_EQ(session.request(b), AddLinkIntakeOutcome::queued); // arrives while a's editor opens
    session.confirmOpened();
    session.registerEditor();
    session.claimOpen(a);

    // This outcome leaves c out of the queue, which still holds b alone.
    ASSERT_EQ(session.request(c), AddLinkIntakeOutcome::replaceUnchanged);
    session.abandonActive();
    closeEditor();
    // b waited longest: it opens now, and the share that replaced the editor waits behind it.
    EXPECT_EQ(session.state().active, b);
    EXPECT_TRUE(session.isNavigating());
    // b is navigating now, so the repeated request for c is queued, and c comes out when b's
    // editor closes.
    EXPECT_EQ(session.request(c), AddLinkIntakeOutcome::queued);

    session.confirmOpened();
    session.registerEditor();
    session.claimOpen(b);
    const auto next = closeEditor();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, c);
    EXPECT_TRUE(discarded.empty());
}

TEST_F(AddLinkSessionTest, AShareQueuedBehindAnEditedExistingLinkOpensWhenThatEditorCloses) {
    // An edit-mode editor registers but never claims or releases.
    session.registerEditor();
    // There is no active prefill here; the open, dirty editor alone makes the request for a wait.
    session.setEditorDirty();
    ASSERT_EQ(session.request(a), AddLinkIntakeOutcome::queued);
    // With no release to promote a, unregisterEditor has to do it, or the share would stay queued.
    session.unregisterEditor();
    EXPECT_EQ(session.state().active, a);
    EXPECT_TRUE(session.isNavigating());
    EXPECT_EQ(session.queueLength(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("session.unregisterEditor PROMOTE next=url:https://a.example")));
}

TEST_F(AddLinkSessionTest, AnOpeningRequestKeepsEarlierQueuedPrefills) {
    ASSERT_EQ(session.request(a), AddLinkIntakeOutcome::opened);
    ASSERT_EQ(session.request(b), AddLinkIntakeOutcome::queued);
    session.abandonActive(); // a's editor never came; b still waits
    // With nothing active, c opens straight away, ahead of the older b, which must survive in the
    // queue.
    EXPECT_EQ(session.request(c), AddLinkIntakeOutcome::opened);
    ASSERT_EQ(session.queueLength(), 1);
    EXPECT_EQ(session.state().queue.front(), b);
    session.confirmOpened();
    session.registerEditor();
    session.claimOpen(c);
    EXPECT_EQ(closeEditor(), b);
}

TEST_F(AddLinkSessionTest, ARepeatedShareWithItsOwnFileCopyHasThatCopyDiscarded) {
    const auto first = mediaPrefill(QStringLiteral("media/one.png"), QStringLiteral("https://img.example/p.png"));
    const auto again = mediaPrefill(QStringLiteral("media/two.png"), QStringLiteral("https://img.example/p.png"));
    openEditorFor(first);
    // Both prefills share an address and so a key, although their files differ. The ignored one's
    // own copy, media/two.png, would be left without a user, so its path goes to the callback.
    EXPECT_EQ(session.request(again), AddLinkIntakeOutcome::ignoredDuplicate);
    EXPECT_EQ(discarded, std::vector<QString>{QStringLiteral("media/two.png")});

    // The same file, or one the prefill does not own, stays.
    discarded.clear();
    // This path is the active prefill's own file; discarding it would take the image from the open
    // editor.
    session.request(first);
    auto notOwned = again;
    notOwned.ownsMediaFile = false;
    session.request(notOwned);
    EXPECT_TRUE(discarded.empty());
}

TEST_F(AddLinkSessionTest, QueuedOutcomeHasItsQualifiedName) {
    EXPECT_EQ(AddLinkSessionNotifier::qualifiedName(AddLinkIntakeOutcome::queued), QStringLiteral("AddLinkIntakeOutcome.queued"));
    EXPECT_EQ(AddLinkSessionNotifier::qualifiedName(AddLinkIntakeOutcome::replaceUnchanged),
              QStringLiteral("AddLinkIntakeOutcome.replaceUnchanged"));
}

TEST(AddLinkSessionClipTest, ClipsLongAddressesForTheLog) {
    EXPECT_EQ(AddLinkSessionNotifier::clip(std::nullopt), QStringLiteral("(empty)"));
    EXPECT_EQ(AddLinkSessionNotifier::clip(QStringLiteral("   ")), QStringLiteral("(empty)"));
    EXPECT_EQ(AddLinkSessionNotifier::clip(QStringLiteral("  x  ")), QStringLiteral("x"));
    // The limit is 120 characters: 120 pass unchanged, while 121 become 119 plus the ellipsis,
    // which is 120 again.
    const QString exact(120, u'a');
    EXPECT_EQ(AddLinkSessionNotifier::clip(exact), exact);
    const QString longer(121, u'a');
    EXPECT_EQ(AddLinkSessionNotifier::clip(longer), QString(119, u'a') + QStringLiteral("…"));
}

} // namespace
} // namespace qn
