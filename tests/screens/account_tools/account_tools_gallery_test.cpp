// The gallery of the settings and account-tool screens: each over a real run with some content,
// light and dark, English and German, to PNG files for looking at. Runs only when QN_GALLERY_DIR
// names a folder.

#include "core/diagnostics/local_dev_diag_log.h"
#include "core/domain/entities/user_entity.h"
#include "core/domain/repositories/link_repository.h"
#include "screens/theme/app_theme.h"

#include "support/screen_harness.h"

#include <QDir>

namespace qn {
namespace {

// Takes pictures of the settings, profile, export/import and debug log pages for a person to look
// at, and compares nothing itself. SetUp reads the target folder and skips the test without one,
// then puts the fixture's own log into the app's configuration. The test fills that log and adds a
// team before start(), then walks two locales times two themes. With nine shots a round, that
// makes 36 PNG files. scrollTo brings a named item into view and shoot saves the window, so the
// page has to be open before either is called.
class GalleryAccountToolsTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        m_folder = qEnvironmentVariable("QN_GALLERY_DIR");
        if (m_folder.isEmpty()) {
            // The macro returns from SetUp, and GoogleTest then leaves out the test body, so
            // nothing is started or written.
            GTEST_SKIP() << "QN_GALLERY_DIR is not set";
        }
        QDir().mkpath(m_folder);
        configure([this](AppServicesConfig& config) { config.diagnosticLog = m_log; });
    }

    // The theme settles at once (its switch animates otherwise, and the picture would show the
    // theme it leaves).
    void shoot(const QString& name, bool dark, const QString& locale) {
        setLook(dark, locale);
        // Layouts nested in layouts settle over a few polish passes.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::processEvents();
            QQuickTest::qWaitForPolish(window());
        }
        // The name, theme and locale form the file name, for example settings-top-dark-de.png, so
        // the rounds don't overwrite one another.
        window()->grabWindow().save(QDir(m_folder).filePath(
            QStringLiteral("%1-%2-%3.png").arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light"), locale)));
    }
    void scrollTo(const QString& objectName) {
        QQuickItem* target = shown(objectName);
        QQuickItem* flick = target;
        // The walk begins at the target itself and matches by class name, so types derived from
        // Flickable count too. It ends on null when no ancestor scrolls, and then nothing is
        // moved.
        while (flick && !flick->inherits("QQuickFlickable")) {
            flick = flick->parentItem();
        }
        if (target && flick) {
            // Mapping to the content item gives a position that doesn't depend on how far the page
            // is already scrolled.
            const QPointF at = target->mapToItem(flick->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
            // The outer max keeps the upper bound at 0 or more when the content is shorter than
            // the view, as std::clamp needs ordered bounds. With content 900 high, a view of 600
            // and a target at 500, the wish is 484 and the result 300.
            const qreal max = std::max(0.0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentY", std::clamp(at.y() - 16, 0.0, max));
            QQuickTest::qWaitForPolish(window());
        }
    }

    QString m_folder;
    std::shared_ptr<test::FakeClock> m_logClock = std::make_shared<test::FakeClock>();
    // Must stay below m_logClock: members are initialised in the order of declaration, and this
    // one takes the clock.
    std::shared_ptr<LocalDevDiagLog> m_log = std::make_shared<LocalDevDiagLog>(true, QString(), m_logClock);
};

TEST_F(GalleryAccountToolsTest, SettingsExportImportAndTheLog) {
    m_log->add(DevDiagCategory::timer, QStringLiteral("Scheduler"), QStringLiteral("Health check scheduled in 240 s"));
    m_log->add(DevDiagCategory::communication, QStringLiteral("Http"), QStringLiteral("GET /api/v1/mobile/links 200"),
               QStringLiteral("took 120 ms"));
    m_log->add(DevDiagCategory::backendError, QStringLiteral("Api"), QStringLiteral("POST /links/batch failed"),
               QStringLiteral("HTTP 503 Service Unavailable"), true);
    m_log->add(DevDiagCategory::sync, QStringLiteral("SyncEngine"), QStringLiteral("Differential pass done"));
    backend().addTeam(QStringLiteral("team-1"), QStringLiteral("Recipes"), test::kHarnessUser, {test::kHarnessUser});
    // The smallest window the program supports shows what gets cut first.
    setWindowSize(QSize(800, 600));
    start();
    for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
        for (bool dark : {false, true}) {
            // Set before the page opens, so it is built in the look of this round; shoot sets the
            // same look again.
            setLook(dark, locale);
            open(QStringLiteral("/settings"));
            shoot(QStringLiteral("settings-top"), dark, locale);
            scrollTo(QStringLiteral("themeTile"));
            shoot(QStringLiteral("settings-appearance"), dark, locale);
            scrollTo(QStringLiteral("categoriesRow"));
            shoot(QStringLiteral("settings-organize"), dark, locale);
            scrollTo(QStringLiteral("aboutSettingsSection"));
            shoot(QStringLiteral("settings-about"), dark, locale);
            open(QStringLiteral("/profile"));
            scrollTo(QStringLiteral("profileSyncStorageBlock"));
            shoot(QStringLiteral("profile-sync"), dark, locale);
            scrollTo(QStringLiteral("linkProcessingStatsSection"));
            shoot(QStringLiteral("profile-statistics"), dark, locale);
            scrollTo(QStringLiteral("desktopProxySettings"));
            shoot(QStringLiteral("profile-proxy"), dark, locale);
            open(QStringLiteral("/account/export-import"));
            shoot(QStringLiteral("export-import"), dark, locale);
            open(QStringLiteral("/sync/debug-log"));
            shoot(QStringLiteral("debug-log"), dark, locale);
        }
    }
}

} // namespace
} // namespace qn
