/*
 * Tests the path from copied text to a clipboard offer and on to what accepting it does, then the
 * update check and its banner. Each detection test puts text on a fake clipboard, runs the resume
 * check and reads the offer, which depends on saved links, the open page's address and what was
 * offered or dismissed before. File paths and acceptance are tested as plain functions on real
 * files in a temporary folder. The update tests answer through a fake server and rebuild the
 * checker over the same preferences to imitate a second run.
 */
#include "state/window/app_update.h"
#include "state/home/clipboard_detection.h"
#include "state/detail/open_link_original_url_notifier.h"

#include "services/connectivity/connectivity_service.h"

#include "state/state_fixture.h"
#include "support/fake_network_monitor.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>

#include <QSignalSpy>

namespace qn {
namespace {

using test::kUserA;

// Answers with whatever the test last put in text; nullopt stands for a clipboard without text.
class FakeClipboard final : public ClipboardTextSource {
public:
    std::optional<QString> text;
    QCoro::Task<std::optional<QString>> readText() override {
        const std::optional<QString> copy = text;
        co_return copy;
    }
};

class ClipboardDetectionTest : public test::StateTest {
protected:
    // The base fixture is set up first because its session and links are handed to the detection
    // here.
    void SetUp() override {
        StateTest::SetUp();
        // Only the offer is shown here: taking it (the share intake) is not part of these tests.
        ClipboardDetection::Deps deps;
        deps.clipboard = clipboard;
        // A bare pointer: openUrl is declared before detection and so outlives it.
        deps.openLinkUrl = &openUrl;
        deps.session = session.get();
        deps.links = links;
        detection = std::make_unique<ClipboardDetection>(std::move(deps));
    }
    void TearDown() override {
        // The detection holds a bare pointer to the session, so it goes before the base fixture is
        // torn down.
        detection.reset();
        StateTest::TearDown();
    }
    // Returns to the application with this text on the clipboard.
    void resume(const QString& text) {
        // The check is awaited, so the offer is already decided when resume returns and tests can
        // read it without pumping events.
        clipboard->text = text;
        await(detection->checkOnResume());
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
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

    // One link is deleted, and the very same text is then offered. A text held back as already
    // saved is therefore not remembered as seen, unlike a dismissed one.
    EXPECT_EQ(await(links->deleteLink(QStringLiteral("l1"), kUserA)), 1);
    resume(QStringLiteral("https://EXAMPLE.org/article/#top"));
    EXPECT_TRUE(detection->hasOffer());
    EXPECT_EQ(detection->offerType(), QStringLiteral("url"));
}

TEST_F(ClipboardDetectionTest, TheAddressOfTheOpenPageIsNotOffered) {
    // Nothing is saved in this test, so the address set under this claim is the sole reason for
    // the missing offer.
    openUrl.setUrl(openUrl.claim(), QStringLiteral("https://open.example/page"));
    resume(QStringLiteral("https://open.example/page"));
    EXPECT_FALSE(detection->hasOffer());
}

TEST_F(ClipboardDetectionTest, ADismissedTextIsNotOfferedAgainButAnAcceptedOneIs) {
    resume(QStringLiteral("https://a.example/x"));
    ASSERT_TRUE(detection->hasOffer());
    // The dismissal is tied to the text: the same address stays quiet on the next return, while
    // another one is offered straight away.
    detection->dismiss();
    resume(QStringLiteral("https://a.example/x"));
    EXPECT_FALSE(detection->hasOffer());
    resume(QStringLiteral("https://b.example/y"));
    ASSERT_TRUE(detection->hasOffer());
    EXPECT_EQ(detection->offerUrl(), QStringLiteral("https://b.example/y"));

    // Accepting hands the offer over as a map and clears it in the same call.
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
    // No user is signed in, so the duplicate lookup has to search under the guest's id to find
    // this entry.
    LinkEntity guests = entry("g1", kGuestUserId, std::nullopt);
    guests.url = QStringLiteral("https://guest.example/");
    save(guests);
    resume(QStringLiteral("https://guest.example/"));
    EXPECT_FALSE(detection->hasOffer());

    // Closing the database makes the next lookup fail. The failure is logged and counts as "not
    // saved", so the user still gets the offer.
    db().close();
    test::LogLines log;
    resume(QStringLiteral("https://new.example/"));
    EXPECT_TRUE(detection->hasOffer());
    EXPECT_TRUE(log.contains(QStringLiteral("Clipboard duplicate lookup failed")));
    // A bare file name is no address: the offer has the type "document" and an empty address.
    resume(QStringLiteral("report.pdf"));
    EXPECT_EQ(detection->offerType(), QStringLiteral("document"));
    EXPECT_TRUE(detection->offerUrl().isEmpty());
}

class CopiedFilePathTest : public test::TempDirTest {};

TEST_F(CopiedFilePathTest, OnlyAnExistingReadableFileOfTheOfferedType) {
    const QString pdf = tempPath() + QStringLiteral("/paper.pdf");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    // Blanks and line breaks around the copied path are trimmed, so "  <dir>/paper.pdf\n" gives
    // "<dir>/paper.pdf".
    EXPECT_EQ(copiedFilePath(QStringLiteral("document"), QStringLiteral("  ") + pdf + QStringLiteral("\n")), pdf);
    // The file exists, but a PDF does not satisfy an offer of type "image".
    EXPECT_TRUE(copiedFilePath(QStringLiteral("image"), pdf).isEmpty());
    EXPECT_TRUE(copiedFilePath(QStringLiteral("document"), tempPath() + QStringLiteral("/missing.pdf")).isEmpty());
    // A name without its folder gives nothing, although a file of that name lies in the temporary
    // folder.
    EXPECT_TRUE(copiedFilePath(QStringLiteral("document"), QStringLiteral("paper.pdf")).isEmpty());
    // A folder named like a PDF shows that a matching ending and an existing path are not enough.
    const QString folder = tempPath() + QStringLiteral("/folder.pdf");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(copiedFilePath(QStringLiteral("document"), folder).isEmpty());
}

// What the prompt's Add does with the offer: "{dir}" in the copied text stands for a folder that
// holds picture.png.
struct ClipboardAcceptanceCase {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    ClipboardContentType type;
    const char* rawText;
    // The address found in the text, kept apart from rawText; nullopt when there is none.
    std::optional<QString> url;
    bool directAdd;
    // What follows: "file", "save", "editor" or "" (nothing).
    const char* outcome;
    // The saved address, the editor's address or the editor's text.
    const char* value;
    // Whether the callback for the default workspace runs exactly once or not at all.
    bool asksWorkspace;
};

class ClipboardAcceptanceTest : public test::TempDirTest,
                                public ::testing::WithParamInterface<ClipboardAcceptanceCase> {};

TEST_P(ClipboardAcceptanceTest, TheOfferLeadsToOneOutcome) {
    const ClipboardAcceptanceCase& c = GetParam();
    // The picture exists in each case, so "{dir}/gone.png" fails for its own name and not for an
    // empty folder.
    QFile picture(tempPath() + QStringLiteral("/picture.png"));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("png");
    picture.close();
    ClipboardContent content;
    content.type = c.type;
    content.rawText = QString::fromUtf8(c.rawText).replace(QStringLiteral("{dir}"), tempPath());
    content.url = c.url;
    int asked = 0;
    // Counts its calls, so that a workspace asked for without need shows up as a failure.
    const ClipboardAcceptance out = clipboardAcceptance(content, c.directAdd, [&asked] {
        ++asked;
        return QStringLiteral("ws-default");
    });
    const QString outcome = QString::fromLatin1(c.outcome);
    const QString value = QString::fromUtf8(c.value).replace(QStringLiteral("{dir}"), tempPath());
    // The three checks together allow one outcome at most; for "" each of them expects no value.
    EXPECT_EQ(out.file.has_value(), outcome == QLatin1String("file"));
    EXPECT_EQ(out.save.has_value(), outcome == QLatin1String("save"));
    EXPECT_EQ(out.editor.has_value(), outcome == QLatin1String("editor"));
    EXPECT_EQ(asked, c.asksWorkspace ? 1 : 0);
    if (out.file) {
        EXPECT_EQ(out.file->path, value);
        EXPECT_EQ(out.file->type, SharedMediaType::image);
    }
    if (out.save) {
        EXPECT_EQ(out.save->url, value);
        EXPECT_FALSE(out.save->isPrivate);
        EXPECT_EQ(out.save->workspaceId, std::optional<QString>(QStringLiteral("ws-default")));
        EXPECT_EQ(out.save->sourceType, QStringLiteral("clipboard"));
    }
    if (out.editor) {
        // The address wins over the text. A case without an address falls through to the
        // description, for example "notes/summary.md".
        EXPECT_EQ(out.editor->url.value_or(out.editor->description.value_or(QString())), value);
        EXPECT_EQ(out.editor->sourceType, std::optional<QString>(QStringLiteral("clipboard")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Offers, ClipboardAcceptanceTest,
    ::testing::Values(
        ClipboardAcceptanceCase{"addressWithTheDialog", ClipboardContentType::url, "see https://a.example/x",
                                QStringLiteral(" https://a.example/x "), false, "editor", "https://a.example/x", false},
        ClipboardAcceptanceCase{"addressAddedDirectly", ClipboardContentType::url, "https://a.example/x",
                                QStringLiteral("https://a.example/x"), true, "save", "https://a.example/x", true},
        ClipboardAcceptanceCase{"blankAddress", ClipboardContentType::url, "x", QStringLiteral("  "), true, "", "",
                                false},
        ClipboardAcceptanceCase{"pictureFile", ClipboardContentType::image, " {dir}/picture.png ", std::nullopt, true,
                                "file", "{dir}/picture.png", false},
        ClipboardAcceptanceCase{"missingPictureIsText", ClipboardContentType::image, "{dir}/gone.png", std::nullopt,
                                true, "editor", "{dir}/gone.png", false},
        ClipboardAcceptanceCase{"documentNameIsText", ClipboardContentType::document, "notes/summary.md",
                                std::nullopt, false, "editor", "notes/summary.md", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- update check ------------------------------------------------------------------------------

class AppUpdateTest : public test::StateTest {
protected:
    // The connectivity probe answers true at once, and the service is asked for version 2.3.1,
    // build 57, against the fake server.
    void SetUp() override {
        StateTest::SetUp();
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
        // update points to dismissed, so it goes first. Left to the members' own destruction,
        // dismissed would go before it, being declared later.
        update.reset();
        dismissed.reset();
        connectivity->dispose();
        StateTest::TearDown();
    }
    void answer(bool available, const char* latest) {
        server.setDefault("GET", QStringLiteral("/api/v1/releases/version-check"),
                          ok(Json{{"updateAvailable", available}, {"latestVersion", latest}}));
    }
    // Starts a fresh run: both objects are rebuilt, while preferences stays the same and carries a
    // stored dismissal over.
    void make() {
        // The earlier run's check goes before the store it read the dismissal from.
        update.reset();
        dismissed = std::make_unique<AppUpdateDismissedVersionNotifier>(preferences);
        update = std::make_unique<AppUpdate>(AppUpdate::Deps{connectivity, updates, tasks, dismissed.get()});
    }
    bool checked() {
        // A value alone is not enough, since an earlier value can be present while another check
        // is loading.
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
    answer(false, "2.4.0");
    make();
    ASSERT_TRUE(checked());
    // The server's flag decides, not the numbers: 2.4.0 is above the configured 2.3.1, yet no
    // banner shows.
    EXPECT_FALSE(update->showBanner());
    EXPECT_EQ(update->latestVersion(), QStringLiteral("2.4.0"));
}

TEST_F(AppUpdateTest, ADismissedVersionStaysHiddenAcrossRunsAndANewerOneShows) {
    answer(true, "2.4.0");
    make();
    ASSERT_TRUE(checked());
    EXPECT_TRUE(update->showBanner());
    // The banner reacts to the dismissal itself, without another check.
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
    // Waits for the new version because checked() could already be satisfied by the value of the
    // earlier check.
    ASSERT_TRUE(test::pumpUntil([&] { return update->latestVersion() == QStringLiteral("2.5.0"); }));
    EXPECT_TRUE(update->showBanner());
    // One check for each of the two runs and one for the return online.
    EXPECT_EQ(checks(), 3);
}

TEST_F(AppUpdateTest, AFailedCheckOrAnUnreadableStoreShowsNothingWrong) {
    // The answer arrives but lacks "updateAvailable". The check still ends with a value, and that
    // value holds no result.
    server.setDefault("GET", QStringLiteral("/api/v1/releases/version-check"), ok(Json{{"latestVersion", "9"}}));
    preferences->broken = true;
    make();
    ASSERT_TRUE(checked());
    EXPECT_FALSE(update->result());
    EXPECT_FALSE(update->showBanner());
    EXPECT_FALSE(dismissed->dismissedVersion());
    // With the store broken the dismissal is still kept in memory for this run.
    dismissed->dismiss(QStringLiteral("9"));
    EXPECT_EQ(dismissed->dismissedVersionText(), QStringLiteral("9"));
}

} // namespace
} // namespace qn
