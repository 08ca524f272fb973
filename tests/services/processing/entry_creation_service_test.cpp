/*
 * Checks when a newly created entry is sent to background processing and what happens when that
 * work fails. The fixture hands the service lambdas over its own fields, so a test sets mode,
 * consent or processFails first and reads the recorded ids and log lines afterwards. The awaited
 * answer only tells whether work was started. The work itself runs in the shared task scope, so
 * each test waits until nothing is running there before it looks at the results.
 */
#include "services/processing/entry_creation_service.h"

#include "core/errors/app_exception.h"
#include "services/connectivity/app_mode_service.h"
#include "services/services_test_support.h"
#include "support/await.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

using test::awaitTask;
using test::pumpUntil;

struct CreationCase {
    const char* name;
    bool consent;
    AppMode mode;
    bool started;
    const char* logLine;
};

class EntryCreationTest : public ::testing::TestWithParam<CreationCase> {
protected:
    EntryCreationService make() {
        return EntryCreationService(
            [this] { return mode; },
            [this](QString id) -> QCoro::Task<bool> {
                processed << id;
                // Thrown after the id is recorded, and as a plain standard exception, so the
                // failure test covers more than the app's own error type.
                if (processFails) {
                    throw std::logic_error("broken");
                }
                co_return true;
            },
            [this](QString id) -> QCoro::Task<> {
                polled << id;
                co_return;
            },
            [this] { return consent; }, tasks);
    }

    test::LogLines log;
    std::shared_ptr<TaskScope> tasks = std::make_shared<TaskScope>();
    AppMode mode = AppMode::online;
    bool consent = true;
    bool processFails = false;
    QStringList processed;
    QStringList polled;
};

TEST_P(EntryCreationTest, ProcessesInTheBackgroundOnlyOnlineWithConsent) {
    const CreationCase& c = GetParam();
    mode = c.mode;
    consent = c.consent;
    EXPECT_EQ(awaitTask(make().onEntryCreated(QStringLiteral("e1"))), c.started);
    // Started and skipped cases share this wait: with nothing started the scope has nothing
    // running.
    ASSERT_TRUE(pumpUntil([&] { return tasks->runningCount() == 0; }));
    EXPECT_EQ(processed.size(), c.started ? 1 : 0);
    EXPECT_EQ(polled.size(), c.started ? 1 : 0);
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.logLine)));
    EXPECT_TRUE(log.contains(QStringLiteral("[EntryCreation] onEntryCreated(e1) — currentMode=") + toString(c.mode) +
                             QStringLiteral(", hasProcessor=true")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryCreationTest,
    ::testing::Values(
        CreationCase{"noConsent", false, AppMode::online, false,
                     "[EntryCreation] AI consent not granted: entry e1 stays unprocessed"},
        CreationCase{"offline", true, AppMode::offline, false,
                     "[EntryCreation] Offline: entry e1 saved with pending state, skipping API"},
        CreationCase{"online", true, AppMode::online, true, "[EntryCreation] Online: triggering async processing for e1"},
        CreationCase{"syncingCountsAsOnline", true, AppMode::syncing, true,
                     "[EntryCreation] Online: triggering async processing for e1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryCreationTest, BackgroundFailureOfAnyKindIsLoggedAndGoesNoFurther) {
    processFails = true;
    // Still true although processing throws, because the answer reports the start and not the
    // outcome.
    EXPECT_TRUE(awaitTask(make().onEntryCreated(QStringLiteral("e1"))));
    ASSERT_TRUE(pumpUntil([&] { return tasks->runningCount() == 0; }));
    // Polling follows a processing run that returned, so the throw keeps the poll callback from
    // being reached.
    EXPECT_TRUE(polled.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[EntryCreation] ERROR: Failed to process entry e1 — broken")));
}

} // namespace
} // namespace qn
