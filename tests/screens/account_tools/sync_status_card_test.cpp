// The sync status card: its texts for each kind of status by table, and the card in a real run.

#include "screens/account_tools/sync_status_card_view.h"

#include "support/fake_clock.h"
#include "support/screen_harness.h"

namespace qn {
namespace {

using test::isShown;

// Loads the English catalogue directly, without a screen or a LocalizationScope. The caller owns
// the result and has to keep it while describe() reads through the reference it is given.
std::unique_ptr<AppLocalizations> english() {
    return lookupAppLocalizations(AppLocale(QStringLiteral("en")));
}

// One row of the table. The name becomes the end of the test's name, so it must be unique within
// the suite and hold only letters, digits and underscores.
struct CardCase {
    const char* name;
    SyncStatusEntity status;
    bool online;
    SyncStatusCardTexts expected;
};

// Starts from a default entity and applies the row's changes, so a row spells out just the fields
// that matter to it.
SyncStatusEntity status(std::function<void(SyncStatusEntity&)> change) {
    SyncStatusEntity s;
    change(s);
    return s;
}

// The same for the expected texts. A field that a row leaves out is still compared, with its
// default value, so silence in a row means that the card must not fill that field.
SyncStatusCardTexts texts(std::function<void(SyncStatusCardTexts&)> change) {
    SyncStatusCardTexts t;
    change(t);
    return t;
}

// The one moment shared by the fake clock and the rows. Relative texts such as "5 minutes ago"
// come out the same on every run because the table subtracts from this value and not from the real
// time.
const QDateTime kNow = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);

class SyncStatusCardTextsTest : public ::testing::TestWithParam<CardCase> {};

TEST_P(SyncStatusCardTextsTest, DescribesTheStatus) {
    test::FakeClock clock(kNow);
    const auto loc = english();
    const SyncStatusCardTexts got = SyncStatusCardView::describe(GetParam().status, GetParam().online, *loc, clock);
    const SyncStatusCardTexts& want = GetParam().expected;
    // The fields are compared one at a time, so a failure names the text that differs. A new field
    // of SyncStatusCardTexts needs its own line here, or the table stops covering it.
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.statusText, want.statusText);
    EXPECT_EQ(got.showSyncButton, want.showSyncButton);
    EXPECT_EQ(got.phase, want.phase);
    EXPECT_EQ(got.hasProgress, want.hasProgress);
    EXPECT_EQ(got.errorText, want.errorText);
    EXPECT_EQ(got.failedPhasesText, want.failedPhasesText);
    EXPECT_EQ(got.historyText, want.historyText);
    EXPECT_EQ(got.fullSyncText, want.fullSyncText);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SyncStatusCardTextsTest,
    ::testing::Values(
        CardCase{"OfflineAndNeverSynced", SyncStatusEntity(), false, texts([](SyncStatusCardTexts& t) {
                     t.kind = QStringLiteral("offline");
                     t.statusText = QStringLiteral("Offline");
                     // Being offline does not take the button away; among these rows a running
                     // sync is what hides it.
                     t.showSyncButton = true;
                     t.historyText = QStringLiteral("Never synced");
                 })},
        CardCase{"SyncingHidesTheButtonAndTheLastPassesFailures", status([](SyncStatusEntity& s) {
                     s.isSyncing = true;
                     s.currentPhase = QStringLiteral("diff-links");
                     s.progress = 0.5;
                     // An error and a failed phase from the previous pass are set here, yet the
                     // expected texts leave errorText and failedPhasesText at their defaults: a
                     // running pass hides them.
                     s.errorMessage = QStringLiteral("old error");
                     s.syncFailedPhases = QStringList{QStringLiteral("links")};
                 }),
                 true, texts([](SyncStatusCardTexts& t) {
                     t.kind = QStringLiteral("syncing");
                     t.statusText = QStringLiteral("Syncing…");
                     t.phase = QStringLiteral("diff-links");
                     t.hasProgress = true;
                     t.historyText = QStringLiteral("Never synced");
                 })},
        CardCase{"FailedPhasesAreLabelledInOrder", status([](SyncStatusEntity& s) {
                     s.errorMessage = QStringLiteral("Network down");
                     // Known phases get their label and an unknown one such as "workspace:w-9"
                     // passes through as it is. The order of the list is kept, not sorted.
                     s.syncFailedPhases =
                         QStringList{QStringLiteral("links"), QStringLiteral("workspace:w-9"), QStringLiteral("tags")};
                 }),
                 true, texts([](SyncStatusCardTexts& t) {
                     t.kind = QStringLiteral("online");
                     t.statusText = QStringLiteral("Online");
                     t.showSyncButton = true;
                     t.errorText = QStringLiteral("Network down");
                     t.failedPhasesText = QStringLiteral("Links, workspace:w-9, Tags");
                     t.historyText = QStringLiteral("Never synced");
                 })},
        CardCase{"AfterADifferentialPassTheFullSyncShowsBelow", status([](SyncStatusEntity& s) {
                     // With kNow at 12:00, the last pass was at 11:55 and the last full one at
                     // 10:00. The two moments give two different lines, one in historyText and one
                     // in fullSyncText.
                     s.lastSyncAt = kNow.addSecs(-5 * 60);
                     s.lastFullSyncAt = kNow.addSecs(-2 * 3600);
                     s.lastSyncKind = QStringLiteral("differential");
                 }),
                 true, texts([](SyncStatusCardTexts& t) {
                     t.kind = QStringLiteral("online");
                     t.statusText = QStringLiteral("Online");
                     t.showSyncButton = true;
                     t.historyText = QStringLiteral("Last differential sync 5 minutes ago");
                     t.fullSyncText = QStringLiteral("Last full sync: 2 hours ago");
                 })},
        CardCase{"AfterAFullPassItIsNamedAFullSync", status([](SyncStatusEntity& s) {
                     s.lastSyncAt = kNow.addSecs(-3 * 60);
                     // Both times are the same moment, 11:57, and the kind is full. One line says
                     // it, and fullSyncText stays at its default so that the full sync is not
                     // reported twice.
                     s.lastFullSyncAt = kNow.addSecs(-3 * 60);
                     s.lastSyncKind = QStringLiteral("full");
                 }),
                 true, texts([](SyncStatusCardTexts& t) {
                     t.kind = QStringLiteral("online");
                     t.statusText = QStringLiteral("Online");
                     t.showSyncButton = true;
                     t.historyText = QStringLiteral("Last full sync: 3 minutes ago");
                 })}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

class SyncStatusCardScreenTest : public test::ScreenHarness {};

// The card lives on the profile; the settings hold preferences only.
TEST_F(SyncStatusCardScreenTest, TheProfileShowsTheCardAndTheSettingsDoNot) {
    start();
    open(QStringLiteral("/profile"));
    ASSERT_NE(shown(QStringLiteral("syncStatusCard")), nullptr);
    EXPECT_FALSE(textOf(QStringLiteral("syncHistory")).isEmpty());
    open(QStringLiteral("/settings"));
    // Waiting for a section that belongs to the settings comes first. Without it the absence
    // checks below could pass merely because the page had not been built yet.
    ASSERT_NE(shown(QStringLiteral("aboutSettingsSection")), nullptr);
    EXPECT_EQ(item(QStringLiteral("syncStatusCard")), nullptr);
    EXPECT_EQ(item(QStringLiteral("desktopProxySettings")), nullptr);
    EXPECT_EQ(item(QStringLiteral("linksExportImportNavTile")), nullptr);
}

TEST_F(SyncStatusCardScreenTest, AGuestCannotForceASync) {
    start(false);
    open(QStringLiteral("/account"));
    // The view is asked for with the address of this local object, so it is used here only while
    // the object is in scope.
    QObject card;
    SyncStatusCardView* view = state().syncStatusCard(&card);
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->historyText().isEmpty());
    // The number of requests recorded so far marks where the new ones begin. With 3 before the
    // press and 5 afterwards, mid(3) leaves the last two to be checked.
    const int before = backend().count(QStringLiteral("*"));
    view->startFullSync();
    // Runs what the press may have queued, so that a request posted to the event loop has a chance
    // to go out before the record is read.
    QCoreApplication::processEvents();
    // The run's own start-up requests may still come in; none of them synchronises.
    for (const test::RecordedRequest& request : backend().requests(QStringLiteral("*")).mid(before)) {
        EXPECT_FALSE(request.path.contains(QLatin1String("/mobile/"))) << request.path.toStdString();
    }
}

} // namespace
} // namespace qn
