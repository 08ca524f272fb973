// The window's save dialog as the run asks for it: a request waits for the host's answer; without
// a host there is no dialog.

#include "state/files/save_location_requests.h"

#include "core/errors/app_exception.h"

#include "support/await.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace qn {
namespace {

QCoro::Task<std::optional<QString>> pick(SaveLocationRequests* requests, QString name) {
    co_return co_await requests->pickSaveLocation(QStringLiteral("Download file"), std::move(name));
}

TEST(SaveLocationRequestsTest, WithoutAHostThereIsNoDialog) {
    SaveLocationRequests requests;
    EXPECT_THROW(test::awaitTask(pick(&requests, QStringLiteral("a.pdf"))), SaveLocationUnavailable);
}

struct AnswerCase {
    const char* name;
    QUrl answer;
    bool cancel;
    std::optional<QString> chosen;
    // The folder the dialog showed.
    QUrl folder = QUrl();
    // Saved on something that is no file here: the save fails, saying so, rather than ending as a
    // cancel does.
    bool refused = false;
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
        QTimer::singleShot(0, &requests, [&] {
            if (c.cancel) {
                requests.cancel();
            } else {
                requests.answer(c.answer, c.folder);
            }
        });
    });
    if (c.refused) {
        EXPECT_THROW(test::awaitTask(pick(&requests, QStringLiteral("../../report.pdf"))), StorageException);
    } else {
        EXPECT_EQ(test::awaitTask(pick(&requests, QStringLiteral("../../report.pdf"))), c.chosen);
    }
    EXPECT_FALSE(requests.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SaveLocationAnswers,
    ::testing::Values(AnswerCase{"chosen", QUrl::fromLocalFile(QStringLiteral("/tmp/x/report.pdf")), false,
                                 QStringLiteral("/tmp/x/report.pdf")},
                      AnswerCase{"cancelled", QUrl(), true, std::nullopt},
                      AnswerCase{"notALocalFile", QUrl(QStringLiteral("https://a.example/x")), false, std::nullopt,
                                 QUrl(), true},
                      // Qt Quick's own dialog answers a typed name as a bare path, its folder's and
                      // the name, with "#" or "?" in the name read as a fragment or a query.
                      AnswerCase{"typedName", QUrl(QStringLiteral("/tmp/x/mine.json")), false,
                                 QStringLiteral("/tmp/x/mine.json")},
                      AnswerCase{"typedNameWithHash", QUrl(QStringLiteral("/tmp/x/links#1.json")), false,
                                 QStringLiteral("/tmp/x/links#1.json")},
                      AnswerCase{"typedNameWithQuestionMark", QUrl(QStringLiteral("/tmp/x/what?.json")), false,
                                 QStringLiteral("/tmp/x/what?.json")},
                      AnswerCase{"typedNameWithSpaces", QUrl(QStringLiteral("/tmp/x/my links.json")), false,
                                 QStringLiteral("/tmp/x/my links.json")},
                      AnswerCase{"nameAlone", QUrl(QStringLiteral("mine.json")), false, QStringLiteral("/tmp/x/mine.json"),
                                 QUrl::fromLocalFile(QStringLiteral("/tmp/x"))},
                      AnswerCase{"nameAloneWithoutAFolder", QUrl(QStringLiteral("mine.json")), false, std::nullopt,
                                 QUrl(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveLocationRequestsTest, ANewRequestOrTheHostGoingCancelsTheOneWaiting) {
    SaveLocationRequests requests;
    requests.setHostAttached(true);
    int asked = 0;
    QObject::connect(&requests, &SaveLocationRequests::requested, &requests, [&] {
        ++asked;
        if (asked == 2) {
            QTimer::singleShot(0, &requests, [&] { requests.setHostAttached(false); });
        }
    });
    auto first = pick(&requests, QStringLiteral("a.pdf"));
    auto second = pick(&requests, QStringLiteral("b.pdf"));
    EXPECT_EQ(test::awaitTask(std::move(first)), std::nullopt);
    EXPECT_EQ(test::awaitTask(std::move(second)), std::nullopt);
    EXPECT_EQ(asked, 2);
}

} // namespace
} // namespace qn
