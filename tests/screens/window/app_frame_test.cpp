// The window as the program shows it: the coordinator keeps the window's theme and language on
// the user's choice, and a shared address opens the add-link editor with it.

#include "services/share_intake/fake_share_host.h"
#include "l10n/app_localizations.h"

#include "support/screen_harness.h"

#include <QQuickWindow>

namespace qn {
namespace {

using test::waitUntil;

// Drives the running window through the screen harness and checks what arrives there. Each test
// starts the program, opens "/", changes one thing through the state or the share channel, and
// then waits on the window, its texts or the router, because the effect may come after the call
// returns.
class AppFrameTest : public test::ScreenHarness {};

TEST_F(AppFrameTest, TheChosenThemeModeReachesTheWindow) {
    start();
    open(QStringLiteral("/"));
    // The start must be light: from a dark start, the checks below could not show that the choice
    // had any effect.
    ASSERT_FALSE(theme().colors().isDark);
    const QColor light = window()->color();

    state().themeMode()->setThemeMode(ThemeMode::dark);
    theme().settle();
    EXPECT_TRUE(theme().colors().isDark);
    // Lightness runs from 0 to 255, so below 128 is the dark half; a merely different light colour
    // does not pass.
    EXPECT_TRUE(waitUntil([&] { return window()->color() != light && window()->color().lightness() < 128; }))
        << window()->color().name().toStdString();
}

TEST_F(AppFrameTest, TheChosenLanguageReachesTheWindowsTexts) {
    start();
    open(QStringLiteral("/"));
    const QString english = textOf(QStringLiteral("homeAddButton"));
    ASSERT_FALSE(english.isEmpty());

    state().appLanguage()->setLanguage(AppLanguage::de);
    ASSERT_TRUE(waitUntil([&] { return localization().localeName().startsWith(u"de"); }))
        << localization().localeName().toStdString();
    // Read only after the locale has switched; read earlier, this could still be the English
    // tooltip.
    const QString german = localization().localizations()->homeAddLinkTooltip();
    EXPECT_NE(german, english);
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("homeAddButton")) == german; }))
        << textOf(QStringLiteral("homeAddButton")).toStdString();
}

TEST_F(AppFrameTest, ASharedAddressOpensTheEditorWithIt) {
    // The test and the configuration share this host, so the batch emitted below comes through the
    // channel the services were given.
    auto host = std::make_shared<test::FakeShareHost>();
    configure([host](AppServicesConfig& config) { config.shareChannel = host; });
    start();
    open(QStringLiteral("/"));
    const QString address = backend().baseUrl().toString() + QStringLiteral("/shared-page");

    host->emitBatch({test::sharedItem(SharedMediaType::url, address)});
    ASSERT_TRUE(waitUntil([&] { return router().location() == u"/link/new"; })) << router().location().toStdString();
    ASSERT_NE(shown(QStringLiteral("editorUrlField")), nullptr);
    // The editor claims the prefill once it has settled.
    EXPECT_TRUE(waitUntil([&] { return textOf(QStringLiteral("editorUrlField")) == address; }))
        << textOf(QStringLiteral("editorUrlField")).toStdString();
}

} // namespace
} // namespace qn
