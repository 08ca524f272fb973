/*
 * Drives the clipboard offer and the update banner through their public state, with an in-memory
 * clipboard, a test server and a fake network monitor behind them. A clipboard test first prepares
 * saved links or the open page, then sets a text, awaits the resume check and reads the offer. An
 * update test first sets the server's answer, then builds the notifier and the update object and
 * pumps until a check has settled before it reads the banner. Both fixtures release their own
 * objects before the base fixture tears down.
 */
#include "state/app_update.h"
#include "state/clipboard_detection.h"
#include "state/open_link_original_url_notifier.h"

#include "services/connectivity/connectivity_service.h"

#include "state/state_fixture.h"
#include "support/fake_network_monitor.h"
#include "support/log_lines.h"

#include <QSignalSpy>

namespace qn {
namespace {

using test::kUserA;

class FakeClipboard final : public ClipboardTextSource {
public:
    // Starts unset, which stands for a clipboard that holds no text.
    std::optional<QString> text;
    QCoro::Task<std::optional<QString>> readText() override {
        const std::optional<QString> copy = text;
        co_return copy;
    }
};

class ClipboardDetectionTest : public test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The detection receives plain pointers to openUrl and the session, so both must outlive
        // it.
        detection = std::make_unique<ClipboardDetection>(
            ClipboardDetection::Deps{clipboard, &openUrl, session.get(), links});
    }
    void TearDown() override {
        // Goes before the base teardown, because it still points to the session.
        detection.reset();
        StateTest::TearDown();
    }
    // Returns to the application with this text on the clipboard.
    void resume(const QString& text) {
        clipboard->text = text;
        await(detection->checkOnResume());
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    // Declared before the detection, so it is destroyed after the object that holds its address.
    OpenLinkOriginalUrlNotifier openUrl;
    std::unique_ptr<ClipboardDetection> detection;
};

TEST_F(ClipboardDetectionTest, ASavedLinkIsNotOfferedUntilItIsGone) {
    signIn(kUserA);
    LinkEntity saved = entry("l1", kUserA, std::nullopt);
    saved.url = QStringLiteral("https://example.org/article");
    save(saved);
    test::LogLines log;
    // Another letter case of the host, a trailing slash and a fragment still count as saved.
    resume(QStringLiteral("https://EXAMPLE.org/article/#top"));
    EXPECT_FALSE(detection->hasOffer());
    EXPECT_TRUE(log.contains(QStringLiteral("Clipboard URL already in the active list or on the open link page")));

    EXPECT_EQ(await(links->deleteLink(QStringLiteral("l1"), kUserA)), 1);
    // The same text as before the deletion. It is offered now, so a text held back as a duplicate
    // is not remembered as already handled; the lookup runs again on each of these returns.
    resume(QStringLiteral("https://EXAMPLE.org/article/#top"));
    EXPECT_TRUE(detection->hasOffer());
    EXPECT_EQ(detection->offerType(), QStringLiteral("url"));
}

TEST_F(ClipboardDetectionTest, TheAddressOfTheOpenPageIsNotOffered) {
    // Nothing is saved in this test, so only the open page can hold back the offer.
    openUrl.setUrl(openUrl.claim(), QStringLiteral("https://open.example/page"));
    resume(QStringLiteral("https://open.example/page"));
    EXPECT_FALSE(detection->hasOffer());
}

// The order of the steps matters, since each return depends on what the one before left behind: a
// dismissed text is remembered, an accepted one is forgotten, and an offer still standing is
// dropped when the same text comes back.
TEST_F(ClipboardDetectionTest, ADismissedTextIsNotOfferedAgainButAnAcceptedOneIs) {
    resume(QStringLiteral("https://a.example/x"));
    ASSERT_TRUE(detection->hasOffer());
    detection->dismiss();
    resume(QStringLiteral("https://a.example/x"));
    EXPECT_FALSE(detection->hasOffer());
    resume(QStringLiteral("https://b.example/y"));
    ASSERT_TRUE(detection->hasOffer());
    EXPECT_EQ(detection->offerUrl(), QStringLiteral("https://b.example/y"));

    // Accepting clears the offer in the same step, so the address has to be read from the returned
    // map.
    const QVariantMap taken = detection->acceptOffer();
    EXPECT_EQ(taken.value(QStringLiteral("url")), QStringLiteral("https://b.example/y"));
    EXPECT_FALSE(detection->hasOffer());
    // Not saved after all (the editor was cancelled): offered again.
    resume(QStringLiteral("https://b.example/y"));
    EXPECT_TRUE(detection->hasOffer());
    // An unchanged clipboard on the next return clears the offer.
    resume(QStringLiteral("https://b.example/y"));
    EXPECT_FALSE(detection->hasOffer());
}

TEST_F(ClipboardDetectionTest, ASignedOutLookupUsesTheGuestsListAndAFailedLookupStillOffers) {
    // No one signs in here, so the lookup has to run under the guest's id to find this link.
    LinkEntity guests = entry("g1", kGuestUserId, std::nullopt);
    guests.url = QStringLiteral("https://guest.example/");
    save(guests);
    resume(QStringLiteral("https://guest.example/"));
    EXPECT_FALSE(detection->hasOffer());

    // With the database closed the lookup cannot succeed. The failure is logged and the text is
    // offered as if it were not saved.
    db().close();
    test::LogLines log;
    resume(QStringLiteral("https://new.example/"));
    EXPECT_TRUE(detection->hasOffer());
    EXPECT_TRUE(log.contains(QStringLiteral("Clipboard duplicate lookup failed")));
    // A bare file name gives an offer of another type, and its address stays empty, so the type
    // must be read first.
    resume(QStringLiteral("report.pdf"));
    EXPECT_EQ(detection->offerType(), QStringLiteral("document"));
    EXPECT_TRUE(detection->offerUrl().isEmpty());
}

// ---- update check ------------------------------------------------------------------------------

class AppUpdateTest : public test::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The callback always yields true, so it cannot be the reason for an offline state.
        connectivity = ConnectivityService::create(
            monitor, []() -> QCoro::Task<bool> { co_return true; }, clock, tasks);
        AppUpdateConfig config;
        config.backendBaseUrl = server.baseUrl().toString();
        config.versionName = QStringLiteral("2.3.1");
        config.buildNumber = QStringLiteral("57");
        updates = std::make_shared<AppUpdateService>(config, network, clock);
        // Online already, as the running application is when the banner first shows.
        await(connectivity->checkConnectivity());
    }
    void TearDown() override {
        // The update object holds a plain pointer to the notifier and must go first. Left to the
        // destructor, the order would be the reverse, as dismissed is declared after update.
        update.reset();
        dismissed.reset();
        connectivity->dispose();
        StateTest::TearDown();
    }
    void answer(bool available, const char* latest) {
        // The latest answer serves the checks that follow, so set it before make() or before the
        // reconnect that starts a check.
        server.setDefault("GET", QStringLiteral("/api/v1/releases/version-check"),
                          ok(Json{{"updateAvailable", available}, {"latestVersion", latest}}));
    }
    // Called a second time, it acts as a restart: the notifier and the update object are new,
    // while the preferences, and with them a stored dismissal, carry over.
    void make() {
        // The earlier run's check goes before the store it read the dismissal from.
        update.reset();
        dismissed = std::make_unique<AppUpdateDismissedVersionNotifier>(preferences);
        update = std::make_unique<AppUpdate>(AppUpdate::Deps{connectivity, updates, tasks, dismissed.get()});
    }
    bool checked() {
        // Waits for both, a value and no running check. Callers assert the result, since the wait
        // can also end without them.
        return test::pumpUntil([&] { return update->state().hasValue() && !update->loading(); });
    }
    int checks() const { return static_cast<int>(server.requestsTo(QStringLiteral("/api/v1/releases/version-check")).size()); }

    std::shared_ptr<test::FakeNetworkMonitor> monitor = std::make_shared<test::FakeNetworkMonitor>();
    std::shared_ptr<ConnectivityService> connectivity;
    std::shared_ptr<AppUpdateService> updates;
    std::unique_ptr<AppUpdate> update;
    std::unique_ptr<AppUpdateDismissedVersionNotifier> dismissed;
};

TEST_F(AppUpdateTest, NoBannerWithoutAnUpdateWhateverWasDismissed) {
    // 2.4.0 is newer than the configured 2.3.1, yet no banner shows: the server's flag decides,
    // not a comparison of the versions.
    answer(false, "2.4.0");
    make();
    ASSERT_TRUE(checked());
    EXPECT_FALSE(update->showBanner());
    EXPECT_EQ(update->latestVersion(), QStringLiteral("2.4.0"));
}

TEST_F(AppUpdateTest, ADismissedVersionStaysHiddenAcrossRunsAndANewerOneShows) {
    answer(true, "2.4.0");
    make();
    ASSERT_TRUE(checked());
    EXPECT_TRUE(update->showBanner());
    // Dismissing goes to the notifier, and the banner disappears without another check.
    dismissed->dismiss(QStringLiteral("2.4.0"));
    EXPECT_FALSE(update->showBanner());

    // The next run remembers the dismissal.
    answer(true, "2.4.0");
    make();
    ASSERT_TRUE(checked());
    EXPECT_FALSE(update->showBanner());

    // Offline, then back online: a new check finds a newer version.
    answer(true, "2.5.0");
    connectivity->reportTransport(false);
    connectivity->reportTransport(true);
    // checked() would not do here: the value of the earlier check is still present and could
    // satisfy it before the new check starts.
    ASSERT_TRUE(test::pumpUntil([&] { return update->latestVersion() == QStringLiteral("2.5.0"); }));
    EXPECT_TRUE(update->showBanner());
    // One check for each of the two make() calls and one for the reconnect.
    EXPECT_EQ(checks(), 3);
}

TEST_F(AppUpdateTest, AFailedCheckOrAnUnreadableStoreShowsNothingWrong) {
    // The answer lacks updateAvailable. The check still settles with a value, but its result is
    // empty.
    server.setDefault("GET", QStringLiteral("/api/v1/releases/version-check"), ok(Json{{"latestVersion", "9"}}));
    // Set before make(), so the new notifier already meets the failing store.
    preferences->broken = true;
    make();
    ASSERT_TRUE(checked());
    EXPECT_FALSE(update->result());
    EXPECT_FALSE(update->showBanner());
    EXPECT_FALSE(dismissed->dismissedVersion());
    // The dismissal holds in the running notifier even though the store is broken.
    dismissed->dismiss(QStringLiteral("9"));
    EXPECT_EQ(dismissed->dismissedVersionText(), QStringLiteral("9"));
}

} // namespace
} // namespace qn
