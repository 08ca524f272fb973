/*
 * Drives the root view from outside: share results go in through onShareResult, frames are drawn
 * by hand with frameSwapped, and the outcome is read from the router's pages, the snackbar, the
 * add-link session and the share-return flag. The fixture starts the services and a router first
 * and leaves the view to makeView, so a test can store data or leave out the catalogue beforehand.
 * No real editor runs, so the tests play its part on the session: register, claim, release,
 * unregister. The remaining tests cover synchronised settings, the splash, re-processing, the
 * first frame and the snackbar queue by itself.
 */
#include "shell/app_coordinator.h"

#include "shell/app_services.h"
#include "shell/router/app_router.h"
#include "shell/router/guest_router_session.h"
#include "support/services_test_config.h"
#include "core/utils/task_scope.h"
#include "services/repositories/link_repository_impl.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "state/editor/add_link_session_notifier.h"
#include "state/settings/preference_notifiers.h"
#include "state/files/share_return_pending.h"
#include "state/settings/user_settings_notifier.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "support/memory_preferences_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace qn {
namespace {

using namespace std::chrono_literals;

// Stands for the prefill that a share of the same address leads to. The test that pushes this one
// by hand and then shares the address relies on the two counting as the same entry.
PendingAddLinkPrefill prefillOf(const QString& url) {
    PendingAddLinkPrefill prefill;
    prefill.url = url;
    prefill.sourceType = QStringLiteral("share_intent");
    return prefill;
}

// The return converts the single alternative into the result type that onShareResult takes; fields
// other than the address keep their defaults.
ShareProcessingResult shareOf(const QString& url) {
    ShareOpenPrefillDialog share;
    share.url = url;
    return share;
}

// The root view over the run's services as the start-up builds them (guest, fake clock, addresses
// on 127.0.0.1), with a router over a guest session; frames are drawn when the test says so.
class RootViewTest : public test::TempDirTest {
protected:
    // The directory has to exist before the config asks for its path. The router's first
    // navigation is waited for, so that the page counts in the tests start from a settled stack of
    // one page.
    void SetUp() override {
        test::TempDirTest::SetUp();
        AppServicesConfig config = test::servicesTestConfig(clock, tempPath(), QStringLiteral("http://127.0.0.1:9"),
                                                            QStringLiteral("http://127.0.0.1:9"),
                                                            QStringLiteral("http://127.0.0.1:9"));
        config.preferences = preferences;
        services = std::make_unique<AppServices>(std::move(config));
        test::awaitTask(services->start());
        routerTasks = std::make_shared<TaskScope>(QStringLiteral("RootViewTestRouter"));
        router = std::make_unique<AppRouter>(std::make_shared<GuestRouterSession>(), routerTasks);
        settleRouter();
    }

    // The order matters: the view holds a reference to the services and a plain pointer to the
    // router, so it goes first. The router goes before its task scope is shut down, and the
    // services go last.
    void TearDown() override {
        view.reset();
        router.reset();
        routerTasks->shutdown();
        services.reset();
    }

    // Tests that need a second view reset the first beforehand, because the assignment alone would
    // build the new one while the old one still lives. Without the catalogue the localizations
    // option stays unset, which is the state before the texts are loaded.
    void makeView(bool withCatalogue = true) {
        AppCoordinator::Options options;
        options.applyThemeMode = [this](ThemeMode mode) { themeModes.push_back(mode); };
        // No locale means that the device's language is followed; it is recorded as "device" so
        // that the list shows this case too.
        options.applyLocale = [this](std::optional<AppLocale> locale) {
            locales << (locale ? locale->toString() : QStringLiteral("device"));
        };
        if (withCatalogue) {
            options.localizations = [this]() { return localization.localizations(); };
        }
        view = std::make_unique<AppCoordinator>(*services, router.get(), std::move(options));
    }

    // ASSERT_TRUE leaves only this helper when it fails: the test is marked as failed, but the
    // caller carries on with its next line.
    void settleRouter() {
        ASSERT_TRUE(test::pumpUntil([&] { return !router->isNavigating(); }, 10000));
    }
    // Draws frames until the condition holds (a frame per turn of the event loop).
    bool drawUntil(const std::function<bool()>& condition) {
        // The frame is drawn before the condition is checked, so the condition already sees what
        // that frame set off.
        return test::pumpUntil(
            [&] {
                view->frameSwapped();
                return condition();
            },
            10000);
    }
    AddLinkSessionNotifier* session() const { return services->addLinkSession(); }
    // A share opens the add-link editor, which comes up and claims it (as the real editor does).
    bool openSharedEditor(const QString& url) {
        makeView();
        view->onShareResult(shareOf(url));
        if (!drawUntil([&] { return router->location() == QLatin1String("/link/new") && !router->isNavigating(); })) {
            return false;
        }
        // From here the session knows an open, unedited editor for this address. On a timeout
        // above this is not reached, and the false result lets the caller's own ASSERT_TRUE stop
        // the test.
        session()->registerEditor();
        session()->claimOpen(prefillOf(url));
        return true;
    }
    // The type is compared first because a page opened without a prefill carries some other extra
    // or none. Such a page gives an empty string, not the key of a default-made prefill.
    QString onScreenKey() const {
        const QVariant extra = router->current().extra;
        return extra.metaType() == QMetaType::fromType<PendingAddLinkPrefill>()
                   ? extra.value<PendingAddLinkPrefill>().identityKey()
                   : QString();
    }

    std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();
    std::shared_ptr<test::MemoryPreferencesStore> preferences = std::make_shared<test::MemoryPreferencesStore>();
    // Fixed to English, so the expected texts do not depend on the language of the machine running
    // the tests.
    LocalizationScope localization{[] { return std::optional<AppLocale>(AppLocale(QStringLiteral("en"))); }, QString()};
    std::unique_ptr<AppServices> services;
    // Shared with the router but also kept here, so TearDown can shut the scope down once the
    // router is gone.
    std::shared_ptr<TaskScope> routerTasks;
    std::unique_ptr<AppRouter> router;
    std::unique_ptr<AppCoordinator> view;
    // Modes in the order the view applied them; the last entry is the one in force.
    std::vector<ThemeMode> themeModes;
    QStringList locales;
};

struct ShareCase {
    const char* name;
    ShareProcessingResult result;
    // Text and action are expected with the catalogue, the fallback without it. An empty text
    // stands for a result that shows nothing.
    QString text;
    QString action;
    QString fallback;
    // Set by the saved row alone; the default serves the others.
    bool marksReturn = false;
};

class ShareResultTest : public RootViewTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareResultTest, EachResultShowsItsMessageOrItsFallback) {
    const ShareCase& c = GetParam();
    makeView(true);
    view->onShareResult(c.result);
    SnackBarMessenger* messenger = view->messenger();
    EXPECT_EQ(messenger->text(), c.text);
    EXPECT_EQ(messenger->actionLabel(), c.action);
    EXPECT_EQ(services->shareReturnPending()->pending(), c.marksReturn);
    messenger->dismiss();

    // Before the catalogue is there: the English fallback, and nothing else happens.
    view.reset();
    // The flag lives in the services, which outlast the view. The saved row has just set it, and
    // without this clearing the later check for false would fail on that leftover.
    services->shareReturnPending()->clear();
    makeView(false);
    // Made before the call, so that it is listening when the line is written.
    test::LogLines log;
    view->onShareResult(c.result);
    EXPECT_EQ(view->messenger()->text(), c.fallback);
    EXPECT_TRUE(view->messenger()->actionLabel().isEmpty());
    // This holds for the saved row as well: marksReturn counts only while the catalogue is there.
    EXPECT_FALSE(services->shareReturnPending()->pending());
    EXPECT_TRUE(log.contains(QStringLiteral("Localizations not yet available, building fallback snackbar")));
}

// The names become the end of the test names, as in
// Results/ShareResultTest.EachResultShowsItsMessageOrItsFallback/Saved, so they must be unique and
// made of letters and digits. The size in the too-large row, 20'000'000, appears in neither text:
// the message names the limit instead.
INSTANTIATE_TEST_SUITE_P(
    Results, ShareResultTest,
    ::testing::Values(
        ShareCase{"Invalid", ShareInvalidPayload{QStringLiteral("no address")},
                  QStringLiteral("Could not use shared content: no address"), {},
                  QStringLiteral("Invalid share: no address")},
        ShareCase{"Error", ShareError{QStringLiteral("disk full")}, QStringLiteral("Error: disk full"), {},
                  QStringLiteral("Error: disk full")},
        ShareCase{"Unsupported", ShareUnsupportedType{}, QStringLiteral("Unsupported content type"), {},
                  QStringLiteral("Unsupported content type")},
        ShareCase{"TooLarge", ShareTooLarge{20'000'000}, QStringLiteral("Image is too large (max 10 MB)"), {},
                  QStringLiteral("File too large")},
        ShareCase{"Duplicate",
                  ShareDuplicate{QStringLiteral("l1"), QStringLiteral("A page"), QStringLiteral("https://a.example")},
                  QStringLiteral("A link with this URL is already saved as \"A page\". Would you like to re-process it "
                                 "with fresh content?"),
                  QStringLiteral("Re-process"), QStringLiteral("Already saved: A page \u2014 tap to re-process")},
        ShareCase{"Saved", ShareSaved{QStringLiteral("A page")}, QStringLiteral("Saved: A page"), {},
                  QStringLiteral("Saved \"A page\""), true},
        ShareCase{"Empty", ShareEmpty{}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

TEST_F(RootViewTest, ASharedLinkOpensTheEditorOnceAfterTheFrame) {
    makeView();
    view->onShareResult(shareOf(QStringLiteral("https://a.example/1")));
    // Both flags are set during the call itself, before any frame; the move to the editor is only
    // waited for afterwards.
    EXPECT_TRUE(services->shareReturnPending()->pending());
    EXPECT_TRUE(session()->isNavigating());
    ASSERT_TRUE(drawUntil([&] { return router->location() == QLatin1String("/link/new") && !router->isNavigating(); }));
    EXPECT_EQ(onScreenKey(), QStringLiteral("url:https://a.example/1"));
    // The session stops navigating once the page is up, although no editor has registered yet.
    EXPECT_FALSE(session()->isNavigating());
    // The start page and one editor.
    EXPECT_EQ(router->pages().size(), 2);

    // The same link again while its editor opens: ignored, nothing shown.
    view->onShareResult(shareOf(QStringLiteral("https://a.example/1")));
    EXPECT_FALSE(view->messenger()->visible());
    EXPECT_EQ(router->pages().size(), 2);
}

// The home screen pushed the editor for P itself; S arrives before that editor's first frame (it
// has not registered or claimed yet). S must wait for P's editor, not vanish under it.
TEST_F(RootViewTest, AShareArrivingBeforeADirectlyOpenedEditorClaimsWaitsForIt) {
    makeView();
    const PendingAddLinkPrefill p = prefillOf(QStringLiteral("https://p.example"));
    // The push goes straight to the router, so the session is not told of this editor. The prefill
    // in the page's extra is the trace it leaves.
    router->push(QStringLiteral("/link/new"), QVariant::fromValue(p));
    settleRouter();

    view->onShareResult(shareOf(QStringLiteral("https://s.example")));
    // The end of navigating marks the end of the attempt to open S. It finished without a push,
    // and S sits in the queue.
    ASSERT_TRUE(drawUntil([&] { return !session()->isNavigating(); }));
    EXPECT_EQ(session()->queueLength(), 1);
    EXPECT_EQ(router->pages().size(), 2); // no second editor on top
    EXPECT_EQ(view->messenger()->text(), localization.localizations()->shareAddLinkBusySnackbar());

    // P's editor comes up, claims P, is closed: S opens next.
    session()->registerEditor();
    session()->claimOpen(p);
    router->pop();
    settleRouter();
    // Release hands back the entry whose turn it is, here S as the only one queued. The editor
    // unregisters after that, and the view opens S on a later frame.
    const std::optional<PendingAddLinkPrefill> next = session()->release();
    session()->unregisterEditor();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->identityKey(), QStringLiteral("url:https://s.example"));
    // The key is needed to tell the editors apart, since P's and S's pages have the same location.
    ASSERT_TRUE(drawUntil([&] { return onScreenKey() == QLatin1String("url:https://s.example") && !router->isNavigating(); }));
    EXPECT_EQ(router->location(), QStringLiteral("/link/new"));
}

// No editor registers or claims here, so the match comes from the prefill of the page on screen.
// Unlike a share of another address, this one is dropped: it is not queued and no busy message
// appears.
TEST_F(RootViewTest, AShareOfTheEditorAlreadyOnScreenIsNotPushedAgain) {
    makeView();
    router->push(QStringLiteral("/link/new"), QVariant::fromValue(prefillOf(QStringLiteral("https://p.example"))));
    settleRouter();
    view->onShareResult(shareOf(QStringLiteral("https://p.example")));
    ASSERT_TRUE(drawUntil([&] { return !session()->isNavigating(); }));
    EXPECT_EQ(router->pages().size(), 2);
    EXPECT_EQ(session()->queueLength(), 0);
    EXPECT_FALSE(view->messenger()->visible());
}

TEST_F(RootViewTest, AnUntouchedEditorGivesWayToANewShare) {
    ASSERT_TRUE(openSharedEditor(QStringLiteral("https://a.example")));

    // The editor goes when its page is popped (as the real editor unregisters when disposed).
    QObject::connect(router.get(), &AppRouter::pagesChanged, session(), [this](AppRouter::Change change) {
        if (change == AppRouter::Change::Pop) {
            session()->unregisterEditor();
        }
    });
    view->onShareResult(shareOf(QStringLiteral("https://b.example")));
    ASSERT_TRUE(drawUntil([&] { return onScreenKey() == QLatin1String("url:https://b.example") && !router->isNavigating(); }));
    // Still two pages: the editor for B took the place of the one for A and was not laid on top of
    // it.
    EXPECT_EQ(router->pages().size(), 2);
    EXPECT_FALSE(session()->isNavigating());
}

TEST_F(RootViewTest, AnEditedEditorKeepsTheShareQueuedBehindIt) {
    ASSERT_TRUE(openSharedEditor(QStringLiteral("https://a.example")));
    session()->setEditorDirty();

    // No frame is drawn before the checks. With an editor that has claimed its entry and been
    // edited, the share is queued and the busy message shown within the call.
    view->onShareResult(shareOf(QStringLiteral("https://b.example")));
    EXPECT_EQ(session()->queueLength(), 1);
    EXPECT_EQ(view->messenger()->text(), localization.localizations()->shareAddLinkBusySnackbar());
    EXPECT_EQ(router->pages().size(), 2);
}

TEST_F(RootViewTest, SynchronisedSettingsReachTheLocalPreferencesButARemoteSystemLanguageDoesNot) {
    makeView();
    // Making the view is enough to apply the stored theme, before any setting changes.
    ASSERT_EQ(themeModes.size(), 1u); // applied at once
    UserSettingsNotifier* settings = services->userSettings();
    // The settings must have finished loading, so that the updates below start from a loaded
    // state.
    ASSERT_TRUE(test::pumpUntil([&] { return !settings->isLoading(); }));

    test::awaitTask(settings->updateThemeMode(QStringLiteral("dark")));
    EXPECT_EQ(services->themeModeNotifier()->themeMode(), ThemeMode::dark);
    EXPECT_EQ(themeModes.back(), ThemeMode::dark);

    test::awaitTask(settings->updateLanguage(QStringLiteral("de")));
    EXPECT_EQ(services->appLanguageNotifier()->language(), AppLanguage::de);
    EXPECT_EQ(locales.back(), QStringLiteral("de"));

    // The local language is "de" from the step before, which gives the check its force: had it
    // still been the system language, an overwrite would go unnoticed.
    test::awaitTask(settings->updateLanguage(QStringLiteral("system")));
    EXPECT_EQ(services->appLanguageNotifier()->language(), AppLanguage::de);

    test::awaitTask(settings->updateViewMode(QStringLiteral("compact")));
    EXPECT_EQ(services->viewModeNotifier()->mode(), ViewMode::compact);
}

TEST_F(RootViewTest, TheSplashShowsOncePerProcess) {
    makeView();
    // The flag belongs to the process, not to the view or fixture, so an earlier test may have set
    // it. The expectation is therefore taken from its present value, which keeps the test valid in
    // any order or when run alone.
    const bool firstInProcess = !AppCoordinator::splashShown();
    EXPECT_EQ(view->splashVisible(), firstInProcess);
    view->splashCompleted();
    EXPECT_FALSE(view->splashVisible());
    EXPECT_TRUE(AppCoordinator::splashShown());
    view.reset();
    makeView();
    EXPECT_FALSE(view->splashVisible());
}

// The parameter says whether the user has agreed to AI processing.
class ReprocessTest : public RootViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReprocessTest, TheDuplicatesActionReprocessesOnlyWithConsent) {
    const bool granted = GetParam();
    LinkEntity link = test::pendingLink(QStringLiteral("dup-1"), services->ownerUserId(),
                                        QStringLiteral("https://dup.example"), clock->now());
    // A finished state and an old summary give the link something to lose, so that re-processing
    // and its absence can be told apart afterwards.
    link.aiProcessingState = QStringLiteral("completed");
    link.description = QStringLiteral("old summary");
    test::awaitTask(services->linkRepository()->saveLink(link));
    if (granted) {
        test::awaitTask(services->aiConsentNotifier()->grant());
    } else {
        test::awaitTask(services->aiConsentNotifier()->deny());
    }
    makeView();
    view->onShareResult(ShareDuplicate{link.id, link.title, link.url});
    ASSERT_EQ(view->messenger()->actionLabel(), QStringLiteral("Re-process"));
    view->messenger()->triggerAction();

    if (granted) {
        ASSERT_TRUE(test::pumpUntil(
            [&] { return view->messenger()->text() == QLatin1String("Entry queued for re-processing"); }));
    } else {
        // On refusal there is no message to wait for. One round of the event loop gives work
        // started by mistake the chance to run before the link is read back.
        QCoreApplication::processEvents();
    }
    // Read from the repository, because the local link only shows what was saved before the
    // action.
    const LinkEntity stored = test::awaitTask(services->linkRepository()->getLinkById(link.id, link.userId)).value();
    if (granted) {
        // Only leaving "completed" is required, whatever state the link has reached by now.
        EXPECT_NE(stored.aiProcessingState, QStringLiteral("completed"));
        EXPECT_FALSE(stored.description.has_value());
    } else {
        EXPECT_EQ(stored.aiProcessingState, QStringLiteral("completed"));
        EXPECT_EQ(stored.description, QStringLiteral("old summary"));
        EXPECT_FALSE(view->messenger()->visible());
    }
}

// Bool() yields false and then true, so the run ending in /0 is the refusal and the one ending in
// /1 the consent.
INSTANTIATE_TEST_SUITE_P(Consent, ReprocessTest, ::testing::Bool());

TEST_F(RootViewTest, TheFirstFrameBringsTheBackgroundServicesUp) {
    makeView();
    // Making the view starts nothing of this by itself; the work waits until a frame has really
    // been shown.
    EXPECT_FALSE(view->postFrame());
    view->frameSwapped();
    EXPECT_TRUE(view->postFrame());
    // The link-health batch is armed for 15 s after its scheduler started.
    EXPECT_TRUE(clock->armed(15s));
}

TEST(SnackBarMessengerTest, BarsShowOneAfterAnotherAndOnlyThoseWithoutActionGoByThemselves) {
    auto clock = std::make_shared<test::FakeClock>();
    SnackBarMessenger messenger(clock);
    bool pressed = false;
    // The values are, in order, the text, the action label, its callback and the time on screen.
    messenger.show({QStringLiteral("first"), {}, {}, 4000ms});
    messenger.show({QStringLiteral("second"), QStringLiteral("Undo"), [&] { pressed = true; }, 8000ms});
    EXPECT_EQ(messenger.text(), QStringLiteral("first"));
    EXPECT_EQ(messenger.waiting(), 1);
    clock->advance(4000ms);
    EXPECT_EQ(messenger.text(), QStringLiteral("second"));
    // Far beyond the 8000 ms given to this bar: with an action present, the duration does not
    // close it.
    clock->advance(60s);
    EXPECT_EQ(messenger.text(), QStringLiteral("second")); // waits for the user
    // Runs the callback and closes the bar. The queue is empty by then, so nothing takes its
    // place.
    messenger.triggerAction();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(messenger.visible());
}

} // namespace
} // namespace qn
