// The account tools and the settings from the keyboard: every control is reached with Tab, works
// with Enter or Space, and Escape closes the dialogs.

#include "core/diagnostics/local_dev_diag_log.h"

#include "fake_desktop_dialogs.h"
#include "support/screen_harness.h"

#include <QFile>

#include <functional>
#include <vector>

namespace qn {
namespace {

// The name of the focused control: its own objectName, else the nearest named ancestor's.
QString nameOf(QQuickItem* item) {
    // The walk starts at the item itself, so its own name wins. Focus often sits on an unnamed
    // inner part of a control, which then reports the control's name. A null item, meaning nothing
    // has the focus, gives an empty string.
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->objectName().isEmpty()) {
            return at->objectName();
        }
    }
    return QString();
}

// Shared ground for the keyboard tests: a log with two known entries, a file to import, and two
// ways to press Tab. tabOrder records a whole round of the focus chain, while tabTo stops on one
// control and leaves the focus there for the next key press. Both act on the open page, so start()
// and open() come first.
class AccountToolsKeyboardTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        configure([this](AppServicesConfig& config) { config.diagnosticLog = m_log; });
        // The order and the categories matter to later tests: EscapeKeepsTheLog expects this entry
        // at the front, and the chip test expects a filter to leave a single row.
        m_log->add(DevDiagCategory::sync, QStringLiteral("SyncEngine"), QStringLiteral("Differential pass done"));
        m_log->add(DevDiagCategory::backendError, QStringLiteral("Api"), QStringLiteral("POST /links/batch failed"),
                   QStringLiteral("HTTP 503"), true);
    }

    // An export document without workspaces or links, to import; returns its path.
    QString writeEmptyExport() {
        const QString file = tempPath() + QStringLiteral("/empty.json");
        QFile out(file);
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning QString can't do.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(R"({"schema_version":"1.0","app_type":"mobile","app_version":"1.0.1",)"
                  R"("exported_at":"2026-01-01T00:00:00Z","workspaces":[],"links":[]})");
        // The QFile closes as it goes out of scope here, which flushes the text before the caller
        // hands the path on.
        return file;
    }

    // The controls Tab visits, in order, once round the window's focus chain.
    QStringList tabOrder(int limit = 250) {
        QStringList names;
        QQuickItem* first = nullptr;
        // The limit ends the loop if the focus never comes back to the first control, for instance
        // when it circles among later ones.
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(window(), Qt::Key_Tab);
            QQuickItem* focused = window()->activeFocusItem();
            // The round is over when the first focused item comes up again, or when nothing has
            // the focus. Stops at A, B, C and A again give the names of A, B and C. Items are
            // compared rather than names, because two parts of one control can share a name.
            if (!focused || focused == first) {
                break;
            }
            if (!first) {
                first = focused;
            }
            names << nameOf(focused);
        }
        return names;
    }
    // Tabs until the named control has the focus.
    bool tabTo(const QString& name, int limit = 250) {
        for (int i = 0; i < limit; ++i) {
            // Tab is pressed before the check, so a control that already has the focus is found
            // only after a full round.
            QTest::keyClick(window(), Qt::Key_Tab);
            if (nameOf(window()->activeFocusItem()) == name) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<test::FakeClock> m_logClock = std::make_shared<test::FakeClock>();
    std::shared_ptr<LocalDevDiagLog> m_log = std::make_shared<LocalDevDiagLog>(true, QString(), m_logClock);
};

// One page to tab through: the route, whether the user is signed in, and the controls that must be
// among the stops. The name becomes the end of the test's name, so it may hold only letters,
// digits and underscores.
struct TabCase {
    const char* name;
    const char* route;
    bool signedIn;
    std::vector<const char*> controls;
};

// The base fixture is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AccountToolsTabTest : public AccountToolsKeyboardTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(AccountToolsTabTest, TabReachesEveryControl) {
    start(GetParam().signedIn);
    open(QString::fromLatin1(GetParam().route));
    // A control that waits for the run (the sync button while the first sync runs) is skipped by Tab.
    for (const char* control : GetParam().controls) {
        // The result isn't asserted here. If a control stays disabled, the wait runs out and the
        // check on the tab order decides.
        test::waitUntil([&] {
            QQuickItem* found = item(QString::fromLatin1(control));
            return found && found->isEnabled();
        });
    }
    // One round serves all the controls of the case. Only presence is checked, so moving a control
    // within the page doesn't fail the test.
    const QStringList order = tabOrder();
    for (const char* control : GetParam().controls) {
        EXPECT_TRUE(order.contains(QString::fromLatin1(control)))
            << control << " is not reached; Tab visits " << order.join(QStringLiteral(", ")).toStdString();
    }
}

// The export/import page and the account tools appear both signed in and as a guest, with shorter
// lists for the guest.
INSTANTIATE_TEST_SUITE_P(
    Screens, AccountToolsTabTest,
    ::testing::Values(
        TabCase{"Settings", "/settings", true,
                {"shareBehaviourTileBox", "defaultWorkspaceTileBox", "aiProcessingSwitch", "linksPrivateSwitch",
                 "filesPrivateSwitch", "sortTileBox", "languageTileBox", "listTextModeTile", "fontSizeSlider",
                 "categoriesRow", "shareAppButton", "versionRow", "refreshBackendVersion"}},
        TabCase{"ExportImport", "/account/export-import", true,
                {"exportButton", "includePrivate", "segment0", "segment1", "pickImportFile", "processPrivate",
                 "pickOtherFile"}},
        TabCase{"ExportImportAsAGuest", "/account/export-import", false, {"exportButton", "includePrivate", "pickImportFile"}},
        TabCase{"DebugLog", "/sync/debug-log", true,
                {"diagSelectToggle", "diagSearch", "diagChip0", "diagChip3", "diagChip6", "diagCopyView",
                 "diagShareFile", "diagClear"}},
        TabCase{"ProfileTools", "/profile", true, {"syncNowButton", "linksExportImportNavTile", "proxyMode", "proxyTest"}},
        TabCase{"AccountHubAsAGuest", "/account", false, {"linksExportImportNavTile", "proxyMode", "proxyTest"}}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

// Enter or Space on a focused control does what a click does.
struct KeyCase {
    const char* name;
    const char* route;
    bool signedIn;
    const char* control;
    Qt::Key key;
    // Whether the control's action took place.
    std::function<bool(AccountToolsKeyboardTest&, test::InstalledDialogs&)> done;
};

// The lambdas in the table are not members, so the accessors they call have to be public here.
// They cast the base reference they are given down to this class, which holds because the test
// passes itself.
class AccountToolsKeyTest : public AccountToolsKeyboardTest, public ::testing::WithParamInterface<KeyCase> {
public:
    // The fixture's own accessors, for the table's checks.
    using AccountToolsKeyboardTest::router;
    using AccountToolsKeyboardTest::state;
    using AccountToolsKeyboardTest::textOf;
    using AccountToolsKeyboardTest::window;
};

TEST_P(AccountToolsKeyTest, TheKeyWorksTheFocusedControl) {
    // Created before start(), so the dialogs are in place when the app comes up; the table reads
    // their call counts.
    test::InstalledDialogs dialogs;
    start(GetParam().signedIn);
    open(QString::fromLatin1(GetParam().route));
    // The assertion ends the test when the control isn't reached, since the key would otherwise go
    // to whatever has the focus.
    ASSERT_TRUE(tabTo(QString::fromLatin1(GetParam().control))) << GetParam().control << " never has the focus";
    QTest::keyClick(window(), GetParam().key);
    // The check is polled because a page change or a dialog call may come some time after the key
    // press.
    EXPECT_TRUE(test::waitUntil([&] { return GetParam().done(*this, dialogs); }));
}

// Compares the router's whole current location, so a page below the expected one doesn't count.
bool at(AccountToolsKeyTest& t, const char* location) {
    return t.router().current().location == QLatin1String(location);
}

// Each row starts the app afresh, so the Space and Enter rows for one control don't build on each
// other's result.
INSTANTIATE_TEST_SUITE_P(
    Controls, AccountToolsKeyTest,
    ::testing::Values(
        KeyCase{"ExportWithEnter", "/account/export-import", true, "exportButton", Qt::Key_Return,
                [](auto&, auto& dialogs) { return dialogs.save->calls == 1; }},
        KeyCase{"ChooseAFileWithEnter", "/account/export-import", false, "pickImportFile", Qt::Key_Return,
                [](auto&, auto& dialogs) { return dialogs.open->calls == 1; }},
        KeyCase{"ExportImportTileWithEnter", "/account", false, "linksExportImportNavTile", Qt::Key_Return,
                [](auto& t, auto&) { return at(static_cast<AccountToolsKeyTest&>(t), "/account/export-import"); }},
        KeyCase{"ExportImportTileWithSpace", "/account", false, "linksExportImportNavTile", Qt::Key_Space,
                [](auto& t, auto&) { return at(static_cast<AccountToolsKeyTest&>(t), "/account/export-import"); }},
        KeyCase{"CategoriesWithEnter", "/settings", true, "categoriesRow", Qt::Key_Return,
                [](auto& t, auto&) { return at(static_cast<AccountToolsKeyTest&>(t), "/categories"); }},
        KeyCase{"ListTextModeWithSpace", "/settings", false, "listTextModeTile", Qt::Key_Space,
                [](auto& t, auto&) {
                    return static_cast<AccountToolsKeyTest&>(t).state().userSettings()->listTextMode() ==
                           QLatin1String("translated");
                }},
        KeyCase{"ListTextModeWithEnter", "/settings", false, "listTextModeTile", Qt::Key_Return,
                [](auto& t, auto&) {
                    return static_cast<AccountToolsKeyTest&>(t).state().userSettings()->listTextMode() ==
                           QLatin1String("translated");
                }},
        KeyCase{"SelectionModeWithEnter", "/sync/debug-log", true, "diagSelectToggle", Qt::Key_Return,
                [](auto& t, auto&) {
                    // The toggle's own label is the evidence: it reads "Done" once selection mode
                    // is on.
                    return static_cast<AccountToolsKeyTest&>(t).textOf(QStringLiteral("diagSelectToggle")) ==
                           QLatin1String("Done");
                }},
        KeyCase{"CategoryChipWithEnter", "/sync/debug-log", true, "diagChip5", Qt::Key_Return,
                [](auto& t, auto&) {
                    // The fixture logs two entries of different categories, so a count of 1 shows
                    // that the chip filtered the list. A list that isn't there yet counts as not
                    // done, and the polling goes on.
                    QQuickItem* list = test::findItem(static_cast<AccountToolsKeyTest&>(t).window(), QStringLiteral("diagList"));
                    return list && list->property("count").toInt() == 1;
                }}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Escape answers "no" to the confirmations and closes the import summary.
TEST_F(AccountToolsKeyboardTest, EscapeClosesTheExportAndImportDialogs) {
    test::InstalledDialogs dialogs;
    start(false);
    open(QStringLiteral("/account/export-import"));
    ASSERT_TRUE(tabTo(QStringLiteral("includePrivate")));
    QTest::keyClick(window(), Qt::Key_Space);
    // Ticking the box asks for confirmation first, so the dialog must be up before Escape is sent.
    ASSERT_NE(shown(QStringLiteral("confirmDialogCancel")), nullptr);
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QStringLiteral("confirmDialogCancel"))); }));
    // Escape counts as a refusal: the box that Space was pressed on ends up unticked.
    EXPECT_FALSE(item(QStringLiteral("includePrivate"))->property("checked").toBool());

    // An import of an empty export: the summary shows, Escape closes it and the page is idle again.
    const QString file = writeEmptyExport();
    // The answer has to be set before the click, because the click is what opens the file dialog
    // that returns it.
    dialogs.open->answer = file;
    test::clickItem(shown(QStringLiteral("pickImportFile")));
    // The import button becomes enabled only after the chosen file has been taken in, so clicking
    // it straight away would do nothing.
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("importButton"))->isEnabled(); }));
    test::clickItem(shown(QStringLiteral("importButton")));
    // If no summary appears, the message carries the page's own error text, which tells a failed
    // import from a missing dialog.
    ASSERT_NE(shown(QStringLiteral("summaryClose")), nullptr) << textOf(QStringLiteral("exportImportError")).toStdString();
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QStringLiteral("summaryClose"))); }));
    EXPECT_TRUE(item(QStringLiteral("importButton"))->isEnabled());
}

// The import summary opens on its one button, so the keys work it at once: Enter (and Return)
// press it, Escape closes the box; the page is idle again either way.
class ImportSummaryKeyTest : public AccountToolsKeyboardTest, public ::testing::WithParamInterface<Qt::Key> {};

// Goes through the whole import by keyboard, then closes the summary with the key under test. Qt
// reports the main Return key and the keypad's Enter as different keys, so both are run beside
// Escape.
TEST_P(ImportSummaryKeyTest, ClosesTheSummaryFromItsButton) {
    test::InstalledDialogs dialogs;
    start(false);
    open(QStringLiteral("/account/export-import"));
    const QString file = writeEmptyExport();
    dialogs.open->answer = file;
    ASSERT_TRUE(tabTo(QStringLiteral("pickImportFile")));
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return item(QStringLiteral("importButton"))->isEnabled(); }));
    ASSERT_TRUE(tabTo(QStringLiteral("importButton")));
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_NE(shown(QStringLiteral("summaryClose")), nullptr) << textOf(QStringLiteral("exportImportError")).toStdString();
    // The summary may be visible before its button has the focus. Waiting for the focus makes sure
    // the key reaches the button, and no Tab is pressed, as the box must focus it by itself.
    ASSERT_TRUE(test::waitUntil([&] { return nameOf(window()->activeFocusItem()) == u"summaryClose"; }))
        << nameOf(window()->activeFocusItem()).toStdString();
    QTest::keyClick(window(), GetParam());
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QStringLiteral("summaryClose"))); }));
    // Polled, since the page may need a moment after the summary closes before another import can
    // start.
    EXPECT_TRUE(test::waitUntil([&] { return item(QStringLiteral("importButton"))->isEnabled(); }));
}

INSTANTIATE_TEST_SUITE_P(Keys, ImportSummaryKeyTest, ::testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape),
                         [](const ::testing::TestParamInfo<Qt::Key>& info) {
                             // Key values would make poor test names, so each of the three gets a
                             // word.
                             return info.param == Qt::Key_Return ? std::string("Return")
                                    : info.param == Qt::Key_Enter ? std::string("Enter")
                                                                  : std::string("Escape");
                         });

// Escape on the question about clearing must leave the entries alone. The test looks at the log
// object itself, which the fixture shares with the app, rather than at the list on the page.
TEST_F(AccountToolsKeyboardTest, EscapeKeepsTheLog) {
    start();
    open(QStringLiteral("/sync/debug-log"));
    ASSERT_TRUE(tabTo(QStringLiteral("diagClear")));
    QTest::keyClick(window(), Qt::Key_Return);
    ASSERT_NE(shown(QStringLiteral("confirmDialogCancel")), nullptr);
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return !test::isShown(item(QStringLiteral("confirmDialogCancel"))); }));
    // An assertion rather than an expectation, because front() on an empty container is undefined.
    ASSERT_FALSE(m_log->entries().empty());
    EXPECT_EQ(m_log->entries().front().message, QStringLiteral("Differential pass done"));
}

} // namespace
} // namespace qn
