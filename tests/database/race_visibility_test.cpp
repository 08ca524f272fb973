// Under ThreadSanitizer (scripts/tsan.sh) a race between a database job and the thread that queued
// it is reported. The worker is started by QThread, so its every stack passes through Qt's code: a
// suppression that matched any frame in Qt would hide every race of the worker, and this test fails
// when one does. Without ThreadSanitizer there is nothing to see and the test is skipped.

#include "db_test_support.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QN_RACE_VISIBILITY_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(QN_RACE_VISIBILITY_TSAN)
#define QN_RACE_VISIBILITY_TSAN 1
#endif

using namespace qn;
using namespace qn::test;

namespace {

class RaceVisibilityTest : public DatabaseTest {
protected:
    // A job writes a value that the queuing thread writes after it, with nothing ordering the two
    // writes: the flag between them is relaxed on purpose.
    void raceWithAJob() {
        auto shared = std::make_shared<int>(0);
        auto done = std::make_shared<std::atomic<bool>>(false);
        QCoro::Task<> job = m_db->run([shared, done](db::DbConnection&) {
            *shared = 1;
            done->store(true, std::memory_order_relaxed);
        });
        while (!done->load(std::memory_order_relaxed)) {
            QThread::yieldCurrentThread();
        }
        *shared = 2;
        await(std::move(job));
    }
};

TEST_F(RaceVisibilityTest, ARaceBetweenADatabaseJobAndItsCallerIsReported) {
#if defined(QN_RACE_VISIBILITY_TSAN)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With halt_on_error the report ends the process at once; without it, the process ends here.
    EXPECT_EXIT(
        {
            raceWithAJob();
            std::_Exit(0);
        },
        [](int) { return true; }, "ThreadSanitizer: data race");
#else
    GTEST_SKIP() << "needs ThreadSanitizer";
#endif
}

} // namespace
