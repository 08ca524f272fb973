/*
 * Runs the processing, health-check and count queries of the links access object against a fresh
 * database per test. Most tests insert rows through the fixture, call one method, wait for its
 * task and compare the returned ids, counts or row columns. Many of them add another user's row or
 * a soft-deleted row that would change the result if the query let it in. Times are offsets from
 * the fixture's fake clock, so ages such as 601 seconds or 8 days are set by back-dating a column,
 * not by waiting. Tables of cases drive the state, age and count rules, and a last table checks
 * that writes make an open list watch run again.
 */
#include "database/daos/links_dao.h"

#include "dao_test_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qn;
using namespace qn::test;

namespace {

// U is the user the queries are asked about. V owns the rows that must stay out of U's results and
// out of reach of writes made for U.
const QString U = QStringLiteral("user-u");
const QString V = QStringLiteral("user-v");

class LinksProcessingTest : public DaoTest {
protected:
    LinksDao& dao() { return db().linksDao(); }

    // Inserts one link in workspace "ws" with the given processing state. createdOffset is in
    // seconds from the fake clock's now, so a test can fix the creation order independently of the
    // insertion order.
    void addState(const QString& id, const QString& state, std::optional<QString> error = std::nullopt,
                  int createdOffset = 0, const QString& user = U, bool deleted = false) {
        auto c = link(id, user, QStringLiteral("ws"));
        c.aiProcessingState = state;
        c.aiProcessingError = error;
        c.createdAt = now().addSecs(createdOffset);
        c.isDeleted = deleted;
        insert(c);
    }
};

// ---- work list ----------------------------------------------------------------------------------

struct PendingCase {
    const char* name;
    const char* state;
    // std::nullopt stores no error at all, while QString() is a present but empty one; the table
    // has a failed case for each.
    std::optional<QString> error;
    bool listed;
};

class PendingListTest : public LinksProcessingTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingListTest, WorkListTakesRetryableStates) {
    const auto& p = GetParam();
    // This is the only row in the test's own database, so the outcome depends on its state and
    // error alone.
    addState("x", QString::fromLatin1(p.state), p.error);
    EXPECT_EQ(awaitTask(dao().getPendingProcessingIds(U)).contains("x"), p.listed);
}

// A failed row stays on the work list unless its error carries the noretry prefix, in capitals or
// not. The prefix counts only for failed rows: pending_reprocess with "noretry:x" is still listed.
// Rows in processing, completed or none are left out.
INSTANTIATE_TEST_SUITE_P(
    States, PendingListTest,
    ::testing::Values(PendingCase{"Pending", "pending", std::nullopt, true},
                      PendingCase{"PendingReprocessWithNoRetryError", "pending_reprocess", QStringLiteral("noretry:x"), true},
                      PendingCase{"FailedWithoutError", "failed", std::nullopt, true},
                      PendingCase{"FailedEmptyError", "failed", QString(), true},
                      PendingCase{"FailedRetry", "failed", QStringLiteral("retry:timeout"), true},
                      PendingCase{"FailedNoRetry", "failed", QStringLiteral("noretry:bad_input"), false},
                      PendingCase{"FailedNoRetryCapitals", "failed", QStringLiteral("NORETRY:bad_input"), false},
                      PendingCase{"Processing", "processing", std::nullopt, false},
                      PendingCase{"Completed", "completed", std::nullopt, false},
                      PendingCase{"None", "none", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinksProcessingTest, IdListsFollowTheirOrderAndLeaveOutOtherUsersAndDeletedRows) {
    // p2 is inserted before p1 but created one second later, so the expected order p1, p2 can't
    // come from insertion order.
    addState("p2", "pending", std::nullopt, 2);
    addState("p1", "pending_reprocess", std::nullopt, 1);
    addState("proc", "processing", std::nullopt, 3);
    addState("theirs", "pending", std::nullopt, 0, V);
    addState("gone", "pending", std::nullopt, 0, U, true);
    EXPECT_EQ(awaitTask(dao().getPendingProcessingIds(U)), (QStringList{"p1", "p2"}));
    // The awaiting list also takes rows that are being processed, so proc joins here and comes
    // last with its offset of 3 seconds.
    EXPECT_EQ(awaitTask(dao().getAwaitingAiProcessingIds(U)), (QStringList{"p1", "p2", "proc"}));

    // Failed rows, latest updated_at first.
    auto f1 = link("f1", U, QStringLiteral("ws"));
    f1.aiProcessingState = QStringLiteral("failed");
    // These two rows are built by hand because addState doesn't set updatedAt, the column this
    // list is sorted by. f2 is 10 seconds newer than f1 and must come first although it is
    // inserted second.
    f1.updatedAt = now().addSecs(10);
    insert(f1);
    auto f2 = link("f2", U, QStringLiteral("ws"));
    f2.aiProcessingState = QStringLiteral("failed");
    f2.updatedAt = now().addSecs(20);
    insert(f2);
    EXPECT_EQ(awaitTask(dao().getFailedProcessingIds(U)), (QStringList{"f2", "f1"}));
}

TEST_F(LinksProcessingTest, ProcessingStateOfTheUsersLiveRow) {
    addState("a", "completed");
    addState("theirs", "pending", std::nullopt, 0, V);
    addState("gone", "pending", std::nullopt, 0, U, true);
    EXPECT_EQ(awaitTask(dao().getProcessingState("a", U)), QStringLiteral("completed"));
    // Another user's row and a deleted row both give an empty optional, just as if there were no
    // such link, rather than an error or their stored state.
    EXPECT_FALSE(awaitTask(dao().getProcessingState("theirs", U)).has_value());
    EXPECT_FALSE(awaitTask(dao().getProcessingState("gone", U)).has_value());
}

// ---- stuck entries ------------------------------------------------------------------------------

TEST_F(LinksProcessingTest, StaleProcessingGoesBackAfterTenMinutesKeepingUpdatedAt) {
    // Inserts a row in processing whose updatedAt lies ageSeconds in the past. It carries a retry
    // error so that the reset can be seen to clear it.
    auto stuck = [&](const char* id, int ageSeconds) {
        auto c = link(QString::fromLatin1(id), U, QStringLiteral("ws"));
        c.aiProcessingState = QStringLiteral("processing");
        c.aiProcessingError = std::optional<QString>(QStringLiteral("retry:x"));
        c.updatedAt = now().addSecs(-ageSeconds);
        insert(c);
    };
    // The two ages sit one second either side of the 600-second limit, so exactly one row may be
    // reset.
    stuck("young", 599);
    stuck("old", 601);
    // The watch must have delivered its first result before the reset. That result still shows
    // "old" as processing, so the pending state waited for below can only come from a later run.
    auto watch = dao().watchAllLinks(U);
    awaitTask(watch->first());

    EXPECT_EQ(awaitTask(dao().resetStaleProcessingEntries(U)), 1);
    auto old = awaitTask(dao().getLinkRowById("old"));
    EXPECT_EQ(old->aiProcessingState, "pending");
    EXPECT_FALSE(old->aiProcessingError.has_value());
    // The reset must leave updatedAt at its old value, 601 seconds back. Comparing whole seconds
    // keeps sub-second precision out of the check.
    EXPECT_EQ(old->updatedAt.toSecsSinceEpoch(), now().addSecs(-601).toSecsSinceEpoch());
    EXPECT_EQ(awaitTask(dao().getLinkRowById("young"))->aiProcessingState, "processing");
    // The lists follow the reset.
    EXPECT_TRUE(waitFor<std::vector<LinkEntry>>(watch, [](const auto& rows) {
        for (const auto& r : rows) {
            if (r.id == "old") return r.aiProcessingState == "pending";
        }
        // A result without "old" doesn't count as a match, so the wait goes on.
        return false;
    }));
}

TEST_F(LinksProcessingTest, PermanentFailureTakesTheRowOutOfTheQueue) {
    addState("a", "pending");
    addState("theirs", "pending", std::nullopt, 0, V);
    EXPECT_EQ(awaitTask(dao().markProcessingPermanentlyFailed("a", U)), 1);
    // The return value is the number of rows changed, so a link owned by V gives 0 when the call
    // is made for U.
    EXPECT_EQ(awaitTask(dao().markProcessingPermanentlyFailed("theirs", U)), 0);
    auto row = awaitTask(dao().getLinkRowById("a"));
    EXPECT_EQ(row->aiProcessingState, "failed");
    // The noretry prefix is what keeps the row off the work list checked next; a failed row
    // without an error would be listed again.
    EXPECT_EQ(row->aiProcessingError, QStringLiteral("noretry:retry_limit_reached"));
    EXPECT_TRUE(awaitTask(dao().getPendingProcessingIds(U)).isEmpty());
}

// ---- health checks ------------------------------------------------------------------------------

struct HealthCase {
    const char* name;
    std::optional<int> checkedDaysAgo; // none: never checked
    std::optional<int> status;
    bool due;
};

class HealthDueTest : public LinksProcessingTest, public ::testing::WithParamInterface<HealthCase> {};

TEST_P(HealthDueTest, DueByStatusAndAge) {
    const auto& p = GetParam();
    auto c = link("x", U, QStringLiteral("ws"));
    // The link needs a URL to be considered at all; without one no case here could be due.
    c.url = std::optional<QString>(QStringLiteral("https://example.org"));
    if (p.checkedDaysAgo) {
        // The age is negated to reach into the past: 4 becomes four days before the fake now.
        // Without an age the column is left unset, which stands for never checked.
        c.lastHealthCheckAt = std::optional<QDateTime>(now().addDays(-*p.checkedDaysAgo));
    }
    if (p.status) {
        c.httpStatusCode = std::optional<qint64>(*p.status);
    }
    insert(c);
    EXPECT_EQ(awaitTask(dao().getLinksNeedingHealthCheck(U)).size(), p.due ? 1u : 0u);
}

// A failing status is due again sooner than a healthy one: 404 is due at 4 days and 500 not yet at
// 2, while 200 waits at 4 days and is due at 8. A missing status follows the healthy ages, and 399
// still counts as healthy. A link never checked is due at once.
INSTANTIATE_TEST_SUITE_P(Ages, HealthDueTest,
                         ::testing::Values(HealthCase{"NeverChecked", std::nullopt, std::nullopt, true},
                                           HealthCase{"Failing4DaysAgo", 4, 404, true},
                                           HealthCase{"Failing2DaysAgo", 2, 500, false},
                                           HealthCase{"Healthy4DaysAgo", 4, 200, false},
                                           HealthCase{"Healthy8DaysAgo", 8, 200, true},
                                           HealthCase{"NoStatus8DaysAgo", 8, std::nullopt, true},
                                           HealthCase{"NoStatus4DaysAgo", 4, std::nullopt, false},
                                           HealthCase{"Status399Counts As Healthy", 4, 399, false}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so the spaces are taken out: "Status399Counts As Healthy"
                             // becomes "Status399CountsAsHealthy".
                             n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
                             return n;
                         });

TEST_F(LinksProcessingTest, HealthCheckListTakesTenOldestNeverCheckedFirstAndNeedsAUrl) {
    for (int i = 0; i < 10; ++i) {
        auto c = link(QStringLiteral("checked%1").arg(i), U, QStringLiteral("ws"));
        c.url = std::optional<QString>(QStringLiteral("https://e/%1").arg(i));
        // Ages run from 30 days for checked0 to 39 days for checked9, so all ten are due and a
        // higher number means an older check.
        c.lastHealthCheckAt = std::optional<QDateTime>(now().addDays(-30 - i));
        insert(c);
    }
    auto never = link("never", U, QStringLiteral("ws"));
    never.url = std::optional<QString>(QStringLiteral("https://never"));
    insert(never);
    auto emptyUrl = link("emptyUrl", U, QStringLiteral("ws"));
    emptyUrl.url = std::optional<QString>(QString());
    insert(emptyUrl);
    // Neither emptyUrl nor noUrl was ever checked, so if the query let them in they would sort
    // among the first entries and upset the positions checked below.
    insert(link("noUrl", U, QStringLiteral("ws")));

    auto due = idsOf(awaitTask(dao().getLinksNeedingHealthCheck(U)));
    // Eleven links are due, ten checked ones and "never", against a limit of ten. The list is
    // therefore never, checked9 down to checked1. The ASSERT stops the test here on a wrong size,
    // before front() and at(1) read the list.
    ASSERT_EQ(due.size(), 10);
    EXPECT_EQ(due.front(), "never");
    EXPECT_EQ(due.at(1), "checked9"); // the oldest check
    EXPECT_FALSE(due.contains("checked0")); // the 11th due link is left for next time
    EXPECT_FALSE(due.contains("emptyUrl"));
}

TEST_F(LinksProcessingTest, UpdateHealthCheckWritesOnlyTheCheckColumns) {
    auto c = link("a", U, QStringLiteral("ws"));
    c.url = std::optional<QString>(QStringLiteral("https://a"));
    // updatedAt is put a day back so that a health check which touched it would show up below.
    c.updatedAt = now().addDays(-1);
    // The row starts with a status so that the call with std::nullopt has something to clear; a
    // missing status must overwrite the 404, not leave it in place.
    c.httpStatusCode = std::optional<qint64>(404);
    insert(c);
    const QDateTime checked = now().addDays(-8);
    EXPECT_EQ(awaitTask(dao().updateHealthCheck("a", U, checked, std::nullopt)), 1);
    auto row = awaitTask(dao().getLinkRowById("a"));
    EXPECT_EQ(row->lastHealthCheckAt->toSecsSinceEpoch(), checked.toSecsSinceEpoch());
    EXPECT_FALSE(row->httpStatusCode.has_value());
    EXPECT_EQ(row->updatedAt.toSecsSinceEpoch(), now().addDays(-1).toSecsSinceEpoch());
    // No status and 8 days old: due under the 7-day rule.
    EXPECT_EQ(awaitTask(dao().getLinksNeedingHealthCheck(U)).size(), 1u);

    EXPECT_EQ(awaitTask(dao().updateHealthCheck("a", V, now(), 200)), 0);
    // Once the link is soft-deleted, the same update matches no row even for its owner.
    EXPECT_EQ(awaitTask(dao().softDeleteLink("a", U, now())), 1);
    EXPECT_EQ(awaitTask(dao().updateHealthCheck("a", U, now(), 200)), 0);
}

// ---- counts -------------------------------------------------------------------------------------

TEST_F(LinksProcessingTest, EntryCounts) {
    EXPECT_EQ(awaitTask(dao().getTotalEntryCount(U)), 0);
    EXPECT_EQ(awaitTask(dao().getPendingEntryCount(U)), 0);
    addState("pending", "pending");
    addState("reprocess", "pending_reprocess");
    addState("failed", "failed");
    addState("completed", "completed");
    addState("partial", "partial");
    // No processing state is set on this row. It is counted three times below: in the total, as
    // private and not processed, and as a file because of its source type.
    auto privateNone = link("privateNone", U, QStringLiteral("ws"));
    privateNone.isPrivate = true;
    privateNone.sourceType = QStringLiteral("image");
    insert(privateNone);
    addState("gone", "pending", std::nullopt, 0, U, true);
    addState("theirs", "pending", std::nullopt, 0, V);

    // The six are pending, reprocess, failed, completed, partial and privateNone; the deleted row
    // and V's row don't count.
    EXPECT_EQ(awaitTask(dao().getTotalEntryCount(U)), 6);
    // Only the state "pending" counts here, not pending_reprocess, although the work list takes
    // both.
    EXPECT_EQ(awaitTask(dao().getPendingEntryCount(U)), 1);
    EXPECT_EQ(awaitTask(dao().getFailedEntryCount(U)), 1);
    // A partial result counts as processed, next to the completed one.
    EXPECT_EQ(awaitTask(dao().getProcessedEntryCount(U)), 2);
    EXPECT_EQ(awaitTask(dao().getPrivateNotProcessedEntryCount(U)), 1);
    EXPECT_EQ(awaitTask(dao().getFileEntryCount(U)), 1);
}

TEST_F(LinksProcessingTest, PermanentFailureAlsoMarksADeletedRow) {
    addState("gone", "processing", std::nullopt, 0, U, true);
    // Unlike the state lookup and the health-check update, this write doesn't skip deleted rows.
    // It reports one changed row and leaves the deletion mark as it was.
    EXPECT_EQ(awaitTask(dao().markProcessingPermanentlyFailed("gone", U)), 1);
    auto row = awaitTask(dao().getLinkRowById("gone"));
    EXPECT_EQ(row->aiProcessingState, "failed");
    EXPECT_EQ(row->aiProcessingError, QStringLiteral("noretry:retry_limit_reached"));
    EXPECT_TRUE(row->isDeleted);
    EXPECT_EQ(row->version, 1);
}

// ---- every count, for a user with rows and for one without ------------------------------------------

struct CountCase {
    const char* name;
    // A pointer to the count method lets one test body serve all the cases. A method added to the
    // table must have this exact signature, with the user id taken by value.
    QCoro::Task<int> (LinksDao::*count)(QString);
    int expected;
};

class EntryCountTest : public LinksProcessingTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(EntryCountTest, CountsTheUsersLiveRowsAndZeroWithoutRows) {
    const auto& p = GetParam();
    // The inner parentheses are required, since a call binds tighter than .* does. Before any
    // insert the count must be 0, not an error.
    EXPECT_EQ(awaitTask((dao().*p.count)(U)), 0);
    addState("pending", "pending");
    addState("reprocess", "pending_reprocess");
    addState("processing", "processing");
    addState("failed", "failed", QStringLiteral("noretry:x"));
    addState("completed", "completed");
    addState("partial", "partial");
    auto privateFile = link("privateFile", U, QStringLiteral("ws"));
    privateFile.isPrivate = true;
    privateFile.sourceType = QStringLiteral("document_pdf");
    insert(privateFile);
    // Private but completed, so this row belongs to the processed count and must stay out of the
    // private-not-processed one.
    auto privateDone = link("privateDone", U, QStringLiteral("ws"));
    privateDone.isPrivate = true;
    privateDone.aiProcessingState = QStringLiteral("completed");
    insert(privateDone);
    // This row would raise the total, failed and file counts if deleted rows were let in.
    auto gone = link("gone", U, QStringLiteral("ws"));
    gone.isDeleted = true;
    gone.isPrivate = true;
    gone.sourceType = QStringLiteral("image");
    gone.aiProcessingState = QStringLiteral("failed");
    insert(gone);
    auto theirs = link("theirs", V, QStringLiteral("ws"));
    theirs.isPrivate = true;
    theirs.sourceType = QStringLiteral("image");
    insert(theirs);
    EXPECT_EQ(awaitTask((dao().*p.count)(U)), p.expected);
    EXPECT_EQ(awaitTask((dao().*p.count)(QStringLiteral("nobody"))), 0);
}

// Total is the six addState rows plus privateFile and privateDone. Processed is completed, partial
// and privateDone. The reprocess and processing rows show up in the total alone.
INSTANTIATE_TEST_SUITE_P(
    Counts, EntryCountTest,
    ::testing::Values(CountCase{"Total", &LinksDao::getTotalEntryCount, 8},
                      CountCase{"Pending", &LinksDao::getPendingEntryCount, 1},
                      CountCase{"Failed", &LinksDao::getFailedEntryCount, 1},
                      CountCase{"Processed", &LinksDao::getProcessedEntryCount, 3},
                      CountCase{"PrivateNotProcessed", &LinksDao::getPrivateNotProcessedEntryCount, 1},
                      CountCase{"Files", &LinksDao::getFileEntryCount, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- every write of links re-runs the list watches ------------------------------------------------

LinksCompanion titled(const QString& id, const QString& userId) {
    // Builds the same id, title and owner as the fixture's link(), which is protected and so out
    // of reach for the lambdas in the table below. The workspace is not set.
    LinksCompanion c;
    c.id = id;
    c.title = QStringLiteral("T ") + id;
    c.userId = userId;
    return c;
}

struct LinkWriteCase {
    const char* name;
    // The access object and the time are passed in because the cases are built before any test has
    // opened its database or clock.
    std::function<void(LinksDao&, const QDateTime&)> write;
};

class LinkWriteReportTest : public LinksProcessingTest, public ::testing::WithParamInterface<LinkWriteCase> {};

TEST_P(LinkWriteReportTest, ReRunsTheListWatches) {
    // One row has to suit every write in the table: its URL is the one the blocked list names, and
    // an hour in processing is well past the ten-minute limit, so the stale reset finds it.
    auto c = link("a", U, QStringLiteral("ws"));
    c.url = std::optional<QString>(QStringLiteral("https://a"));
    c.aiProcessingState = QStringLiteral("processing");
    c.updatedAt = now().addSecs(-3600);
    insert(c);
    auto watch = dao().watchAllLinksInWorkspace(QStringLiteral("ws"), false, false, false, U);
    awaitTask(watch->first());
    // The count is read after the first result has arrived, so the initial run can't be mistaken
    // for one caused by the write.
    const int runs = watch->runCount();
    GetParam().write(dao(), now());
    // Only a further run is required, not a changed list. The inserted "b", for example, has no
    // workspace set, yet the watch on "ws" must still run again.
    EXPECT_TRUE(pumpUntil([&] { return watch->runCount() > runs; }));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, LinkWriteReportTest,
    ::testing::Values(
        LinkWriteCase{"InsertLink", [](LinksDao& d, const QDateTime&) { awaitTask(d.insertLink(titled("b", U))); }},
        LinkWriteCase{"UpsertLink", [](LinksDao& d, const QDateTime&) { awaitTask(d.upsertLink(titled("a", U))); }},
        LinkWriteCase{"UpdateLink",
                      [](LinksDao& d, const QDateTime&) { EXPECT_TRUE(awaitTask(d.updateLink(titled("a", U)))); }},
        LinkWriteCase{"SoftDeleteLink",
                      [](LinksDao& d, const QDateTime& t) { EXPECT_EQ(awaitTask(d.softDeleteLink("a", U, t)), 1); }},
        LinkWriteCase{"ApplyUrlBlocked",
                      [](LinksDao& d, const QDateTime&) {
                          // The blocked entry carries the URL of row "a", so the call has a
                          // matching link to work on.
                          awaitTask(d.applyUrlBlockedFromSync(U, "blocked", {Json{{"url", "https://a"}}}));
                      }},
        LinkWriteCase{"ResetStaleProcessing",
                      [](LinksDao& d, const QDateTime&) { EXPECT_EQ(awaitTask(d.resetStaleProcessingEntries(U)), 1); }},
        LinkWriteCase{"MarkPermanentlyFailed",
                      [](LinksDao& d, const QDateTime&) {
                          EXPECT_EQ(awaitTask(d.markProcessingPermanentlyFailed("a", U)), 1);
                      }},
        LinkWriteCase{"UpdateHealthCheck",
                      [](LinksDao& d, const QDateTime& t) { EXPECT_EQ(awaitTask(d.updateHealthCheck("a", U, t, 200)), 1); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
