// The diagnostic log page over a real run's log: filters, selection, copying, sharing a file of
// the view (gone once shared), and clearing; and the pure rules of its list by table.

#include "fake_desktop_dialogs.h"

#include "core/diagnostics/local_dev_diag_log.h"
#include "screens/account_tools/dev_diag_log_model.h"
#include "services/connectivity/connectivity_service.h"
#include "sync/sync_engine.h"

#include "support/screen_harness.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qn {
namespace {

using test::clickItem;
using test::isShown;
using test::waitUntil;

// Runs the diagnostic log page in a started app and checks it against a log object the test holds
// itself. SetUp hands that log, and by default a fake share sheet, to the run's configuration, so
// a line added by a test reaches the page and a clear on the page shows in the log's count. Tests
// that need lines go through openWithLines, which starts the run, waits for it to settle and
// leaves four known lines; whatever shapes the run, such as fakeSheet, has to be set before it.
// The last tests call DevDiagLogModel's functions directly, with no run.
class DevDiagLogScreenTest : public test::ScreenHarness {
protected:
    void SetUp() override {
        test::ScreenHarness::SetUp();
        // The lambda reads fakeSheet when the run's configuration is made, not here: the desktop
        // share test clears the flag in its body, after SetUp and before the start.
        configure([this](AppServicesConfig& config) {
            config.diagnosticLog = log;
            if (fakeSheet) {
                config.shareSheet = sheet;
            }
        });
    }
    // Starts the run, opens the page and lets the run finish what it logs at start (the first
    // sync, which its return online starts), so the page shows the test's lines alone.
    void openWithLines() {
        start();
        open(QStringLiteral("/sync/debug-log"));
        // Not being online yet counts as syncing, because the sync that going online starts is
        // then still ahead and its lines would land among the test's.
        const auto syncing = [&] {
            return services().connectivityService()->currentState() != AppConnectivityState::online ||
                   services().syncEngine()->isRunning();
        };
        // A failed assertion leaves only this helper, not the test that called it; that test then
        // goes on without its four lines.
        ASSERT_TRUE(waitUntil([&] { return !syncing(); })) << "the first sync did not end";
        // Quiet once no sync runs and the count holds for four looks in a row.
        for (int quiet = 0, seen = -1; quiet < 4;) {
            // The count starts from -1, which no log has, so the first look gives 0. Counts of 7,
            // 7, 9, 9, 9, 9, 9 make quiet 0, 1, 0, 1, 2, 3, 4, and the loop ends after the seventh
            // look.
            quiet = !syncing() && log->count() == seen ? quiet + 1 : 0;
            seen = log->count();
            QTest::qWait(50);
        }
        // Clearing has to wait for the quiet: a late line from the start would join the four below
        // and upset the exact row counts.
        log->clear();
        addLines();
    }
    // The order matters. The page lists the newest first, so "pass done" becomes row 0 and "tick
    // one" row 3. The four categories differ, so a filter on one of them leaves a single row.
    void addLines() {
        log->add(DevDiagCategory::timer, QStringLiteral("Scheduler"), QStringLiteral("tick one"));
        // "120 ms" stands in the detail alone, which lets the search test prove that details are
        // searched too.
        log->add(DevDiagCategory::communication, QStringLiteral("Http"), QStringLiteral("GET /links"),
                 QStringLiteral("took 120 ms"));
        log->add(DevDiagCategory::backendError, QStringLiteral("Api"), QStringLiteral("server said no"),
                 std::nullopt, true);
        log->add(DevDiagCategory::sync, QStringLiteral("SyncEngine"), QStringLiteral("pass done"));
    }
    // A shared file never puts the log on the clipboard.
    bool sheetUntouchedClipboard() { return clipboard().texts.isEmpty(); }
    // Counts the rows of the view, so a filter lowers it while log->count() stays the same.
    int rows() { return shown(QStringLiteral("diagList"))->property("count").toInt(); }
    // A row that is not there gives an empty text, so a comparison fails with a message instead of
    // following a null pointer.
    QString rowMessage(int row) {
        QQuickItem* r = shown(QStringLiteral("diagRow") + QString::number(row));
        return r ? within(r, QStringLiteral("diagMessage"))->property("text").toString() : QString();
    }

    std::shared_ptr<test::FakeClock> logClock = std::make_shared<test::FakeClock>();
    // The page and the test share this one object; replacing it after the start would cut the test
    // off from the run.
    std::shared_ptr<LocalDevDiagLog> log = std::make_shared<LocalDevDiagLog>(true, QString(), logClock);
    test::InstalledDialogs dialogs;
    // The run's share sheet: a fake that reads what it is handed, or (false) the desktop's own over
    // the harness's save dialog and clipboard.
    bool fakeSheet = true;
    std::shared_ptr<test::FakeShareSheet> sheet = std::make_shared<test::FakeShareSheet>();
};

// The chips carry the catalogue's labels from the first frame on, and follow the language.
TEST_F(DevDiagLogScreenTest, TheChipsAreLabelledFromTheCatalogue) {
    start();
    open(QStringLiteral("/sync/debug-log"));
    const auto chipTexts = [&] {
        QStringList texts;
        // The chip numbers follow the order of the list expected below: 1 is Timer, 2 HTTP, 5
        // Backend. The other tests click chips by these numbers.
        for (int chip = 0; chip <= 6; ++chip) {
            texts << textOf(QStringLiteral("diagChip") + QString::number(chip));
        }
        return texts;
    };
    // Read without a wait, so labels that are filled in only later fail here.
    EXPECT_EQ(chipTexts(), (QStringList{QStringLiteral("All"), QStringLiteral("Timer"), QStringLiteral("HTTP"),
                                        QStringLiteral("Sync"), QStringLiteral("Share"), QStringLiteral("Backend"),
                                        QStringLiteral("App")}));
    localization().setRequestedLocale(QStringLiteral("de"));
    // The language change may reach the chips later, hence the wait. Position 4 is Share, whose
    // label must turn into the German one.
    EXPECT_TRUE(waitUntil([&] { return chipTexts().at(4) == QStringLiteral("Teilen"); })) << chipTexts().join(u',').toStdString();
}

TEST_F(DevDiagLogScreenTest, OutsideTheDevelopmentEnvironmentOnlyTheUnavailableTextShows) {
    // Switched off before the start, so the page meets a disabled log from its first frame.
    log->setEnabled(false);
    start();
    open(QStringLiteral("/sync/debug-log"));
    EXPECT_TRUE(isShown(shown(QStringLiteral("diagUnavailable"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("diagList"))));
    EXPECT_FALSE(isShown(item(QStringLiteral("diagSelectToggle"))));
}

TEST_F(DevDiagLogScreenTest, NewestFirstNarrowedByCategoryAndByASearchThatMatchesTheDetail) {
    openWithLines();
    ASSERT_TRUE(waitUntil([&] { return rows() == 4; }));
    EXPECT_EQ(rowMessage(0), QStringLiteral("pass done"));
    EXPECT_EQ(rowMessage(3), QStringLiteral("tick one"));

    clickItem(shown(QStringLiteral("diagChip5"))); // Backend
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    EXPECT_EQ(rowMessage(0), QStringLiteral("server said no"));
    // A second click on the active chip removes the filter, so the view goes from one row back to
    // four.
    clickItem(shown(QStringLiteral("diagChip5"))); // the filter's own chip: all again
    ASSERT_TRUE(waitUntil([&] { return rows() == 4; }));

    QQuickItem* search = shown(QStringLiteral("diagSearch"));
    search->forceActiveFocus();
    // The query has outer spaces and capitals. "took 120 ms" holds it only once it is trimmed and
    // compared without regard to case.
    test::typeText(window(), QStringLiteral("  120 MS "));
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    EXPECT_EQ(rowMessage(0), QStringLiteral("GET /links"));

    // A line that arrives while the page is open shows at the top when it passes the filters.
    log->add(DevDiagCategory::communication, QStringLiteral("Http"), QStringLiteral("POST /sync"),
             QStringLiteral("took 120 ms"));
    // The new line has the same detail and passes the search still in force, so the view grows
    // from one row to two although the log now holds five.
    ASSERT_TRUE(waitUntil([&] { return rows() == 2; }));
    EXPECT_EQ(rowMessage(0), QStringLiteral("POST /sync"));

    clickItem(shown(QStringLiteral("diagSearchClear")));
    // Every line again: the test's five, and any the run itself logged meanwhile.
    ASSERT_TRUE(waitUntil([&] { return rows() == log->count() && rows() >= 5; })) << rows() << " of " << log->count();
}

TEST_F(DevDiagLogScreenTest, CopySelectedCopiesOnlyTheVisibleSelectedLines) {
    openWithLines();
    ASSERT_TRUE(waitUntil([&] { return rows() == 4; }));
    clickItem(shown(QStringLiteral("diagSelectToggle")));
    // Row 0 is "pass done" and row 3 "tick one", the newest and the oldest line.
    clickItem(shown(QStringLiteral("diagRow0")));
    clickItem(shown(QStringLiteral("diagRow3")));
    ASSERT_TRUE(isShown(shown(QStringLiteral("diagCopySelected"))));
    clickItem(shown(QStringLiteral("diagChip2"))); // HTTP: both selected lines are hidden but one
    // The filter goes on and off again, so the selection has to outlast its rows leaving the list
    // and coming back.
    clickItem(shown(QStringLiteral("diagChip2")));
    clickItem(shown(QStringLiteral("diagChip1"))); // Timer: only "tick one" of the selection shows
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    clickItem(shown(QStringLiteral("diagCopySelected")));
    // The page's copy is read from the application's clipboard, not from the harness's record that
    // the share tests look at.
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QStringLiteral("tick one"))) << copied.toStdString();
    EXPECT_FALSE(copied.contains(QStringLiteral("pass done"))) << copied.toStdString();
    EXPECT_EQ(messenger().text(), QStringLiteral("Copied to clipboard"));
    // Under the Timer filter row 0 is "tick one". It must still be selected after the copy,
    // whether the row says so itself or its check box does.
    EXPECT_TRUE(shown(QStringLiteral("diagRow0"))->property("selected").toBool() ||
                within(shown(QStringLiteral("diagRow0")), QStringLiteral("diagRowCheck"))->property("checked").toBool());
}

TEST_F(DevDiagLogScreenTest, ShareFileHandsTheViewToTheSheetAndTheFileGoesAfterwards) {
    openWithLines();
    ASSERT_TRUE(waitUntil([&] { return rows() == 4; }));
    clickItem(shown(QStringLiteral("diagShareFile")));
    ASSERT_TRUE(waitUntil([&] { return sheet->calls == 1; }));
    ASSERT_EQ(sheet->sharedFiles.size(), 1);
    // Kept as a copy for the last check, which asks whether the file has gone.
    const QString path = sheet->sharedFiles.first().path;
    EXPECT_TRUE(sheet->sharedText.startsWith(QStringLiteral("quorvelin_dev_diag_")));
    EXPECT_TRUE(path.endsWith(sheet->sharedText));
    // The fake read the file during the share call. Reading it here instead could come too late,
    // since the file is removed afterwards.
    EXPECT_TRUE(sheet->fileContents.first().contains(QStringLiteral("server said no")));
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(path); })) << "the shared file stays behind";
}

// The run's own sheet, as the user meets it: the file goes through the save dialog, which the
// user answers with a place, a cancel, or which cannot be shown at all.
struct DesktopShareCase {
    const char* name;
    // Gives the dialog a path to answer with; without one it is cancelled.
    bool chooses;
    // Wins over a chosen path: in the case "NoDialog" an answer is ready, yet no file may appear.
    bool dialogUnavailable;
};

class DevDiagDesktopShareTest : public DevDiagLogScreenTest, public testing::WithParamInterface<DesktopShareCase> {};

TEST_P(DevDiagDesktopShareTest, ShareFileGoesThroughTheSaveDialog) {
    // Has to come before openWithLines, which starts the run and settles which sheet it uses.
    fakeSheet = false;
    const QString target = tempPath() + QStringLiteral("/chosen-log.txt");
    if (GetParam().chooses) {
        savePicker().answer = target;
    }
    savePicker().unavailable = GetParam().dialogUnavailable;
    openWithLines();
    ASSERT_TRUE(waitUntil([&] { return rows() == 4; }));
    clickItem(shown(QStringLiteral("diagShareFile")));
    // The name is recorded even when the dialog cannot be shown, so this wait holds for all three
    // cases.
    ASSERT_TRUE(waitUntil([&] { return savePicker().suggestedNames.size() == 1; }));
    const QString suggested = savePicker().suggestedNames.first();
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("quorvelin_dev_diag_")) && suggested.endsWith(QStringLiteral(".txt")))
        << suggested.toStdString();
    // Windows does not allow colons in file names, and a time of day would bring them in.
    EXPECT_FALSE(suggested.contains(u':')) << suggested.toStdString();
    if (GetParam().chooses && !GetParam().dialogUnavailable) {
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
        QFile saved(target);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("server said no")) && text.contains(QStringLiteral("tick one")))
            << text.toStdString();
    } else {
        // Nothing announces that no file will come, so a late write gets 100 ms to show itself.
        QTest::qWait(100);
        EXPECT_FALSE(QFile::exists(target));
    }
    EXPECT_TRUE(sheetUntouchedClipboard());
    // Still one request: a cancel or a missing dialog must not make the page ask again.
    EXPECT_EQ(savePicker().suggestedNames.size(), 1);
}

// The case names become part of the test names, so GoogleTest needs them unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, DevDiagDesktopShareTest,
                         testing::Values(DesktopShareCase{"Saved", true, false},
                                         DesktopShareCase{"Cancelled", false, false},
                                         DesktopShareCase{"NoDialog", true, true}),
                         [](const testing::TestParamInfo<DesktopShareCase>& info) { return info.param.name; });

TEST_F(DevDiagLogScreenTest, ClearingWithAFilterActiveEmptiesTheWholeLogAndDisablesTheBar) {
    openWithLines();
    clickItem(shown(QStringLiteral("diagChip1")));
    ASSERT_TRUE(waitUntil([&] { return rows() == 1; }));
    clickItem(shown(QStringLiteral("diagClear")));
    clickItem(shown(QStringLiteral("confirmDialogConfirm")));
    // One row was visible and four lines were held; a count of 0 shows that the clear went past
    // the filter.
    ASSERT_TRUE(waitUntil([&] { return log->count() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("diagEmpty"))); }));
    EXPECT_FALSE(item(QStringLiteral("diagCopyView"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("diagShareFile"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("diagClear"))->isEnabled());
}

TEST_F(DevDiagLogScreenTest, ACancelledClearKeepsTheLog) {
    openWithLines();
    clickItem(shown(QStringLiteral("diagClear")));
    clickItem(shown(QStringLiteral("confirmDialogCancel")));
    // The log is counted only after the dialog has closed, so a clear done on closing would be
    // noticed.
    ASSERT_TRUE(waitUntil([&] { return !isShown(item(QStringLiteral("diagClearDialog"))); }));
    EXPECT_EQ(log->count(), 4);
}

// ---- the list's rules ----

DevDiagEntry entry(std::int64_t id, DevDiagCategory category, const char* tag, const char* message,
                   std::optional<QString> detail = std::nullopt) {
    DevDiagEntry e;
    e.id = id;
    // The entries all bear the same time, so the order expected of the filter cannot come from
    // their times.
    e.at = QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7));
    e.category = category;
    e.tag = QString::fromLatin1(tag);
    e.message = QString::fromLatin1(message);
    e.detail = std::move(detail);
    return e;
}

struct FilterCase {
    const char* name;
    std::optional<DevDiagCategory> category;
    const char* query;
    std::vector<std::int64_t> ids;
};

class DevDiagFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DevDiagFilterTest, KeepsTheMatchingEntriesNewestFirst) {
    // Passed oldest first and expected newest first. "pass" is in the messages of 2 and 3,
    // "SyncEngine" only in the tag of 2 and "Detail Words" only in its detail, so each query tests
    // one field.
    const std::vector<DevDiagEntry> entries{
        entry(1, DevDiagCategory::timer, "Tick", "first"),
        entry(2, DevDiagCategory::sync, "SyncEngine", "pass", QStringLiteral("Detail Words")),
        entry(3, DevDiagCategory::sync, "Other", "second pass"),
    };
    std::vector<std::int64_t> ids;
    for (const DevDiagEntry& e : DevDiagLogModel::filtered(entries, GetParam().category,
                                                           QString::fromLatin1(GetParam().query))) {
        ids.push_back(e.id);
    }
    EXPECT_EQ(ids, GetParam().ids);
}

// "CategoryAndQuery" shows that both conditions must hold: the timer category leaves entry 1,
// whose message "first" lacks "pass", so nothing remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevDiagFilterTest,
    ::testing::Values(FilterCase{"All", std::nullopt, "", {3, 2, 1}},
                      FilterCase{"Category", DevDiagCategory::sync, "", {3, 2}},
                      FilterCase{"QueryInMessage", std::nullopt, "pass", {3, 2}},
                      FilterCase{"QueryInTag", std::nullopt, "syncengine", {2}},
                      FilterCase{"QueryInDetail", std::nullopt, "detail words", {2}},
                      FilterCase{"CategoryAndQuery", DevDiagCategory::timer, "pass", {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(DevDiagTextTest, EntriesAreJoinedWithAnEmptyLineAndTheFileNameHasNoColons) {
    const std::vector<DevDiagEntry> entries{entry(1, DevDiagCategory::timer, "Tick", "a"),
                                            entry(2, DevDiagCategory::sync, "S", "b", QStringLiteral("d"))};
    // Compared with line() itself, so the test pins the separator and the order but not the format
    // of a line.
    EXPECT_EQ(DevDiagLogModel::entriesToText(entries), entries[0].line() + QStringLiteral("\n\n") + entries[1].line());
    // The parts are padded: 9:05:07 and 12 ms become 09-05-07.012, which keeps names sortable by
    // time.
    const QString name = DevDiagLogModel::exportFileName(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 12)));
    EXPECT_EQ(name, QStringLiteral("quorvelin_dev_diag_2026-03-01T09-05-07.012.txt"));
}

} // namespace
} // namespace qn
