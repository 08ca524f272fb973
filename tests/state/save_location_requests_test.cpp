// The window's save dialog as the run asks for it: a request waits for the host's answer; without
// a host there is no dialog.

#include "state/save_location_requests.h"

#include "support/await.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace qn {
namespace {

// Takes the name by value so that it lives in the coroutine's frame while the request waits; the
// requests object is held by pointer and must outlive the task.
QCoro::Task<std::optional<QString>> pick(SaveLocationRequests* requests, QString name) {
    co_return co_await requests->pickSaveLocation(QStringLiteral("Download file"), std::move(name));
}

// A missing host is an exception, which keeps it apart from a cancelled dialog, where the result
// is an empty optional.
TEST(SaveLocationRequestsTest, WithoutAHostThereIsNoDialog) {
    SaveLocationRequests requests;
    EXPECT_THROW(test::awaitTask(pick(&requests, QStringLiteral("a.pdf"))), SaveLocationUnavailable);
}

// When cancel is set the answer is not used; chosen is the path the request ends with, or nothing.
struct AnswerCase {
    const char* name;
    QUrl answer;
    bool cancel;
    std::optional<QString> chosen;
};

class SaveLocationAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(SaveLocationAnswers, TheHostsAnswerEndsTheRequest) {
    const AnswerCase& c = GetParam();
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    QObject::connect(&requests, &SaveLocationRequests::requested, &requests, [&] {
        EXPECT_TRUE(requests.pending());
        EXPECT_EQ(requests.dialogTitle(), QStringLiteral("Download file"));
        EXPECT_TRUE(requests.suggestedFile().toLocalFile().endsWith(QStringLiteral("/report.pdf")));
        // The host answers in a later turn of the event loop, after the signal has returned and
        // the request is waiting, as a real dialog would.
        QTimer::singleShot(0, &requests, [&] {
            if (c.cancel) {
                requests.cancel();
            } else {
                requests.answer(c.answer);
            }
        });
    });
    EXPECT_EQ(test::awaitTask(pick(&requests, QStringLiteral("../../report.pdf"))), c.chosen);
    EXPECT_FALSE(requests.pending());
}

// A local file URL comes back as its path. A URL that is not a local file ends the request like a
// cancel, with no path.
INSTANTIATE_TEST_SUITE_P(
    Answers, SaveLocationAnswers,
    ::testing::Values(AnswerCase{"chosen", QUrl::fromLocalFile(QStringLiteral("/tmp/x/report.pdf")), false,
                                 QStringLiteral("/tmp/x/report.pdf")},
                      AnswerCase{"cancelled", QUrl(), true, std::nullopt},
                      AnswerCase{"notALocalFile", QUrl(QStringLiteral("https://a.example/x")), false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveLocationRequestsTest, ANewRequestOrTheHostGoingCancelsTheOneWaiting) {
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    int asked = 0;
    QObject::connect(&requests, &SaveLocationRequests::requested, &requests, [&] {
        ++asked;
        if (asked == 2) {
            // Detaching on the second request leaves the first to be ended by the arrival of the
            // second, so the two causes are tested apart. The timer fires once the awaits below
            // run the event loop.
            QTimer::singleShot(0, &requests, [&] { requests.setHostAttached(false); });
        }
    });
    // The tasks start running when called, so both requests have been made before either one is
    // awaited.
    auto first = pick(&requests, QStringLiteral("a.pdf"));
    auto second = pick(&requests, QStringLiteral("b.pdf"));
    EXPECT_EQ(test::awaitTask(std::move(first)), std::nullopt);
    EXPECT_EQ(test::awaitTask(std::move(second)), std::nullopt);
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace qn
